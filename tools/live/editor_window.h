// zel-live's editor window: a top-level X11 window of its own with the plug-in's editor embedded,
// its title and close button, and resizing through the editor's size rules. Everything here
// runs on the main thread, which serves the window's events in its wait loop (ewFd, ewServe).
#pragma once

#include <cstdint>
#include <string>

#include "tools/host/zelhost.h"

namespace zl {

constexpr const char* WINDOW_TITLE = "Kestova ZEL-100";

struct EditorWindow {
    EditorWindow() = default;
    ~EditorWindow();  // ewClose
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    zh::HostWindow hw;                   // our window and our own display connection
    const zh::Instance* inst = nullptr;  // set while the plug-in's editor exists (created)
    unsigned long wmProtocols = 0, wmDelete = 0;
    uint32_t edW = 0, edH = 0;  // the size the editor was given last
};

// [main-thread] Opens the window on the default display, embeds the plug-in's editor at the
// size it reports, sets the title, the close button and the size hints, then maps it. Returns
// an empty string when the window is up, else the reason it is not (nothing is left open).
std::string ewOpen(EditorWindow& ew, const zh::Instance& inst);

// The X connection's descriptor to wait on, -1 when no window is open.
int ewFd(const EditorWindow& ew);

// [main-thread] Handles every event queued on our connection without blocking: a resized
// window gives the editor the nearest size it accepts (and takes that size itself). True when
// the window was closed (the window manager's close button, or the window destroyed).
bool ewServe(EditorWindow& ew);

// [main-thread] Destroys the editor (if created) and then the window; safe to call twice.
void ewClose(EditorWindow& ew);

}  // namespace zl
