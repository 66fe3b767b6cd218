// XTEST pointer input for a host window.
#include "tools/host/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "tools/host/window.h"

namespace zh {

// Checks once that the window has a display and the server offers XTEST; otherwise the reason goes
// to err and move, press and release return without effect. Buttons act where the pointer is, so
// move comes before click.
Pointer::Pointer(const HostWindow& w) : hw(w) {
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!hw.dpy || !hw.win)
        err = "no host window";
    else if (!XTestQueryExtension(hw.dpy, &ev, &er, &major, &minor))
        err = "the X server offers no XTEST extension";
    else
        okay = true;
}

void Pointer::move(int x, int y) {
    if (!okay) return;
    const int screen = DefaultScreen(hw.dpy);
    int rx = x, ry = y;
    Window child = 0;
    // The motion event takes root coordinates: with the window's origin at (100, 50) on the root,
    // (10, 5) is sent as (110, 55).
    XTranslateCoordinates(hw.dpy, hw.win, RootWindow(hw.dpy, screen), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(hw.dpy, screen, rx, ry, CurrentTime);
    XSync(hw.dpy, False);
}

void Pointer::press(unsigned b) {
    if (!okay) return;
    XTestFakeButtonEvent(hw.dpy, b, True, CurrentTime);
    XSync(hw.dpy, False);
}

void Pointer::release(unsigned b) {
    if (!okay) return;
    XTestFakeButtonEvent(hw.dpy, b, False, CurrentTime);
    XSync(hw.dpy, False);
}

void Pointer::click(unsigned b) {
    press(b);
    release(b);
}

}  // namespace zh
