// "clap.gui": the editor object, its child window in the host's X11 window, and the host
// timer that drives it. Every function here runs on the host's main thread.
#include <cairo-xlib.h>

#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/gui.h"
#include "editor/plot_job.h"
#include "editor/xwin.h"
#include "shell/params.h"

namespace {

constexpr uint32_t TIMER_MS = 33;

const clap_host_timer_support_t* hostTimer(const Plugin* pl) {
    if (!pl->host || !pl->host->get_extension) return nullptr;
    return static_cast<const clap_host_timer_support_t*>(pl->host->get_extension(pl->host, CLAP_EXT_TIMER_SUPPORT));
}

// The editor keeps the panel's aspect: the height follows the width.
double heightOf(double width) { return width * kgui::ART_H / kgui::ART_W; }

// A new editor object with the callable members through which it reads and edits the instance.
kgui::Gui* makeGui(Plugin* pl) {
    auto* g = new kgui::Gui();
    g->getParam = [pl](int p) { return pl->par[p].load(); };
    g->setParam = [pl](int p, double v) {
        const double before = pl->par[p].load();
        guiSetParam(pl, p, v);
        // A new oversampling choice starts its engine build at once.
        if (p == Oversampling && pl->par[p].load() != before) pl_main(&pl->clap);
    };
    g->statusText = [pl] { return pl->ed->status; };
    g->gesture = [pl](int p, bool begin) {
        if (static_cast<unsigned>(p) > 18u) return;
        if (begin)
            guiGestureBegin(pl, p);
        else
            guiGestureEnd(pl, p);
    };
    g->resetPeak = [pl] {
        pl->inPeak.exchange(0.0);
        pl->peakReset.exchange(true);
    };
    g->curves = [pl](std::vector<double>& cur, std::vector<double>& ref) { kgui::curves(pl, cur, ref); };
    return g;
}

// [main-thread]
bool g_supported(const clap_plugin_t*, const char* api, bool is_floating) {
    return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !is_floating;
}

// [main-thread]
bool g_preferred(const clap_plugin_t*, const char** api, bool* is_floating) {
    if (api) *api = CLAP_WINDOW_API_X11;
    if (is_floating) *is_floating = false;
    return true;
}

// [main-thread] Opens the display on first use (kept until the instance is destroyed),
// makes the editor object, registers the timer. Embedding in X11 only; no floating window.
bool g_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    if (!g_supported(plugin, api, is_floating)) return false;
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
        if (!pl->ed->display) {
            pl->ed->display = zwx::openDisplay();
            if (!pl->ed->display) return false;
        }
        if (!pl->ed->gui) pl->ed->gui = makeGui(pl);
        pl->ed->height = heightOf(pl->ed->width);
    }
    if (pl->ed->timerId == CLAP_INVALID_ID) {
        const clap_host_timer_support_t* ts = hostTimer(pl);
        clap_id id = CLAP_INVALID_ID;
        if (ts && ts->register_timer && ts->register_timer(pl->host, TIMER_MS, &id)) pl->ed->timerId = id;
    }
    return true;
}

// [main-thread] Ends an open gesture, stops the timer and frees the editor; the display stays.
void g_destroy(const clap_plugin_t* plugin) {
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    const int32_t g = pl->gesturePar;
    if (g >= 0 && g < N_PARAMS) guiGestureEnd(pl, g);
    guiStopTimer(pl);
    std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
    delete pl->ed->gui;
    pl->ed->gui = nullptr;
    if (pl->ed->display) XSync(pl->ed->display, False);
}

// [main-thread] Scale is ignored: sizes are physical pixels.
bool g_set_scale(const clap_plugin_t*, double) { return false; }

// [main-thread]
bool g_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    const Plugin* pl = Plugin::of(plugin);
    if (width) *width = uint32_t(std::lround(pl->ed->width));
    if (height) *height = uint32_t(std::lround(pl->ed->height));
    return true;
}

// [main-thread]
bool g_can_resize(const clap_plugin_t*) { return true; }

