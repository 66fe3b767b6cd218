// The editor's event loop and its repaint decision.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "editor/gui.h"
#include "shell/plugin.h"

namespace kgui {

namespace {
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Drains the queued events without blocking; repaints at most once, and only when the frame
// would look different or the window needs it (Expose).
void Gui::pump() {
    if (!dpy) return;
    bool redraw = false;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (!win) continue;
        if (ev.type == DestroyNotify) {
            // The host destroyed its window and ours with it: stop drawing until a new parent.
            if (ev.xdestroywindow.window == win) {
                if (surf) cairo_surface_destroy(surf);
                surf = nullptr;
                win = 0;
            }
            continue;
        }
        if (ev.xany.window != win) continue;
        switch (ev.type) {
            case ButtonPress: {
                const XButtonEvent& b = ev.xbutton;
                if (b.button == Button4 || b.button == Button5)
                    redraw |= onWheel(b.x, b.y, b.button == Button4 ? -1 : 1);
                else if (b.button == Button1)
                    redraw |= onLeftPress(b.x, b.y, double(b.time) / 1000);
                break;
            }
            case ButtonRelease:
                if (ev.xbutton.button == Button1) redraw |= onLeftRelease();
                break;
            case MotionNotify: redraw |= onMotion(ev.xmotion.x, ev.xmotion.y); break;
            case LeaveNotify: redraw |= onLeave(); break;
            case Expose: redraw = true; break;
            default: break;
        }
    }
    if (!win) return;
    const std::string sig = signature();
    if (redraw || sig != lastSig) {
        lastSig = sig;
        if (surf) repaint();
    }
}

std::string Gui::signature() const {
    char buf[512];
    size_t used = 0;
    auto add = [&](const char* fmt, auto... args) {
        if (used >= sizeof buf - 1) return;
        const int n = std::snprintf(buf + used, sizeof buf - used, fmt, args...);
        if (n > 0) used = std::min(used + size_t(n), sizeof buf - 1);
    };
    for (int p = 0; p < N_PARAMS; ++p) add("%.4g|", getParam(p));
    add("%.1f|", inDb);
    for (double m : meter) {
        // 60 steps per decade: a meter moving within one step repaints nothing.
        const double c = m < 0 ? 1.0 : m > 999 ? 1000.0 : m + 1;
        add("%d|", int(std::lround(60 * std::log10(c))));
    }
    const int tick = plotPending ? int(nowSeconds() * 10) : 0;
    add("%d|%d|%d|%d|%d|%d|%d|%d", int(rendering), int(active), osShown, drag, hover, int(hoverOn), w, tick);
    std::string sig(buf, used);
    if (statusText) sig += statusText();
    return sig;
}

}  // namespace kgui
