// Display registry and scoped X11 error handler.
#include "editor/xwin.h"

#include <vector>

namespace zwx {

Reg& reg() {
    static Reg r;
    return r;
}

int& depth() {
    thread_local int d = 0;
    return d;
}

XErrorHandler& prevH() {
    thread_local XErrorHandler h = nullptr;
    return h;
}

int onError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> lock(reg().mutex);
        if (reg().displays.count(display)) return 0;  // ours: ignored
    }
    // The registry lock is already released here, so the earlier handler runs without it. The
    // comparison prevents endless recursion.
    XErrorHandler prev = prevH();
    if (prev && prev != onError) return prev(display, event);
    return 0;
}

Guard::Guard() {
    const int d = depth()++;
    if (d == 0) {
        XErrorHandler old = XSetErrorHandler(onError);
        prevH() = old == onError ? nullptr : old;
    }
}

Guard::~Guard() {
    if (--depth() > 0) return;
    std::vector<Display*> copy;
    {
        std::lock_guard<std::mutex> lock(reg().mutex);
        // XSync can call onError, which locks this same non-recursive mutex, so the syncs must run
        // on a copy after the lock is released.
        copy.assign(reg().displays.begin(), reg().displays.end());
    }
    for (Display* d : copy) XSync(d, False);
    XErrorHandler old = XSetErrorHandler(prevH());
    // Someone replaced our handler while the guard lived: leave theirs in place.
    if (old != onError) XSetErrorHandler(old);
    prevH() = nullptr;
}

Display* openDisplay() {
    // Declared before the lock, so destroyed after it: the guard's destructor takes the same
    // mutex.
    Guard guard;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> lock(reg().mutex);
    reg().displays.insert(d);
    return d;
}

void closeDisplay(Display*& display) {
    if (!display) return;
    Guard guard;
    // Errors still pending must arrive while the display is registered. It is then erased before
    // closing, so that the guard's final sync does not touch a closed connection.
    XSync(display, False);
    {
        std::lock_guard<std::mutex> lock(reg().mutex);
        reg().displays.erase(display);
    }
    XCloseDisplay(display);
    display = nullptr;
}

}  // namespace zwx
