// One run of zel-live: the plug-in instance, the JACK client and the main thread's services.
#pragma once

#include <cstdint>
#include <string>

#include "tools/host/zelhost.h"
#include "tools/live/bridge.h"
#include "tools/live/editor_window.h"
#include "tools/live/jack_client.h"
#include "tools/live/options.h"
#include "tools/live/timers.h"

namespace zl {

// Members are destroyed in reverse order: the JACK client closes first (no callback can run
// after that), then the bridge stops processing if the audio thread left it running, then the
// editor and its window go, then the instance, then the module.
struct Session {
    explicit Session(const Options& o) : opt(o) {}

    const Options& opt;
    zh::Module module;
    zh::Host host;
    zh::Instance inst;
    EditorWindow editor;  // open unless --no-gui, or when there is no editor or no X display
    Bridge bridge;
    Timers timers;
    Jack jack;

    double rate = 0;  // the plug-in's activation
    uint32_t maxFrames = 0;
    int signalFd = -1;  // SIGINT, SIGTERM, SIGUSR1 arrive here
    int lastFlush = 0;  // host.flushRequests already served
    uint64_t xrunsShown = 0;
    double seconds = 0;  // length of the run
};

// [main-thread] Blocks SIGINT, SIGTERM and SIGUSR1 for this thread and every thread started
// after it (JACK's, the plug-in's) and returns a descriptor that receives them. Throws Error.
int takeSignals();

// [main-thread] Loads the module, creates the instance, loads --state, applies --param, opens
// the JACK client, activates the plug-in at JACK's rate and buffer size, activates the client,
// opens the editor window (unless --no-gui; without an X display it says so and goes on) and
// connects the client. Throws Error, leaving the state file untouched.
void start(Session& s);

// [main-thread] Serves the plug-in and the editor window until SIGINT, SIGTERM, the server's
// shutdown or the window's close button; saves the state on SIGUSR1. Returns why the run ended. Throws Error for a
// failure on the way.
std::string serve(Session& s);

// [main-thread] Closes the editor window, stops the audio, deactivates, closes the client and
// saves the state.
// Throws Error when the state cannot be saved.
void finish(Session& s);

}  // namespace zl
