// The instance record of the plug-in and the hand-over record of engines.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/clap.h"
#include "amp/circuit_parts.h"
#include "shell/param_ids.h"

namespace zel { struct Amp; struct Core; }
namespace kgui { struct Gui; }
struct _XDisplay;  // Xlib's Display

constexpr int LATENCY = 50;  // samples, at every rate and factor

// Engines with the circuit values and the factor they were built for.
// Whoever holds the record owns both engines; freeing it frees them.
struct EngineSet {
    zel::Amp* a = nullptr;
    zel::Amp* b = nullptr;
    // A factor hand-over's engine for the right channel: a copy of a, so that splitting
    // the channels later copies between engines of one size, which allocates nothing.
    zel::Amp* r = nullptr;
    EngineSet* next = nullptr;  // link in Plugin::retired
    double vals[N_PARAMS] = {};
    int32_t factor = 0;
    ~EngineSet();
};

struct Plugin {
    // One editor event waiting for emit_gui.
    struct GuiEv {
        int32_t par;
        double value;  // value events only
        int32_t kind;  // 0 value, 1 gesture begin, 2 gesture end
    };

    // Input reference and engine hand-over.
    std::atomic<double> inPeak{0.0};
    std::atomic<bool> peakReset{false};
    std::atomic<EngineSet*> retired{nullptr};
    EngineSet* pending = nullptr;
    int32_t fadeLen = 0;
    int32_t fadePos = 0;
    int32_t fadeDir = 0;
    int32_t fadeHold = 0;
    double applied[N_PARAMS] = {};
    bool switchFade = false;
    double protoVals[N_PARAMS] = {};
    double candVals[N_PARAMS] = {};
    bool protoValsValid = false;
    uint64_t candStable = 0;
    std::atomic<bool> rebuildWanted{false};
    std::atomic<bool> rebuildInFlight{false};
    std::atomic<EngineSet*> circuitResult{nullptr};
    std::atomic<int32_t> inChannels{2};
    std::atomic<int32_t> outChannels{2};

    // Host link and engines.
    clap_plugin_t clap{};
    const clap_host_t* host = nullptr;
    double sampleRate = 48000.0;
    zel::Amp* ampL = nullptr;
    zel::Amp* ampR = nullptr;
    std::atomic<double> par[N_PARAMS];
    std::atomic<bool> parDirty{true};
    std::atomic<double> cpu{0.0};
    std::atomic<double> meter[7];
    int32_t meterRun = 0;
    std::vector<float> bufL, bufR;
    double gainTarget = 1.0;
    double gainNow = -1.0;
    bool linked = true;
    bool rStale = true;
    float delayL[LATENCY] = {};
    float delayR[LATENCY] = {};
    int32_t delayPosL = 0;
    int32_t delayPosR = 0;
    uint64_t silentRun = 0;
    std::atomic<bool> idle{false};
    std::atomic<int32_t> osNow{2};
    std::atomic<EngineSet*> factorResult{nullptr};
    std::thread worker;
    std::mutex workerM;
    std::atomic<bool> workerBusy{false};
    std::atomic<bool> mainAsked{false};
    std::atomic<bool> active{false};
    std::atomic<bool> resetWanted{true};
    int64_t lastProcess = 0;
    zel::Amp* proto = nullptr;

    // Editor link. gui, display, timerId, width, height and the status fields belong to the
    // host's main thread (the "clap.gui" functions, the timer, pl_destroy); gui and display are
    // used under editM. guiEvents and gesturePar are shared with emit_gui on the audio thread,
    // always under guiM.
    kgui::Gui* gui = nullptr;
    _XDisplay* display = nullptr;
    uint32_t timerId = CLAP_INVALID_ID;
    std::mutex guiM;
    std::recursive_mutex editM;
    std::deque<GuiEv> guiEvents;  // guarded by guiM
    int32_t gesturePar = -1;      // guarded by guiM
    double width = 1200.0;
    double height = 0.0;
    std::string statusTail;
    int32_t statusCount = 0;
    std::string status;
    zel::Core* plotCore = nullptr;
    zel::Core* plotPre = nullptr;
    double plotRate = 0.0;
    std::thread plotThread;
    std::atomic<bool> plotBusy{false};
    std::atomic<bool> plotDone{false};
    std::atomic<bool> plotStop{false};
    std::atomic<bool> cancel{false};
    std::mutex plotM;
    zel::Core* newCore = nullptr;
    zel::Core* newPre = nullptr;
    double newRate = 0.0;
    std::atomic<bool> offline{false};
    zel::Amp* parkedL = nullptr;
    zel::Amp* parkedR = nullptr;
    zel::Amp* parkedProto = nullptr;
    std::atomic<zel::Amp*> retiredAmp[3] = {};
    double parkedVals[N_PARAMS] = {};
    bool parkedValsValid = false;

    // The oversampling factor wanted now (live choice, or the offline one while rendering offline).
    int cfgWant() const;
    // The live choice alone: 1, 2 or 4.
    int liveFactor() const;
    // The knob and switch setting the parameters ask for.
    zel::Setting target() const;
    // The parameter values with the non-circuit ids (11, 13, 14, 15) as 0: what decides
    // whether a prototype engine is still valid.
    void circuitVals(double out[N_PARAMS]) const;
    // Makes the engine follow the parameters; with settle, at once instead of smoothly.
    void applyTo(zel::Amp* amp, bool settle);
    // [main-thread] Cancels and joins the worker and frees every hand-over record.
    void joinWorker();

    static Plugin* of(const clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }
};

// Host-facing functions of the instance (entry.cpp, engines.cpp, process.cpp).
// [main-thread]
bool pl_init(const clap_plugin_t* plugin);
// [main-thread] only while inactive
void pl_destroy(const clap_plugin_t* plugin);
// [main-thread]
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
// [thread-safe]
const void* pl_ext(const clap_plugin_t* plugin, const char* id);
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
int64_t steadyNs();

// Requests a main-thread callback unless one is already asked for. [thread-safe]
void ask_main(Plugin* pl);
