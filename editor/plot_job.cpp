// The plot's cores and curves: a background job builds them once per sample rate, the main
// thread computes the curves from them by small-signal analysis.
#include "editor/plot_job.h"

#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include "amp/amp.h"
#include "editor/editor.h"
#include "shell/engines.h"

namespace kgui {

namespace {

// The knob and switch setting of the parameters; with half, every knob at 5.
zel::Setting settingOf(Plugin* pl, bool half) {
    zel::Setting s = pl->target();
    if (half) s.knobs.fill(0.5);
    return s;
}

// Reads core and rate without the lock: the job writes only the newCore, newPre and newRate
// fields, and curves() moves those over.
bool coresMatch(const Plugin* pl) { return pl->ed->plot.core && pl->ed->plot.rate == pl->sampleRate; }
}  // namespace

// Points are evenly spaced on a logarithmic axis, from 20 Hz at i = 0 to 20 kHz at the last index.
double plotFreq(int i) { return 20.0 * std::pow(1000.0, i / double(PLOT_POINTS - 1)); }

void curve(zel::Core& core, const zel::Setting& s, std::vector<double>& out) {
    core.apply(s);
    // Levels are relative to the response at 1 kHz, which thus reads 0 dB; twice that response
    // reads about +6 dB. The floor avoids a division by zero, and the one in the loop stops a
    // silent point at -240 dB instead of minus infinity.
    const double r = std::max(std::abs(core.response(1000.0)), 1e-30);
    out.resize(PLOT_POINTS);
    for (int i = 0; i < PLOT_POINTS; ++i)
        out[size_t(i)] = 20.0 * std::log10(std::max(std::abs(core.response(plotFreq(i))) / r, 1e-12));
}

void curves(Plugin* pl, std::vector<double>& cur, std::vector<double>& ref) {
    if (!coresMatch(pl)) {
        {
            std::lock_guard<std::mutex> lock(pl->ed->plot.m);
            // Cores built for another sample rate are not taken over.
            if (pl->ed->plot.newCore && pl->ed->plot.newRate == pl->sampleRate) {
                pl->ed->plot.core = std::move(pl->ed->plot.newCore);
                pl->ed->plot.pre = std::move(pl->ed->plot.newPre);
                pl->ed->plot.rate = pl->ed->plot.newRate;
            }
        }
        if (!coresMatch(pl)) {
            // The exchange lets one job run at a time. A finished thread is still joinable, and
            // assigning a new one over it would end the process, so it is joined first.
            if (!pl->ed->plot.busy.exchange(true)) {
                if (pl->ed->plot.thread.joinable()) pl->ed->plot.thread.join();
                startPlotJob(pl, pl->sampleRate);
            }
            // Empty vectors mean that no curves are ready yet.
            cur.clear();
            ref.clear();
            return;
        }
    }
    const double tap = pl->par[SignalTap].load();
    const bool speaker = pl->par[Speaker].load() > 0.5;
    zel::Core* core = pl->ed->plot.core.get();
    // Tap 0 keeps the main core; 1 and 2 switch to pre, with GA_GAIN and SEND_GAIN respectively.
    // These fields are set before curve() asks for responses.
    if (tap > 0.5 && pl->ed->plot.pre) {
        core = pl->ed->plot.pre.get();
        core->plotAtSend = tap > 1.5;
        core->responseGain = tap > 1.5 ? zel::Amp::SEND_GAIN : zel::Amp::GA_GAIN;
    }
    core->speakerOn = speaker;
    curve(*core, settingOf(pl, false), cur);
    curve(*core, settingOf(pl, true), ref);
}

// The caller has already set busy; the job clears it when it ends, or the handler below does if no
// thread could start. The rate is captured by value, so the cores are labelled with the rate they
// were built for.
void startPlotJob(Plugin* pl, double rate) {
    try {
        pl->ed->plot.thread = std::thread([pl, rate] {
            lowerThreadPriority();
            {
                DenormalGuard denormals;
                try {
                    std::unique_ptr<zel::Amp> amp(newAmp(rate, 1, &pl->ed->plot.stop));
                    if (amp) {
                        auto core = std::make_unique<zel::Core>(amp->main);
                        auto pre = std::make_unique<zel::Core>(amp->tap);
                        // The cores are copies, so the amp can go before the lock is taken, which
                        // is then held just for the moves.
                        amp.reset();
                        std::lock_guard<std::mutex> lock(pl->ed->plot.m);
                        pl->ed->plot.newCore = std::move(core);
                        pl->ed->plot.newPre = std::move(pre);
                        pl->ed->plot.newRate = rate;
                    }
                } catch (...) {
                    // No cores this time; the next fetch starts another job.
                }
            }
            // Reached after a failed build too, since the catch above lets nothing escape;
            // otherwise no later job could start.
            pl->ed->plot.busy.exchange(false);
            pl->ed->plot.done.exchange(true);
        });
    } catch (const std::system_error&) {
        pl->ed->plot.busy.exchange(false);  // no thread: a later fetch tries again
    }
}

void stopPlot(Plugin* pl) {
    // Order matters: raise stop, which newAmp was given, then join. Only after that is no job left
    // that could use pl or publish cores behind the resets.
    pl->ed->plot.stop.exchange(true);
    if (pl->ed->plot.thread.joinable()) pl->ed->plot.thread.join();
    pl->ed->plot.core.reset();
    pl->ed->plot.pre.reset();
    std::lock_guard<std::mutex> lock(pl->ed->plot.m);
    pl->ed->plot.newCore.reset();
    pl->ed->plot.newPre.reset();
}

}  // namespace kgui

void guiStopPlot(Plugin* pl) { kgui::stopPlot(pl); }
