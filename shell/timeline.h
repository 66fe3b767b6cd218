// What the host's process records say about its sample stream: whether a block follows the
// previous one without a gap in the host's timeline, however long the wall-time pause between them.
#pragma once

#include <cstdint>

#include "abi/clap.h"

// The timeline of the last block, as the host gave it. [audio-thread]
struct Timeline {
    int64_t wallNs = 0;   // steadyNs() after the block, 0 before the first block
    int64_t steady = -1;  // clap_process.steady_time, -1 when the host gives none
    uint32_t frames = 0;
    bool playing = false;  // a transport that plays and has a timeline
    double pos = 0;        // its position at the block's start, in seconds or beats (beats)
    bool beats = false;    // pos counts beats (the host gave no seconds timeline)
    double perSample = 0;  // how far pos moves per sample: 1 / rate, or beats per sample
};

enum class Continuity {
    Continuous,  // the host's timeline goes on from the last block
    Jump,        // steady_time or the playing transport jumped: the stream has a discontinuity
    Unknown,     // the host says nothing that tells: no steady_time and no playing transport in both
};

// [audio-thread] Judges block p against the last one: steady_time first (continuous when it
// advanced by exactly the last block's frames), then the transport while it plays in both.
Continuity judgeTimeline(const Timeline& last, const clap_process_t* p, double sampleRate);

// [audio-thread] Records block p as the last one, at wall time nowNs.
void recordTimeline(Timeline& t, const clap_process_t* p, double sampleRate, int64_t nowNs);
