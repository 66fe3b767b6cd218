// The instance record of the plug-in and the hand-over record of engines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/clap.h"
#include "amp/circuit_parts.h"
#include "shell/edit_ring.h"
#include "shell/param_ids.h"
#include "shell/timeline.h"

namespace zel {
struct Amp;
struct Core;
}  // namespace zel
namespace kgui {
struct EditorState;
}

constexpr int LATENCY = 50;  // samples, at every rate and factor

// Engines with the circuit values and the factor they were built for.
// Whoever holds the record owns its engines; freeing it frees them.
struct EngineSet {
    std::unique_ptr<zel::Amp> a;
    std::unique_ptr<zel::Amp> b;
    // A factor hand-over's engine for the right channel: a copy of a, so that splitting
    // the channels later copies between engines of one size, which allocates nothing.
    std::unique_ptr<zel::Amp> r;
    EngineSet* next = nullptr;  // link in Plugin::retired
    double vals[N_PARAMS] = {};
    int32_t factor = 0;
    ~EngineSet();
};

struct Plugin {
    // ---- Host link [main-thread] ------------------------------------------------------
    // Written at creation and by pl_activate while inactive; read by every thread after.
    clap_plugin_t clap{};
    const clap_host_t* host = nullptr;
    double sampleRate = 48000.0;
    // The audio thread's work buffers, sized by pl_activate; regrown on the audio thread only
    // when a host exceeds the block size it announced.
    std::vector<float> bufL, bufR;
    // Set by the host's main thread, read anywhere.
    std::atomic<bool> active{false};
    std::atomic<bool> offline{false};  // render mode "offline"
    std::atomic<int32_t> inChannels{2};
    std::atomic<int32_t> outChannels{2};
    // Raised by ask_main on any thread, cleared by pl_main: one callback request at a time.
    std::atomic<bool> mainAsked{false};

    // ---- Parameters [thread-safe] -------------------------------------------------------
    // Any thread stores a value and then raises parDirty (host events on the audio thread or in
    // flush, state load and the editor on the main thread); the audio thread clears parDirty
    // and applies par[] to the engines at the start of a block.
    std::atomic<double> par[N_PARAMS];
    std::atomic<bool> parDirty{true};
    // Raised by any thread (activation, start, reset, a factor change); the audio thread clears
    // it and resets the engines before the next block's audio.
    std::atomic<bool> resetWanted{true};
    // Raised by the editor; the audio thread forgets the learned input peak.
    std::atomic<bool> peakReset{false};

    // ---- Audio thread [audio-thread] ----------------------------------------------------
    // Only the audio thread touches these while active; the main thread sets them up while
    // inactive (pl_activate, pl_deactivate, joinWorker).
    // Engines: the running ones, and the settled reference engine they are reset from.
    std::unique_ptr<zel::Amp> ampL;
    std::unique_ptr<zel::Amp> ampR;
    std::unique_ptr<zel::Amp> proto;
    // A factor hand-over's engines, taken from factorResult, waiting for the fade-out.
    std::unique_ptr<EngineSet> pending;
    // The live engines set aside while rendering offline at another factor.
    std::unique_ptr<zel::Amp> parkedL;
    std::unique_ptr<zel::Amp> parkedR;
    std::unique_ptr<zel::Amp> parkedProto;
    // The parameter values the engines follow now, and the rebuild detector's candidate.
    double applied[N_PARAMS] = {};
    double candVals[N_PARAMS] = {};
    uint64_t candStable = 0;  // samples the candidate has stayed unchanged
    // Fades: fadeDir -1 out, +1 in, 0 none; fadeHold samples of silence before a fade-in.
    int32_t fadeLen = 0;
    int32_t fadePos = 0;
    int32_t fadeDir = 0;
    int32_t fadeHold = 0;
    bool switchFade = false;  // a switch change waits for the fade-out
    // Output level: the gain wanted and the gliding gain (-1 until the first block).
    double gainTarget = 1.0;
    double gainNow = -1.0;
    // Channel linking: one engine for both channels while they are identical; rStale while
    // ampR and the right delay line do not hold the left channel's state.
    bool linked = true;
    bool rStale = true;
    // The 1x path's delay lines, matching the oversampled paths' latency.
    float delayL[LATENCY] = {};
    float delayR[LATENCY] = {};
    int32_t delayPosL = 0;
    int32_t delayPosR = 0;
    int32_t meterRun = 0;    // samples since the meters were last read
    uint64_t silentRun = 0;  // samples of silence in and out, towards idle
    Timeline timeline;       // the last process call's timeline and wall time, cleared by activation

