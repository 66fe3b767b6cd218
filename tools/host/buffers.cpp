// Audio buffers and the process record.
#include "tools/host/buffers.h"

#include <algorithm>

namespace zh {
namespace {

// The width not in use gets zero channels, so its pointer list ends up empty. The pointers are
// collected only after both assigns, because an assign may move the samples to new memory.
void sizePort(Port& p, uint32_t frames) {
    p.f.assign(p.is64 ? 0 : p.channels, std::vector<float>(frames, 0.0f));
    p.d.assign(p.is64 ? p.channels : 0, std::vector<double>(frames, 0.0));
    p.p32.clear();
    p.p64.clear();
    for (auto& c : p.f) p.p32.push_back(c.data());
    for (auto& c : p.d) p.p64.push_back(c.data());
}

// The record borrows the port's pointer list, so the port must outlive it and must not be resized
// meanwhile.
clap_audio_buffer_t record(Port& p) {
    clap_audio_buffer_t b{};
    b.data32 = p.is64 ? nullptr : p.p32.data();
    b.data64 = p.is64 ? p.p64.data() : nullptr;
    b.channel_count = p.channels;
    b.latency = 0;
    b.constant_mask = 0;
    return b;
}

// Indexes are not checked here: ch and i must lie within the port's channels and frames.
double sample(const Port& p, uint32_t ch, uint32_t i) { return p.is64 ? p.d[ch][i] : double(p.f[ch][i]); }

}  // namespace

Buffers::Buffers(uint32_t inChannels, uint32_t outChannels, uint32_t n, bool is64) {
    // Set before any port is added, since addInput and addOutput size their channels from it. A
    // channel count of 0 creates no port at all.
    frames = n;
    if (inChannels) addInput(inChannels, is64);
    if (outChannels) addOutput(outChannels, is64);
}

void Buffers::addInput(uint32_t channels, bool is64) {
    ins.push_back(Port{channels, is64, {}, {}, {}, {}});
    sizePort(ins.back(), frames);
}

void Buffers::addOutput(uint32_t channels, bool is64) {
    outs.push_back(Port{channels, is64, {}, {}, {}, {}});
    sizePort(outs.back(), frames);
}

void Buffers::setFrames(uint32_t n) {
    frames = n;
    for (Port& p : ins) sizePort(p, n);
    for (Port& p : outs) sizePort(p, n);
}

double Buffers::in(uint32_t ch, uint32_t i, uint32_t port) const { return sample(ins[port], ch, i); }
double Buffers::out(uint32_t ch, uint32_t i, uint32_t port) const { return sample(outs[port], ch, i); }

// Fills the whole capacity, not just the frames of the next call; only one of the two loops finds
// channels in a given port.
void Buffers::fillOutputs(double v) {
    for (Port& p : outs) {
        for (auto& c : p.f) std::fill(c.begin(), c.end(), float(v));
        for (auto& c : p.d) std::fill(c.begin(), c.end(), v);
    }
}

const clap_process_t& Buffers::process(uint32_t n, const clap_input_events_t* in, const clap_output_events_t* out,
                                       int64_t steadyTime) {
    // Rebuilt on every call, so whatever was written into the last call's records does not carry
    // over.
    inRecs.clear();
    outRecs.clear();
    for (Port& p : ins) inRecs.push_back(record(p));
    for (Port& p : outs) outRecs.push_back(record(p));
    proc = {};
    proc.steady_time = steadyTime;
    // Never more than the channels hold: asking for 100 frames with a capacity of 64 gives 64.
    proc.frames_count = std::min(n, frames);
    proc.transport = nullptr;
    proc.audio_inputs = inRecs.empty() ? nullptr : inRecs.data();
    proc.audio_outputs = outRecs.empty() ? nullptr : outRecs.data();
    proc.audio_inputs_count = uint32_t(inRecs.size());
    proc.audio_outputs_count = uint32_t(outRecs.size());
    proc.in_events = in;
    proc.out_events = out;
    return proc;
}

}  // namespace zh
