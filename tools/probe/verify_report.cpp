// zel-probe verify's report: report.md with its tables and the plots it shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/probe/common.h"
#include "tools/probe/harmonics.h"
#include "tools/probe/plot.h"
#include "tools/probe/verify.h"

namespace probe {

namespace {

// Harmonics more than this far below H1 are left out of the worst harmonic difference:
// there both sides are near their numerical floors.
constexpr double HARMONIC_RANGE_DB = 80;
constexpr int ROW_EVERY = 10;  // the response table shows every tenth point of 30 a decade

// The difference of the engine's value (field e) relative to ngspice's in percent, for
// nodes above 1 V.
double relative(const NodeRow& n, double NodeRow::*e = &NodeRow::engine) {
    // The sign is dropped, so 99 V against 100 V and 101 V against 100 V both give 1 %. There is
    // no guard for a zero divisor: callers must first check that ngspice's value is above 1 V in
    // magnitude, as worstNode and nodeTable do.
    return 100 * std::fabs(n.*e - n.spice) / std::fabs(n.spice);
}

// The node above 1 V whose engine value (field e) differs most from ngspice's, relatively.
const NodeRow* worstNode(const Verification& v, double NodeRow::*e) {
    // Stays null when no node is above 1 V, so callers must test the result before using it.
    const NodeRow* w = nullptr;
    for (const NodeRow& n : v.nodes)
        if (std::fabs(n.spice) > 1 && (!w || relative(n, e) > relative(*w, e))) w = &n;
    return w;
}

// The largest |engine − ngspice| among the harmonics within HARMONIC_RANGE_DB of H1, in
// dB, and the harmonic number it was found at.
std::pair<double, int> worstHarmonic(const LevelRun& r) {
    // Starts at 0 dB on H1, which is also the result when both sides agree exactly.
    std::pair<double, int> w{0, 1};
    // ngspice's H1 sets the reference for the range, even where the engine's H1 differs.
    const double top = dB(r.hSpice[0]);
    for (std::size_t h = 0; h < r.hSpice.size(); ++h) {
        const double s = dB(r.hSpice[h]), e = dB(r.hEngine[h]);
        // A harmonic is skipped only when both sides are below the limit. With H1 at 20 dB the
        // limit is -60 dB: -55 against -70 is still compared and counts as 15 dB, so a harmonic
        // present on one side alone is not hidden.
        if (std::max(s, e) < top - HARMONIC_RANGE_DB) continue;
        // Magnitudes decide which is worst, but the signed difference is kept: positive means the
        // engine is louder. Index 0 is H1, hence the + 1.
        if (std::fabs(e - s) > std::fabs(w.first)) w = {e - s, int(h) + 1};
    }
    return w;
}

// The waveform difference over the analysed window.
double windowDifference(const Verification& v, const LevelRun& r) {
    // Counts the window in samples: 0.05 s at 192 kHz is 9600. The min keeps n - w from wrapping
    // below zero when the run is shorter than the window. Both sides are read by the engine's
    // length, so r.spice must hold at least as many samples.
    const std::size_t n = r.engine.size(), w = std::min(n, std::size_t(std::lround(v.windowS * v.rate)));
    return differenceDb(r.engine.data() + n - w, r.spice.data() + n - w, w);
}

// Total harmonic distortion in percent: the root of the summed squares of H2 and up, over H1.
// Peaks of 10, 0.3 and 0.4 V give 0.5 / 10, or 5 %. A silent H1 gives 0 instead of a division by
// zero; h must hold at least H1.
double thd(const std::vector<double>& h) {
    double s = 0;
    for (std::size_t k = 1; k < h.size(); ++k) s += h[k] * h[k];
    return h[0] > 0 ? 100 * std::sqrt(s) / h[0] : 0;
}

std::string setup(const Verification& v) {
    // The time step in microseconds, 5.208 at 192 kHz. It is printed twice: as the engine's step
    // and as the upper limit of ngspice's.
    const double us = 1e6 / v.rate;
    std::string s;
    // Markdown needs a header row before the delimiter row; this table has no column titles, so
    // the header cells stay blank.
    s += "| | |\n|---|---|\n";
    s += fmt("| Circuit rate | %g kHz (48 kHz x %d), time step %.4g us |\n", v.rate / 1000, v.os, us);
    s +=
        fmt("| Engine | the whole amplifier's circuit (zel::Core) with the solver's reference arithmetic (--exact), "
            "settled for %g s at rest (the operating point also after %g s, the plug-in's warm-up), then fed the sine "
            "sample by sample |\n",
            LONG_WARM_S, WARM_S);
    s +=
        fmt("| ngspice | batch mode on the decks in this folder (op.cir, ac.cir, tran-*.cir) with its default "
            "tolerances; transient steps of at most %.4g us, its points linearly interpolated onto the engine's sample "
            "times; "
            "%g pF from each output plate to ground in the transients |\n",
            us, v.plateC * 1e12);
    // Window length times frequency gives the number of periods: 0.05 s at 440 Hz is 22. The blank
    // line at the end closes the table before the next heading.
    s += fmt("| Signal | %g Hz sine from rest for %g ms; harmonics over the last %g ms (%g periods, Hann window) |\n\n",
             v.signalHz, v.runS * 1000, v.windowS * 1000, v.windowS * v.signalHz);
    return s;
}

std::string summary(const Verification& v) {
    // The worst node is searched separately for each rest time, so the two figures in the summary
    // may name different nodes.
    const NodeRow* worst = worstNode(v, &NodeRow::engine);
    const NodeRow* worstLong = worstNode(v, &NodeRow::engineLong);
    // Nodes at or below 1 V are ranked by absolute difference, because a relative one grows
    // without bound as ngspice's value nears zero.
    const NodeRow* worstLow = nullptr;
    for (const NodeRow& n : v.nodes)
        if (std::fabs(n.spice) <= 1 &&
            (!worstLow || std::fabs(n.engine - n.spice) > std::fabs(worstLow->engine - worstLow->spice)))
            worstLow = &n;
    const FreqRow* dev = nullptr;
    for (const FreqRow& f : v.response)
        if (!dev || std::fabs(f.engine - f.spice) > std::fabs(dev->engine - dev->spice)) dev = &f;

    std::string s = "## Summary\n\n";
    // Both searches filter on ngspice's voltage alone, so the two pointers are either both set or
    // both null.
    if (worst && worstLong)
        s +=
            fmt("- Idle operating point: after the engine's %g s at rest the largest difference of a node above 1 V is "
                "%.4f %% (%s: %.4f V against %.4f V); after %g s, %.4f %% (%s)",
                WARM_S, relative(*worst), worst->name.c_str(), worst->engine, worst->spice, LONG_WARM_S,
                relative(*worstLong, &NodeRow::engineLong), worstLong->name.c_str());
    if (worstLow)
        s += fmt("; of the nodes below 1 V, %.3g mV after %g s (%s)",
                 1000 * std::fabs(worstLow->engine - worstLow->spice), WARM_S, worstLow->name.c_str());
    s += ".\n";
    if (dev)
        s += fmt("- Small-signal response, 20 Hz to 20 kHz: the largest deviation is %+.5f dB (at %.0f Hz).\n",
                 dev->engine - dev->spice, dev->hz);
    for (const LevelRun& r : v.levels) {
        // d keeps its sign and h is the harmonic number, counted from 1, as the line below prints
        // them.
        const auto [d, h] = worstHarmonic(r);
        s +=
            fmt("- %g mV: waveform difference %.1f dB over the whole run, %.1f dB over the last %g ms; H1 %+.3f dB; "
                "largest harmonic difference %+.2f dB (H%d).\n",
                r.mv, differenceDb(r.engine.data(), r.spice.data(), r.engine.size()), windowDifference(v, r),
                v.windowS * 1000, dB(r.hEngine[0]) - dB(r.hSpice[0]), d, h);
    }
    return s + "\n";
}

std::string nodeTable(const Verification& v) {
    std::string s = "## Idle operating point\n\n";
    s +=
        fmt("Every node of the netlist: the engine after %g s at rest (the plug-in's warm-up) and after %g s (where "
            "the response and the transients start), and ngspice's operating point (.op). The relative differences "
            "are given for nodes above 1 V.\n\n",
            WARM_S, LONG_WARM_S);
    // The five rest times follow the column order. The millivolt difference belongs to the shorter
    // rest, while the relative one is given for both.
    s += fmt(
        "| Node | Engine, %g s (V) | Engine, %g s (V) | ngspice (V) | Difference, %g s (mV) | Relative, %g s (%%) | "
        "Relative, %g s (%%) |\n|---|---:|---:|---:|---:|---:|---:|\n",
        WARM_S, LONG_WARM_S, WARM_S, WARM_S, LONG_WARM_S);
    for (const NodeRow& n : v.nodes) {
        const bool big = std::fabs(n.spice) > 1;
        // The strings made by the inner fmt calls live until the whole statement ends, so their
        // c_str() pointers are still valid while the outer fmt reads them. Storing such a pointer
        // in a variable first would leave it dangling.
        s += fmt("| %s | %.6f | %.6f | %.6f | %.4f | %s | %s |\n", n.name.c_str(), n.engine, n.engineLong, n.spice,
                 1000 * (n.engine - n.spice), big ? fmt("%.4f", relative(n)).c_str() : "",
                 big ? fmt("%.4f", relative(n, &NodeRow::engineLong)).c_str() : "");
    }
    return s + "\n";
}

std::string responseTable(const Verification& v) {
    std::string s = "## Small-signal response\n\n";
    s += "Gain from the signal source to the speaker terminals (s8) at the idle operating point: the engine's AC "
         "analysis of its netlist (the editor's plot) and ngspice's .ac, 30 points a decade; every tenth below.\n\n";
    s += "| Frequency (Hz) | Engine (dB) | ngspice (dB) | Difference (dB) |\n|---:|---:|---:|---:|\n";
    // Starts at the first point: a sweep of 91 points gives rows 0, 10, up to 90, ten in all with
    // both ends shown.
    for (std::size_t k = 0; k < v.response.size(); k += ROW_EVERY) {
        const FreqRow& f = v.response[k];
        s += fmt("| %.0f | %.4f | %.4f | %+.5f |\n", f.hz, f.engine, f.spice, f.engine - f.spice);
    }
    return s + "\n![Response: engine and ngspice](response.png)\n\n";
}

std::string levelTables(const Verification& v) {
    std::string s = fmt("## %g Hz sine\n\n", v.signalHz);
    s += "The speaker voltage for each input level. Waveform difference: rms of engine − ngspice over the rms of "
         "ngspice's, in dB. The lowest output plate voltage shows how far the output stage is driven.\n\n";
    // This header is joined as plain text, and only the window length goes through fmt. Inside a
    // format string the % signs of the THD columns would have to be doubled.
    s += "| Input (mV peak) | H1, engine (V peak) | THD, engine (%) | THD, ngspice (%) | Waveform difference, whole "
         "run (dB) | last " +
         fmt("%g", v.windowS * 1000) +
         " ms (dB) | Lowest plate, engine (V) | Lowest plate, ngspice (V) "
         "|\n|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const LevelRun& r : v.levels)
        s += fmt("| %g | %.4g | %.3f | %.3f | %.1f | %.1f | %.1f | %.1f |\n", r.mv, r.hEngine[0], thd(r.hEngine),
                 thd(r.hSpice), differenceDb(r.engine.data(), r.spice.data(), r.engine.size()), windowDifference(v, r),
                 r.lowEngine, r.lowSpice);
    s += "\n![Waveforms: engine and ngspice, the last two periods](waveforms.png)\n\n";
    s += "### Harmonics\n\nPeak levels in dBV over the analysed window.\n\n";
    for (const LevelRun& r : v.levels) {
        s += fmt("%g mV:\n\n| | Engine (dBV) | ngspice (dBV) | Difference (dB) |\n|---|---:|---:|---:|\n", r.mv);
        // The engine's harmonic count drives the loop and indexes ngspice's list too, so both must
        // have the same length.
        for (std::size_t h = 0; h < r.hEngine.size(); ++h) {
            const double e = dB(r.hEngine[h]), sp = dB(r.hSpice[h]);
            s += fmt("| H%zu | %.2f | %.2f | %+.2f |\n", h + 1, e, sp, e - sp);
        }
        s += "\n";
    }
    return s + "![Harmonics: engine and ngspice](harmonics.png)\n";
}

void plots(const std::string& dir, const Verification& v) {
    Chart c;
    c.legend = {"engine (exact)", "ngspice"};
    c.xLabel = "Hz";
    c.yLabel = "dB";
    // The two empty series must exist before the loop appends to them by index. Series 0 is the
    // engine and 1 is ngspice, in the order of the legend.
    LinePanel resp{"Gain from the input to the speaker terminals", {{}, {}}, true};
    for (const FreqRow& f : v.response) {
        resp.series[0].x.push_back(f.hz);
        resp.series[0].y.push_back(f.engine);
        resp.series[1].x.push_back(f.hz);
        resp.series[1].y.push_back(f.spice);
    }
    drawLines(dir + "/response.png", c, {resp});

    // The same Chart serves all three images, so what is set here also holds for the harmonics
    // plot unless it is changed again.
    c.cols = v.levels.size() > 1 ? 2 : 1;
    c.xLabel = "ms";
    c.yLabel = "V";
    std::vector<LinePanel> waves;
    // At 192 kHz and 440 Hz two periods are 872.7 samples, rounded to 873.
    const std::size_t shown = std::size_t(std::lround(2 * v.rate / v.signalHz));  // two periods
    for (const LevelRun& r : v.levels) {
        LinePanel p{fmt("%g mV", r.mv), {{}, {}}, false};
        // Falls back to the whole run when it is shorter than two periods; the unsigned
        // subtraction would wrap otherwise.
        const std::size_t n = r.engine.size(), from = n > shown ? n - shown : 0;
        for (std::size_t k = from; k < n; ++k) {
            // Time counts from the start of the run, not from the first sample shown.
            const double ms = 1000 * double(k) / v.rate;
            p.series[0].x.push_back(ms);
            p.series[0].y.push_back(r.engine[k]);
            p.series[1].x.push_back(ms);
            p.series[1].y.push_back(r.spice[k]);
        }
        waves.push_back(std::move(p));
    }
    drawLines(dir + "/waveforms.png", c, waves);

    c.xLabel = "";
    c.yLabel = "dBV";
    std::vector<BarPanel> bars;
    std::vector<std::string> groups;
    for (int h = 1; h <= N_HARMONICS; ++h) groups.push_back(fmt("H%d", h));
    for (const LevelRun& r : v.levels) {
        // The last value lies 100 dB below ngspice's H1, 20 dB lower than the limit worstHarmonic
        // applies.
        BarPanel p{fmt("%g mV", r.mv), {{}, {}}, dB(r.hSpice[0]) - 100};
        for (std::size_t h = 0; h < r.hEngine.size(); ++h) {
            p.series[0].push_back(dB(r.hEngine[h]));
            p.series[1].push_back(dB(r.hSpice[h]));
        }
        bars.push_back(std::move(p));
    }
    drawBars(dir + "/harmonics.png", c, groups, bars);
}

}  // namespace

void writeReport(const std::string& dir, const Verification& v) {
    // The plots come first, so an exception while drawing leaves before report.md is written. The
    // report refers to the images by bare file name, so they must stay in the same folder.
    plots(dir, v);
    std::string s = "# The engine against ngspice\n\n";
    s += "Setting: `" + v.setting + "`\n\n";
    s += setup(v) + summary(v) + nodeTable(v) + responseTable(v) + levelTables(v);
    writeText(dir + "/report.md", s);
}

}  // namespace probe
