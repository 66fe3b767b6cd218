// The editor's host-facing tables and the instance teardown it owns. No X11 here: entry/
// includes this header.
#pragma once

#include "editor/editor_state.h"
#include "shell/plugin.h"

extern const clap_plugin_gui_t EXT_GUI;
extern const clap_plugin_timer_support_t EXT_TIMER;

// [main-thread] Unregisters the editor's host timer, if one is registered.
void guiStopTimer(Plugin* pl);
// [main-thread] Destroys the editor object with its window and surfaces, then closes the
// display connection (inside an X11 error guard, under editM). For pl_destroy.
void guiTeardown(Plugin* pl);
// [main-thread] Cancels and joins the plot job and frees the plot's cores. For pl_destroy.
void guiStopPlot(Plugin* pl);
