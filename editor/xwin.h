// The process-wide registry of the editor's X11 display connections and the scoped
// X11 error handler that keeps errors on those displays away from Xlib's default
// handler (which would end the host process).
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace zwx {

// Every display connection opened by any instance of this module.
struct Reg {
    std::mutex mutex;  // held only for set operations and copies, never across Xlib calls
    std::set<Display*> displays;
};

// The single registry, built on first use, destroyed when the module is unloaded. [thread-safe]
Reg& reg();

// Per thread: nesting depth of live guards, and the handler installed before onError.
int& depth();
XErrorHandler& prevH();

// The error handler: ignores errors on registered displays, passes the others on.
int onError(Display* display, XErrorEvent* event);

// While at least one guard lives on this thread, onError is Xlib's error handler. The
// outermost guard syncs every registered display on its way out, so that errors caused
// inside it arrive while onError is still installed, then puts the previous handler back.
struct Guard {
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// [main-thread] Opens the default display inside a guard and registers it; null on failure.
Display* openDisplay();
// [main-thread] Syncs, unregisters and closes the display inside a guard; sets it to null.
void closeDisplay(Display*& display);

}  // namespace zwx
