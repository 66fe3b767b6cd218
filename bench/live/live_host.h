// The live host of zel-livebench: plays a signal through one instance of the plug-in on an
// audio thread of its own, block by block, and records each process call's thread CPU time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lb {

constexpr double RATE = 48000.0;

// A parameter by name (case-insensitive, or a unique prefix) and value: a number is the plain
// value, any other text goes through the plug-in's text_to_value.
struct Param {
    std::string name;
    std::string value;
};

// A parameter change at `time` seconds into the signal, sent in the block holding it.
struct Change {
    double time;
    std::string name;
    std::string value;
};

struct Run {
    uint32_t frames = 128;
    int factor = 2;  // 1, 2 or 4
    std::vector<Param> params;
    std::vector<Change> changes;
    bool paced = true;  // sleep until each block's deadline, as a live host does
    int plays = 2;      // the signal is played this many times in a row
    // Blocks starting in [windowFrom, windowTo) seconds of the first play are counted apart.
    double windowFrom = 0.0;
    double windowTo = 0.0;
};

// Per-call CPU time as a share of the block's duration, in percent.
struct Figures {
    bool ok = false;
    std::string error;
    std::size_t blocks = 0;
    double mean = 0, p99 = 0, p999 = 0, max = 0;
    double maxMs = 0;  // the worst call in milliseconds
    std::size_t over50 = 0, over100 = 0;
    std::size_t windowOver50 = 0;
    double windowMax = 0;
};

// [main-thread] Opens the module once for the process; prints the reason and returns false on failure.
bool openModule(const char* path);

// [main-thread] Creates, activates and plays one instance; serves its main-thread callbacks
// while the audio thread plays.
Figures play(const Run& run, const std::vector<float>& signal);

// The lower of each figure of two runs.
Figures lowest(const Figures& a, const Figures& b);

}  // namespace lb
