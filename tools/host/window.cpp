// Host-side X11 window, editor embedding and window grabs.
#include "tools/host/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstring>

#include "tools/host/instance.h"

namespace zh {

bool HostWindow::open(uint32_t width, uint32_t height, const char* displayName, bool mapNow) {
    // Reopening drops any earlier window and connection first, so neither leaks.
    close();
    dpy = XOpenDisplay(displayName);
    if (!dpy) {
        err = "cannot open the X display (is DISPLAY set, or run under xvfb-run)";
        return false;
    }
    const int screen = DefaultScreen(dpy);
    w = width;
    h = height;
    XSetWindowAttributes attr{};
    attr.background_pixel = BlackPixel(dpy, screen);
    attr.event_mask = StructureNotifyMask;
    win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWEventMask, &attr);
    XStoreName(dpy, win, "zelhost");
    if (mapNow) XMapWindow(dpy, win);
    // Waits until the server has created the window, so that another connection can already refer
    // to its id.
    XSync(dpy, False);
    return true;
}

void HostWindow::map() {
    if (dpy && win) {
        XMapWindow(dpy, win);
        XSync(dpy, False);
    }
}

void HostWindow::destroyWindow() {
    if (dpy && win) {
        XDestroyWindow(dpy, win);
        XSync(dpy, False);
    }
    // Cleared so that a later close() does not destroy the same window twice.
    win = 0;
}

void HostWindow::close() {
    destroyWindow();
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
}

void HostWindow::resize(uint32_t width, uint32_t height) {
    // The size is recorded even without a window, because grab() and the editor code read w and h
    // instead of asking the server.
    w = width;
    h = height;
    if (dpy && win) {
        XResizeWindow(dpy, win, w, h);
        XSync(dpy, False);
    }
}

void HostWindow::sync() const {
    if (dpy) XSync(dpy, False);
}

Shot grab(const HostWindow& hw) {
    Shot s;
    // The Shot returned here is 0 x 0, which savePng refuses.
    if (!hw.dpy || !hw.win) return s;
    // The area comes from the recorded size, so it must fit the real window; X answers an unmapped
    // window or an area reaching outside it with a BadMatch error.
    XImage* img = XGetImage(hw.dpy, hw.win, 0, 0, hw.w, hw.h, AllPlanes, ZPixmap);
    if (!img) return s;
    s.w = int(hw.w);
    s.h = int(hw.h);
    s.px.resize(size_t(s.w) * s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) s.px[size_t(y) * s.w + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return s;
}

bool Shot::savePng(const std::string& path) const {
    if (w <= 0 || h <= 0) return false;
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or
    // it may work from stale contents.
    cairo_surface_flush(surf);
    unsigned char* data = cairo_image_surface_get_data(surf);
    const int stride = cairo_image_surface_get_stride(surf);
    // Rows are copied one at a time because cairo's stride may be larger than w * 4. The 0xRRGGBB
    // values already have the layout of RGB24, whose top byte is unused.
    for (int y = 0; y < h; ++y) std::memcpy(data + size_t(y) * stride, &px[size_t(y) * w], size_t(w) * 4);
    cairo_surface_mark_dirty(surf);
    const bool ok = cairo_surface_write_to_png(surf, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surf);
    return ok;
}

std::vector<unsigned long> childWindows(_XDisplay* dpy, unsigned long win) {
    std::vector<unsigned long> r;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, win, &root, &parent, &kids, &n)) {
        // A window without children gives a null list and n = 0, which assigns an empty range.
        r.assign(kids, kids + n);
        if (kids) XFree(kids);
    }
    return r;
}

unsigned long parentWindow(_XDisplay* dpy, unsigned long win) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, win, &root, &parent, &kids, &n)) return 0;
    // Xlib allocates the child list even though only the parent is wanted here, so it must be
    // freed.
    if (kids) XFree(kids);
    return parent;
}

bool openEditor(const Instance& inst, HostWindow& hw, uint32_t width, std::string& err, bool* created) {
    // Set before the first return, so a refusal ahead of create reads as nothing to destroy.
    if (created) *created = false;
    const clap_plugin_gui_t* gui = inst.gui();
    if (!gui) {
        err = "the plug-in offers no editor (clap.gui)";
        return false;
    }
    if (!gui->is_api_supported(inst.plugin, CLAP_WINDOW_API_X11, false)) {
        err = "the editor does not support embedding in X11";
        return false;
    }
    if (!gui->create(inst.plugin, CLAP_WINDOW_API_X11, false)) {
        err = "the editor could not be created (no X display?)";
        return false;
    }
    // Each failure return below leaves the editor created; this function does not destroy it, the
    // caller does.
    if (created) *created = true;
    gui->set_scale(inst.plugin, 1.0);
    if (width > 0) {
        uint32_t w = width, h = 0;
        // adjust_size rewrites both values in place, and set_size gets the adjusted pair. A
        // refusal is not an error, since the size used below is whatever get_size reports.
        if (gui->can_resize(inst.plugin) && gui->adjust_size(inst.plugin, &w, &h)) gui->set_size(inst.plugin, w, h);
    }
    uint32_t w = 0, h = 0;
    if (!gui->get_size(inst.plugin, &w, &h) || w == 0 || h == 0) {
        err = "the editor reports no size";
        return false;
    }
    // The host window takes the editor's size before set_parent, so the editor is embedded in a
    // window that already fits it.
    hw.resize(w, h);
    const clap_window_t cw = hw.clapWindow();
    if (!gui->set_parent(inst.plugin, &cw)) {
        err = "set_parent was refused";
        return false;
    }
    if (!gui->show(inst.plugin)) {
        err = "show was refused";
        return false;
    }
    hw.sync();
    return true;
}

}  // namespace zh