// [main-thread]
bool g_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (!hints) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = 1390;
    hints->aspect_ratio_height = 781;
    return true;
}

// [main-thread] 700 to 2600 pixels wide; the height follows the width.
bool g_adjust_size(const clap_plugin_t*, uint32_t* width, uint32_t* height) {
    if (!width || !height) return false;
    const double w = *width >= 2600 ? 2600.0 : *width <= 700 ? 700.0 : double(*width);
    *width = uint32_t(std::lround(w));
    *height = uint32_t(std::lround(heightOf(w)));
    return true;
}

// [main-thread] Taken as given: the host is expected to have called adjust_size.
bool g_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
    pl->ed->width = width;
    pl->ed->height = height;
    kgui::Gui* g = pl->ed->gui;
    if (g && g->win) {
        g->w = int32_t(width);
        g->h = int32_t(height);
        if (g->surf) {
            XResizeWindow(g->dpy, g->win, width, height);
            cairo_xlib_surface_set_size(g->surf, int(width), int(height));
            g->repaint();
        }
    }
    return true;
}

// [main-thread] Makes our window as a child of the host's (the root window for id 0),
// replacing any earlier one. The window is mapped by show.
bool g_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
    kgui::Gui* g = pl->ed->gui;
    if (!g) return false;
    if (g->win) g->dropWindow();
    if (!pl->ed->display || !window) return false;
    Display* dpy = g->dpy = pl->ed->display;
    g->w = int32_t(std::lround(pl->ed->width));
    g->h = int32_t(std::lround(pl->ed->height));
    g->parent = window->x11;
    const int screen = DefaultScreen(dpy);
    const Window parent = g->parent ? g->parent : RootWindow(dpy, screen);
    XSetWindowAttributes attr{};
    attr.background_pixmap = None;
    attr.event_mask =
        ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask;
    g->win = XCreateWindow(dpy, parent, 0, 0, unsigned(g->w), unsigned(g->h), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixmap | CWEventMask, &attr);
    g->surf = cairo_xlib_surface_create(dpy, g->win, DefaultVisual(dpy, screen), g->w, g->h);
    g->loadPanel();
    return true;
}

// [main-thread] Floating windows are not offered.
bool g_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }

// [main-thread]
void g_suggest_title(const clap_plugin_t*, const char*) {}

// [main-thread]
bool g_show(const clap_plugin_t* plugin) {
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
    kgui::Gui* g = pl->ed->gui;
    if (!g) return false;
    if (g->win && g->surf) {
        XMapWindow(g->dpy, g->win);
        XFlush(g->dpy);
    }
    if (g->surf) g->repaint();
    return true;
}

// [main-thread]
bool g_hide(const clap_plugin_t* plugin) {
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
    kgui::Gui* g = pl->ed->gui;
    if (!g) return false;
    if (g->win) {
        XUnmapWindow(g->dpy, g->win);
        XFlush(g->dpy);
    }
    return true;
}

}  // namespace

const clap_plugin_gui_t EXT_GUI = {g_supported,  g_preferred,     g_create,        g_destroy,     g_set_scale,
                                   g_get_size,   g_can_resize,    g_resize_hints,  g_adjust_size, g_set_size,
                                   g_set_parent, g_set_transient, g_suggest_title, g_show,        g_hide};

void guiStopTimer(Plugin* pl) {
    if (pl->ed->timerId == CLAP_INVALID_ID) return;
    const clap_host_timer_support_t* ts = hostTimer(pl);
    if (ts && ts->unregister_timer) {
        ts->unregister_timer(pl->host, pl->ed->timerId);
        pl->ed->timerId = CLAP_INVALID_ID;
    }
}

void guiTeardown(Plugin* pl) {
    if (!pl->ed->gui && !pl->ed->display) return;  // the editor never opened: no X11 at all
    zwx::Guard guard;
    std::lock_guard<std::recursive_mutex> lock(pl->ed->editM);
    delete pl->ed->gui;
    pl->ed->gui = nullptr;
    zwx::closeDisplay(pl->ed->display);
}