    // ---- Readings of the audio thread [thread-safe] -------------------------------------
    // The audio thread writes them; the editor and the main thread read them. The main thread
    // also writes inPeak on a state load.
    std::atomic<double> cpu{0.0};
    std::atomic<double> meter[7];
    std::atomic<bool> idle{false};
    std::atomic<int32_t> osNow{2};  // factor of the running engines
    std::atomic<double> inPeak{0.0};

    // ---- Worker hand-over ----------------------------------------------------------------
    // The main thread starts and joins the worker under workerM (pl_main, joinWorker; the audio
    // thread too when rendering offline) and raises workerBusy before a start. The worker
    // publishes one EngineSet by exchanging it into factorResult or circuitResult; the audio
    // thread takes it with an exchange and clears workerBusy. cancel stops a running build.
    // The audio thread raises rebuildWanted and rebuildInFlight; pl_main clears rebuildWanted
    // when it starts the build, the audio thread clears rebuildInFlight when the result is in.
    std::thread worker;
    std::mutex workerM;
    std::atomic<bool> workerBusy{false};
    std::atomic<bool> workerOnFactor{false};  // while workerBusy: engines for another factor, not a re-settle
    std::atomic<bool> cancel{false};
    std::atomic<EngineSet*> factorResult{nullptr};
    std::atomic<EngineSet*> circuitResult{nullptr};
    std::atomic<bool> rebuildWanted{false};
    std::atomic<bool> rebuildInFlight{false};

    // ---- Retired engines: audio thread to main thread ------------------------------------
    // The audio thread frees no engine. It pushes what it gives up onto the lock-free stack
    // retired (retire) or, for engines given up on the return from offline rendering, into the
    // empty slots retiredAmp; pl_main and joinWorker free both on the main thread.
    std::atomic<EngineSet*> retired{nullptr};
    std::atomic<zel::Amp*> retiredAmp[3] = {};

    // ---- Editor link [main-thread] -------------------------------------------------------
    // The editor's edits reach the host through the ring edits: the editor pushes on the main
    // thread (guiSetParam, guiGestureBegin, guiGestureEnd, which alone touch gesturePar),
    // emit_gui takes them out on the audio thread or in a main-thread flush without waiting,
    // allocating or freeing (shell/edit_ring.h). The editor's own state (window, timer, status,
    // plot job) is behind ed, made and freed with the instance by entry/; the shell never
    // looks inside.
    EditRing<N_PARAMS, 256> edits;
    int32_t gesturePar = -1;  // the open gesture's parameter, -1 for none
    kgui::EditorState* ed = nullptr;

    // The oversampling factor wanted now (live choice, or the offline one while rendering offline).
    int cfgWant() const;
    // The live choice alone: 1, 2 or 4.
    int liveFactor() const;
    // The knob and switch setting the parameters ask for.
    zel::Setting target() const;
    // The parameter values with the non-circuit ids (NON_CIRCUIT_MASK) as 0: what decides
    // whether a prototype engine is still valid.
    void circuitVals(double out[N_PARAMS]) const;
    // Makes the engine follow the parameters; with settle, at once instead of smoothly.
    void applyTo(zel::Amp* amp, bool settle);
    // [main-thread] Cancels and joins the worker and frees every hand-over record.
    void joinWorker();

    static Plugin* of(const clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }
};

// Host-facing functions of the instance (engines.cpp, process.cpp); entry/entry.cpp puts them
// into the instance's clap_plugin_t.
// [main-thread]
bool pl_init(const clap_plugin_t* plugin);
// [main-thread] False, with nothing built, for a rate outside 1 kHz..768 kHz (NaN included) or
// more than 2^20 frames.
bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames);
// [main-thread]
void pl_deactivate(const clap_plugin_t* plugin);
// [audio-thread]
bool pl_start(const clap_plugin_t* plugin);
// [audio-thread]
void pl_stop(const clap_plugin_t* plugin);
// [audio-thread]
void pl_reset(const clap_plugin_t* plugin);
// [audio-thread]
clap_process_status pl_process(const clap_plugin_t* plugin, const clap_process_t* process);
// [main-thread]
void pl_main(const clap_plugin_t* plugin);

// Extension tables, static and shared by all instances.
extern const clap_plugin_audio_ports_t EXT_PORTS;
extern const clap_plugin_configurable_audio_ports_t EXT_CAP;
extern const clap_plugin_state_t EXT_STATE;

// [audio-thread] Silence into every channel of every output port.
void zeroOut(const clap_process_t* process);
// [audio-thread] Silence into every channel of one port, n samples.
void zeroPort(const clap_audio_buffer_t& port, uint32_t n);

// Steady-clock time in nanoseconds. [thread-safe]
inline int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Requests a main-thread callback unless one is already asked for. [thread-safe]
inline void ask_main(Plugin* pl) {
    if (!pl->mainAsked.exchange(true) && pl->host && pl->host->request_callback) pl->host->request_callback(pl->host);
}
