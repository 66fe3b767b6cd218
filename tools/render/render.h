// zel-render's audio path: read, process in blocks with latency compensation, write.
#pragma once

#include <sndfile.h>

#include <functional>
#include <string>

#include "tools/host/zelhost.h"
#include "tools/render/options.h"

namespace zr {

// An input audio file opened for reading; mono or stereo only.
struct AudioIn {
    AudioIn() = default;
    ~AudioIn();
    AudioIn(const AudioIn&) = delete;
    AudioIn& operator=(const AudioIn&) = delete;
    // Throws Error when the file cannot be read or has another channel count.
    void open(const std::string& path);

    SNDFILE* file = nullptr;
    SF_INFO info{};
    // Set when the file holds less audio than its header announces (a cut-off WAV or AIFF): what
    // is missing, as one line. The frames present are read; the rest is not there.
    std::string cutShort;
};

// Processes `in` through the instance and writes OUT through zh::OutFile (a regular file appears
// whole at the end, a device or FIFO is written at the end). `beforeCommit` runs after
// processing, before OUT is written. Throws Error on any failure, leaving no output file behind.
void render(const Options& opt, zh::Host& host, zh::Instance& inst, AudioIn& in,
            const std::function<void()>& beforeCommit);

}  // namespace zr
