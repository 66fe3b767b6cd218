// The data behind the frequency-response plot: the plot fetch that the editor's `curves`
// member runs, the curve of one setting, and the background job that builds the plot's
// cores. The job builds a 1x engine through the prototype cache, so the host's main thread
// never waits for a circuit to compile.
#pragma once

#include <vector>

#include "amp/core.h"
#include "editor/editor_state.h"
#include "shell/plugin.h"

namespace kgui {

// Points of a curve: 20 Hz to 20 kHz, logarithmically spaced.
constexpr int PLOT_POINTS = 120;
// Frequency of curve point i in hertz: 20 * 1000^(i / 119).
double plotFreq(int i);

// [main-thread, under editM] The plot fetch: adopts a finished job's cores, or starts a job and
// empties both curves while none match the sample rate; else fills cur (the current setting)
// and ref (every knob at 5, same switches) at the tap and speaker choice of the parameters.
void curves(Plugin* pl, std::vector<double>& cur, std::vector<double>& ref);

// [main-thread] Applies s to core (settling its operating point) and writes the response in dB
// relative to 1 kHz at the PLOT_POINTS frequencies into out.
void curve(zel::Core& core, const zel::Setting& s, std::vector<double>& out);

// [main-thread] Starts the job thread for rate into PlotJob::thread. The caller has set busy and
// joined any earlier thread. On the job thread: newAmp(rate, 1, stop), its whole-amp and
// preamp cores published under m, then busy = false and done = true.
void startPlotJob(Plugin* pl, double rate);

// [main-thread] Cancels and joins the job and frees the four plot cores. For pl_destroy.
void stopPlot(Plugin* pl);

}  // namespace kgui
