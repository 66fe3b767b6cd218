// The host record a plug-in sees: extension tables that count calls, timers, main-thread queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/clap.h"

namespace zh {

// Host extensions that can be offered; a Host offers the ones in its mask.
enum HostExt : unsigned {
    EXT_PARAMS = 1u << 0,       // "clap.params"
    EXT_TIMER = 1u << 1,        // "clap.timer-support"
    EXT_STATE = 1u << 2,        // "clap.state"
    EXT_LATENCY = 1u << 3,      // "clap.latency"
    EXT_AUDIO_PORTS = 1u << 4,  // "clap.audio-ports"
    EXT_GUI = 1u << 5,          // "clap.gui"
    EXT_PRESET_LOAD = 1u << 6,  // "clap.preset-load/2"
    EXT_ALL = (1u << 7) - 1,
    EXT_PRESET_LOAD_COMPAT = 1u << 7,  // "clap.preset-load.draft/2" only
    EXT_NONE = 0,
};

struct Timer {
    clap_id id;
    uint32_t periodMs;
};

// One host per plug-in instance: clap.host_data points here, and pump() / pumpTimers() call the
// plug-in set in `plugin` (Instance::create sets it). Not copyable or movable (the plug-in keeps
// a pointer to `clap`).
//
// The host asserts thread identity: a main-thread-only host function (params rescan and clear,
// latency changed, state mark-dirty, audio-ports functions, timer register and unregister) called
// off the constructing thread, or params request_flush called on the audio thread (see
// threads.h), is recorded as a violation.
struct Host {
    explicit Host(unsigned extensions = EXT_ALL);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_host_t* get() const { return &clap; }

    // [main-thread] Runs plugin->on_main_thread once when request_callback was called since the
    // last pump (any number of requests form one batch). Returns the number of calls made (0 or 1).
    int pump();
    // [main-thread] Calls the plug-in's "clap.timer-support" on_timer once for every registered
    // timer (periods are not waited for). Returns the number of ticks delivered.
    int pumpTimers();
    // [main-thread] pump() and pumpTimers(); returns the total number of calls made.
    int tick();

    bool timerRegistered(clap_id id) const;

    // [thread-safe] Records a thread rule the plug-in broke, as one line of text.
    void violation(const std::string& what);
    // [thread-safe] The violations recorded so far, in order.
    std::vector<std::string> violations() const;

    clap_host_t clap;
    unsigned extensions;
    const clap_plugin_t* plugin = nullptr;
    std::thread::id mainThread;  // the constructing thread

    // Call counters, readable by tests at any time.
    std::atomic<int> restartRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> mainThreadCallbacks{0};  // on_main_thread calls made by pump()
    std::atomic<int> flushRequests{0};
    std::atomic<int> paramRescans{0};
    std::atomic<int> paramClears{0};
    std::atomic<int> stateDirty{0};
    std::atomic<int> latencyChanges{0};
    std::atomic<int> audioPortRescans{0};
    std::atomic<int> guiResizeRequests{0};
    std::atomic<int> guiOther{0};  // resize_hints_changed, request_show/hide, closed
    std::atomic<int> timerTicks{0};
    // Main-thread-only host functions called from another thread (a plug-in fault).
    std::atomic<int> offThreadCalls{0};
    std::atomic<bool> callbackPending{false};

    mutable std::mutex violationM;
    std::vector<std::string> violationList;  // guarded by violationM
    // "clap.preset-load" reports (tools/host/presets.cpp), main thread only.
    std::atomic<int> presetErrors{0};
    std::atomic<int> presetLoads{0};
    uint32_t lastPresetKind = 0;
    std::string lastPresetLocation, lastPresetKey;  // "(null)" for a null pointer
    int32_t lastPresetOsError = 0;
    std::string lastPresetMessage;

    uint32_t lastRescanFlags = 0;
    uint32_t lastResizeWidth = 0, lastResizeHeight = 0;
    std::vector<Timer> timers;  // registered timers, main thread only
    clap_id nextTimerId = 1;
};

}  // namespace zh
