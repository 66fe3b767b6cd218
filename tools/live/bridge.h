// The audio side of zel-live: the JACK process callback that runs the plug-in on the JACK
// buffers, and the hand-shake through which the main thread pauses and resumes it.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "abi/clap.h"

namespace zl {

// Shared by the main thread and JACK's threads. The first group is written by the main thread
// only while the bridge is paused (and before JACK is activated); the audio thread reads it.
struct Bridge {
    Bridge();
    ~Bridge();  // stops processing on the calling thread if the audio thread left it running
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Set while paused.
    const clap_plugin_t* plugin = nullptr;
    jack_port_t *in = nullptr, *out[2] = {};
    uint32_t maxFrames = 0;   // the activation maximum; longer JACK blocks are split
    uint32_t inChannels = 1;  // the plug-in's port channel counts (1 or 2 each)
    uint32_t outChannels = 2;

    // Only the audio thread touches these (records handed to process are prepared here once).
    float* inPtr[2] = {};
    float* outPtr[2] = {};
    clap_audio_buffer_t inBuf{}, outBuf{};
    clap_process_t proc{};
    clap_input_events_t noEvents{};     // the host sends no events
    clap_output_events_t dropEvents{};  // events from the plug-in are accepted and dropped
    int64_t steady = 0;                 // frames processed, the steady time of the next block

    // Pause hand-shake: the main thread raises pauseReq and waits until the audio thread is
    // outside the plug-in and has called stop_processing. `inside` is set around each callback.
    std::atomic<bool> pauseReq{true};
    std::atomic<bool> inside{false};
    std::atomic<bool> processing{false};  // start_processing succeeded, stop not yet called

    // Written by JACK's threads, read by the main thread.
    std::atomic<uint64_t> xruns{0};
    std::atomic<uint64_t> splitBlocks{0};  // JACK blocks longer than the activation maximum
    std::atomic<uint32_t> rate{0};         // latest sample rate JACK announced
    std::atomic<uint32_t> bufferSize{0};   // latest buffer size JACK announced
    std::atomic<bool> reconfigure{false};  // rate or buffer size announced since last look
    std::atomic<uint32_t> latency{0};      // the plug-in's latency in frames, for the latency callback
    std::atomic<bool> serverGone{false};
    char goneWhy[256] = {};  // written before serverGone is raised
};

// [audio-thread] JACK process callback (arg: the Bridge). Calls the plug-in's process with the
// JACK buffers, in pieces of at most maxFrames; silence while paused. Allocates nothing, takes
// no lock.
int brProcess(jack_nframes_t frames, void* arg);

// [main-thread] Asks the audio thread to stop calling the plug-in and waits until it has (it
// calls stop_processing itself), at most `timeout`. False when no confirmation came: then JACK
// has stopped calling us, and the caller must make sure it never will again before brStopHere.
bool brPause(Bridge& b, std::chrono::milliseconds timeout);
// [main-thread] Lets the audio thread call the plug-in again (start_processing comes first).
void brResume(Bridge& b);
// [main-thread] For a JACK client that can no longer call us: stop_processing here if needed.
void brStopHere(Bridge& b);

// [thread-safe] The JACK callbacks that only record what happened.
int brBufferSize(jack_nframes_t frames, void* arg);
int brSampleRate(jack_nframes_t rate, void* arg);
int brXrun(void* arg);
void brShutdown(jack_status_t code, const char* reason, void* arg);
// [thread-safe] JACK latency callback: our outputs lag our input by the plug-in's latency.
void brLatency(jack_latency_callback_mode_t mode, void* arg);

}  // namespace zl
