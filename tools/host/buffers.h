// Audio buffers for process calls: ports of 32-bit or 64-bit channels and the process record.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/clap.h"

namespace zh {

// One port: `channels` channels of either float (data32) or double (data64) samples; the other
// pointer of its clap_audio_buffer_t stays null.
struct Port {
    uint32_t channels = 0;
    bool is64 = false;
    std::vector<std::vector<float>> f;
    std::vector<std::vector<double>> d;
    std::vector<float*> p32;
    std::vector<double*> p64;
};

// Owns input and output ports and produces the records of a process call. Pointers handed out
// by process() stay valid until the next addInput/addOutput/setFrames.
struct Buffers {
    Buffers() = default;
    Buffers(uint32_t inChannels, uint32_t outChannels, uint32_t frames, bool is64 = false);

    void addInput(uint32_t channels, bool is64 = false);
    void addOutput(uint32_t channels, bool is64 = false);
    void setFrames(uint32_t frames);  // capacity of every channel; contents zeroed

    float* in32(uint32_t ch, uint32_t port = 0) { return ins[port].f[ch].data(); }
    double* in64(uint32_t ch, uint32_t port = 0) { return ins[port].d[ch].data(); }
    float* out32(uint32_t ch, uint32_t port = 0) { return outs[port].f[ch].data(); }
    double* out64(uint32_t ch, uint32_t port = 0) { return outs[port].d[ch].data(); }
    // Sample `i` of a channel as double, whatever the port's width.
    double in(uint32_t ch, uint32_t i, uint32_t port = 0) const;
    double out(uint32_t ch, uint32_t i, uint32_t port = 0) const;
    void fillOutputs(double v);  // e.g. NaN, to see which samples the plug-in wrote

    // The process record for `frames` (<= capacity) frames, transport null.
    const clap_process_t& process(uint32_t frames, const clap_input_events_t* in, const clap_output_events_t* out,
                                  int64_t steadyTime = -1);

    std::vector<Port> ins, outs;
    uint32_t frames = 0;
    std::vector<clap_audio_buffer_t> inRecs, outRecs;
    clap_process_t proc{};
};

}  // namespace zh
