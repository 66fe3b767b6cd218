// The editor's heartbeat: the host's 33 ms timer copies the live readings into the editor,
// rebuilds the status line and runs the event loop.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor.h"
#include "editor/gui.h"
#include "editor/xwin.h"

namespace {

// The status line; the load figure is refreshed on every fifteenth tick only, so it stays
// readable, while a change after the first " · " (rate, idle) shows at once.
void refreshStatus(Plugin* pl) {
    char line[160];
    std::snprintf(line, sizeof line, "CPU %.0f %% of one core \xC2\xB7 %.0f Hz%s", 100 * pl->cpu.load(), pl->sampleRate,
                  pl->idle.load() ? " \xC2\xB7 idle (silent input)" : "");
    const char* dot = std::strstr(line, " \xC2\xB7 ");
    const std::string tail = dot ? dot : "";
    ++pl->ed->statusCount;
    if (pl->ed->statusCount > 14 || tail != pl->ed->statusTail || pl->ed->status.empty()) {
        pl->ed->statusCount = 0;
        pl->ed->statusTail = tail;
        pl->ed->status = line;
    }
}

// Copies the instance's readings into the editor.
void refresh(Plugin* pl, kgui::Gui* g) {
    const double peak = pl->inPeak.load();
    g->inDb = peak > 0 ? 20 * std::log10(peak) : -999.0;
    // A finished plot job: the next frame fetches again and adopts its cores. The plot now lags
    // the parameters, and saying so keeps frames coming until it has been fetched, also while
    // nothing else on screen changes.
    if (pl->ed->plot.done.exchange(false)) {
        g->plotKey.clear();
        g->plotPending = true;
    }
    refreshStatus(pl);
    g->active = pl->active.load() && !pl->idle.load();
    const bool offline = pl->offline.load();
    g->rendering = offline;
    if (offline) {
        g->osShown = int32_t(std::lround(pl->par[Oversampling].load()));
    } else {
        const int32_t os = pl->osNow.load();
        g->osShown = os == 1 ? 0 : os == 2 ? 1 : 2;
    }
    // Peak hold with a fall-back of 0.85 per tick.
    for (int i = 0; i < 7; ++i) g->meter[i] = std::max(0.85 * g->meter[i], pl->meter[i].load());
}

// [main-thread] Skips the tick when the editor is busy elsewhere; never waits.
void on_timer(const clap_plugin_t* plugin, clap_id) {
    Plugin* pl = Plugin::of(plugin);
    zwx::Guard guard;
    std::unique_lock<std::recursive_mutex> lock(pl->ed->editM, std::try_to_lock);
    if (!lock.owns_lock() || !pl->ed->gui) return;
    {
        std::unique_lock<std::recursive_mutex> again(pl->ed->editM, std::try_to_lock);
        if (again.owns_lock()) refresh(pl, pl->ed->gui);
    }
    pl->ed->gui->pump();
}

}  // namespace

const clap_plugin_timer_support_t EXT_TIMER = {on_timer};
