// The host's side of a plug-in editor on X11: a top-level window of the host's own, the
// "clap.gui" calls a host makes to embed the editor in it, and a grab of what it shows.
// No Xlib types here: Display is _XDisplay, windows are unsigned long ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/clap.h"

struct _XDisplay;

namespace zh {

struct Instance;

// A mapped top-level window on the default display (or on `displayName`). Not copyable.
struct HostWindow {
    HostWindow() = default;
    ~HostWindow() { close(); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // [main-thread] Opens the display, creates a w x h window and maps it unless `mapNow` is
    // false (a host that sets window-manager hints first maps it with map()). False with error()
    // set when no display can be opened.
    bool open(uint32_t w, uint32_t h, const char* displayName = nullptr, bool mapNow = true);
    // [main-thread] Maps the window.
    void map();
    // [main-thread] Destroys the window (unless already gone) and closes the display.
    void close();
    // [main-thread] Destroys the window only, as a host does when its own window goes away.
    void destroyWindow();
    void resize(uint32_t w, uint32_t h);
    // Waits for the server to have handled every request of this connection.
    void sync() const;

    clap_window_t clapWindow() const {
        clap_window_t cw{};
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = win;
        return cw;
    }
    const std::string& error() const { return err; }

    _XDisplay* dpy = nullptr;
    unsigned long win = 0;
    uint32_t w = 0, h = 0;
    std::string err;
};

// An RGB picture of a window: pixels as 0xRRGGBB, row by row.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    // Writes a PNG; false when the file cannot be written.
    bool savePng(const std::string& path) const;
};

// [main-thread] What the window shows now, children included (the server's framebuffer).
Shot grab(const HostWindow& hw);
// The window's children as the server lists them (bottom to top).
std::vector<unsigned long> childWindows(_XDisplay* dpy, unsigned long win);
// The parent of a window, 0 when it cannot be queried.
unsigned long parentWindow(_XDisplay* dpy, unsigned long win);

// [main-thread] Opens the plug-in's editor in hw the way a host does: create("x11", embedded),
// set_scale(1), adjust_size and set_size when width > 0, get_size, then the host window resized
// to that size, set_parent and show. False with a one-line reason in err; *created (when given)
// tells whether create succeeded, so that the caller knows it owes a destroy.
bool openEditor(const Instance& inst, HostWindow& hw, uint32_t width, std::string& err, bool* created = nullptr);

}  // namespace zh
