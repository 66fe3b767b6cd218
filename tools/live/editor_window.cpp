// The top-level editor window of zel-live: opening, window-manager hints, events, resizing.
#include "tools/live/editor_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace zl {
namespace {

// Largest window side X can describe.
constexpr uint32_t X_MAX_SIDE = 32767;

// Xlib's default error handler ends the program (without saving the state). An error on our
// connection, such as a resize racing the window's destruction by another client, is
// harmless: it is ignored; errors on other connections go to the handler found before.
Display* ourDisplay = nullptr;
XErrorHandler earlierHandler = nullptr;

int onXError(Display* dpy, XErrorEvent* e) {
    if (dpy == ourDisplay) return 0;
    return earlierHandler ? earlierHandler(dpy, e) : 0;
}

// [main-thread] Title (WM_NAME and the UTF-8 _NET_WM_NAME), class, the close button.
void nameWindow(EditorWindow& ew) {
    Display* dpy = ew.hw.dpy;
    const Window win = ew.hw.win;
    XStoreName(dpy, win, WINDOW_TITLE);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(WINDOW_TITLE),
                    int(std::strlen(WINDOW_TITLE)));
    char resName[] = "zel-live", resClass[] = "Kestova ZEL-100";
    XClassHint cls{resName, resClass};
    XSetClassHint(dpy, win, &cls);
    ew.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ew.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Atom del = ew.wmDelete;
    XSetWMProtocols(dpy, win, &del, 1);
}

// [main-thread] WM_NORMAL_HINTS from the editor's size rules: the smallest and largest sizes
// adjust_size gives, and its aspect ratio when it keeps one. A fixed-size editor gets a
// fixed-size window.
void hintSizes(EditorWindow& ew) {
    const clap_plugin_gui_t* gui = ew.inst->gui();
    const clap_plugin_t* p = ew.inst->plugin;
    XSizeHints* sh = XAllocSizeHints();
    if (!sh) return;
    sh->flags = PMinSize | PMaxSize;
    sh->min_width = sh->max_width = int(ew.edW);
    sh->min_height = sh->max_height = int(ew.edH);
    if (gui->can_resize(p)) {
        clap_gui_resize_hints_t rh{};
        const bool hinted = gui->get_resize_hints(p, &rh);
        uint32_t w = 1, h = 1;
        if (gui->adjust_size(p, &w, &h)) {
            sh->min_width = int(w);
            sh->min_height = int(h);
        }
        w = h = X_MAX_SIDE;
        if (gui->adjust_size(p, &w, &h)) {
            sh->max_width = int(w);
            sh->max_height = int(h);
        }
        if (hinted && !rh.can_resize_horizontally) sh->min_width = sh->max_width = int(ew.edW);
        if (hinted && !rh.can_resize_vertically) sh->min_height = sh->max_height = int(ew.edH);
        if (hinted && rh.preserve_aspect_ratio && rh.aspect_ratio_width && rh.aspect_ratio_height) {
            sh->flags |= PAspect;
            sh->min_aspect.x = sh->max_aspect.x = int(rh.aspect_ratio_width);
            sh->min_aspect.y = sh->max_aspect.y = int(rh.aspect_ratio_height);
        }
    }
    XSetWMNormalHints(ew.hw.dpy, ew.hw.win, sh);
    XFree(sh);
}

// [main-thread] The window now measures cw x ch: the editor takes the nearest size it accepts,
// and the window takes the editor's size when that differs (a window manager that honours the
// hints rarely needs that; a fixed-size editor always does).
void resized(EditorWindow& ew, uint32_t cw, uint32_t ch) {
    if (cw == ew.hw.w && ch == ew.hw.h) return;  // a move, or the size we asked for arriving
    ew.hw.w = cw;
    ew.hw.h = ch;
    const clap_plugin_gui_t* gui = ew.inst->gui();
    const clap_plugin_t* p = ew.inst->plugin;
    uint32_t w = cw, h = ch;
    if (!gui->can_resize(p) || !gui->adjust_size(p, &w, &h) || w == 0 || h == 0) {
        w = ew.edW;
        h = ew.edH;
    }
    if ((w != ew.edW || h != ew.edH) && gui->set_size(p, w, h)) {
        ew.edW = w;
        ew.edH = h;
    }
    if (ew.edW != cw || ew.edH != ch) {
        XResizeWindow(ew.hw.dpy, ew.hw.win, ew.edW, ew.edH);
        XFlush(ew.hw.dpy);
    }
}

}  // namespace

EditorWindow::~EditorWindow() { ewClose(*this); }

std::string ewOpen(EditorWindow& ew, const zh::Instance& inst) {
    ewClose(ew);
    if (!inst.gui()) return "the editor is not available (the module has no clap.gui); running without it";
    if (!ew.hw.open(64, 64, nullptr, false)) {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) return "no X display (DISPLAY is not set); running without the editor";
        return std::string("cannot open the X display '") + d + "'; running without the editor";
    }
    ourDisplay = ew.hw.dpy;
    earlierHandler = XSetErrorHandler(onXError);
    std::string err;
    bool created = false;
    if (!zh::openEditor(inst, ew.hw, 0, err, &created)) {
        if (created) inst.gui()->destroy(inst.plugin);
        ewClose(ew);
        return "the editor could not be opened: " + err + "; running without it";
    }
    ew.inst = &inst;
    ew.edW = ew.hw.w;
    ew.edH = ew.hw.h;
    nameWindow(ew);
    hintSizes(ew);
    ew.hw.map();
    return {};
}

int ewFd(const EditorWindow& ew) { return ew.hw.dpy ? ConnectionNumber(ew.hw.dpy) : -1; }

bool ewServe(EditorWindow& ew) {
    Display* dpy = ew.hw.dpy;
    if (!dpy) return false;
    bool closed = false;
    // XPending flushes our requests and reads what the server sent; the loop ends with nothing
    // queued, so the caller's wait on the descriptor misses no event.
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (!ew.hw.win || ev.xany.window != ew.hw.win) continue;
        if (ev.type == ClientMessage && ev.xclient.message_type == ew.wmProtocols && ev.xclient.format == 32 &&
            Atom(ev.xclient.data.l[0]) == ew.wmDelete) {
            closed = true;
        } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == ew.hw.win) {
            ew.hw.win = 0;  // gone already: nothing to destroy later
            closed = true;
        } else if (ev.type == ConfigureNotify && ev.xconfigure.window == ew.hw.win && ew.inst) {
            resized(ew, uint32_t(ev.xconfigure.width), uint32_t(ev.xconfigure.height));
        }
    }
    return closed;
}

void ewClose(EditorWindow& ew) {
    if (ew.inst) {
        if (const clap_plugin_gui_t* gui = ew.inst->gui()) gui->destroy(ew.inst->plugin);
        ew.inst = nullptr;
    }
    ew.hw.close();
    if (ourDisplay) {
        XSetErrorHandler(earlierHandler);
        ourDisplay = nullptr;
    }
}

}  // namespace zl
