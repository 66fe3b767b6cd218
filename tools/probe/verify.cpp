// zel-probe verify: exports the amplifier at a setting as an ngspice deck, runs ngspice on it
// (idle operating point, small-signal response, a 440 Hz sine from rest at each input level)
// and the engine's circuit with the solver's reference arithmetic on the same inputs at the
// same time step, and writes the comparison (verify_report.cpp).
#include "tools/probe/verify.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "amp/core.h"
#include "amp/tube_models.h"
#include "tools/out_name.h"
#include "tools/probe/common.h"
#include "tools/probe/harmonics.h"
#include "tools/probe/ngspice.h"
#include "tools/probe/spice_deck.h"

namespace probe {

namespace {

constexpr double BASE_RATE = 48000;  // the circuit runs at this times --os
constexpr int DEFAULT_OS = 8;
constexpr double DEFAULT_LEVELS[] = {10, 50, 200, 1000};  // millivolts peak
constexpr double SIGNAL_HZ = 440;
// 30 ms from rest; the last 25 ms, 11 periods and a whole number of samples at every
// rate, are analysed.
constexpr double RUN_S = 0.030;
constexpr double WINDOW_S = 0.025;
// Added from each output plate to ground in ngspice's transients (see transientAnalysis).
constexpr double PLATE_C = 1e-14;

// Runs one step of the verification on a line of its own: what, then its time or "failed".
template <typename F>
void step(const std::string& what, F&& f) {
    std::printf("  %s ... ", what.c_str());
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    try {
        f();
    } catch (...) {
        std::printf("failed\n");
        throw;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    std::printf("%.1f s\n", took.count());
}

// The plate node of every output tube.
std::vector<std::string> platesOf(const zel::Core& c) {
    std::vector<std::string> name(std::size_t(c.net.count) + 1);
    for (const auto& [nm, k] : c.net.names) name[std::size_t(k)] = nm;
    std::vector<std::string> out;
    for (const dk::Dev& d : c.runner.devs)
        if (d.kind != zel::KIND_TRIODE) out.push_back(name[std::size_t(c.net.ports[std::size_t(d.port0 + 2)].a)]);
    return out;
}

// ngspice's transient deck lines for one level: the plate capacitors, the saved vectors and
// the analysis.
std::string transientAnalysis(const std::vector<std::string>& plates, double mv, double rate) {
    const std::string T = deckNumber(1 / rate);
    std::string a = "\n* ---- Analysis: " + deckNumber(SIGNAL_HZ) + " Hz at " + deckNumber(mv / 1000) +
                    " V peak from the operating point for " + deckNumber(RUN_S) +
                    " s, in time steps of at most the engine's.\n"
                    "* " +
                    deckNumber(PLATE_C) +
                    " F from each output plate to ground: without a capacitance there ngspice stops\n"
                    "* (\"timestep too small\") once both output pairs stop drawing current.\n";
    for (std::size_t k = 0; k < plates.size(); ++k) {
        a += "CPLATE";
        a += std::to_string(k);
        a.append(" ").append(plates[k]).append(" 0 ").append(deckNumber(PLATE_C)).append("\n");
    }
    a += ".save v(s8)";
    for (const std::string& p : plates) a.append(" v(").append(p).append(")");
    a += "\n.tran " + T + " " + deckNumber(RUN_S) + " 0 " + T + "\n";
    return a;
}

// The plot called name in the raw file dir/file.
RawPlot plotNamed(const std::string& dir, const std::string& file, const std::string& name) {
    std::string path = dir;
    path.append("/").append(file);
    for (RawPlot& p : readRaw(path))
        if (p.name.find(name) != std::string::npos) return std::move(p);
    throw Error("'" + path + "' holds no " + name);
}

struct Run {
    Verification v;
    std::string dir, program;
    DeckInfo info;
    zel::Core warm;  // the engine after WARM_S at rest, the plug-in's warm-up
    zel::Core core;  // after LONG_WARM_S: its response is taken and its transients start here
    std::vector<std::string> plates;
    std::array<double, 3> rest{};

    void deck(const std::string& base, const std::string& signal, const std::string& analysis) {
        DeckInfo d = info;
        d.signal = signal;
        d.analysis = analysis;
        writeText(dir + "/" + base + ".cir", spiceDeck(core, {rest.begin(), rest.end()}, d));
    }

    void settle(const zel::Setting& s) {
        zel::Core first;  // finds the output plates, which the settled core then reads as outputs
        first.init(v.rate, zel::Parts{}, s);
        plates = platesOf(first);
        core.taps = &plates;
        core.init(v.rate, zel::Parts{}, s);
        core.runner.fast = false;
        if (!core.runner.sys.ready) throw Error("the amplifier circuit did not compile");
        rest = core.restInputs();
        probe::run(core, rest.data(), std::lround(WARM_S * v.rate));
        warm = core;
        probe::run(core, rest.data(), std::lround((LONG_WARM_S - WARM_S) * v.rate));
    }

    void operatingPoint() {
        deck("op", "AC 1", "\n* ---- Analysis: the operating point.\n.op\n");
        runNgspice(program, dir, "op");
        const RawPlot op = plotNamed(dir, "op.raw", "Operating Point");
        const std::vector<double> e = zel::nodeVoltages(warm, rest.data());
        const std::vector<double> el = zel::nodeVoltages(core, rest.data());
        if (e.empty() || el.empty()) throw Error("the amplifier circuit did not compile");
        for (const auto& [name, node] : core.net.names)
            v.nodes.push_back(
                {name, e[std::size_t(node)], el[std::size_t(node)], op.real("v(" + spiceName(name) + ")").at(0)});
    }

    void response() {
        deck("ac", "AC 1", "\n* ---- Analysis: the small-signal response, 30 points a decade.\n.ac dec 30 20 20000\n");
        runNgspice(program, dir, "ac");
        const RawPlot ac = plotNamed(dir, "ac.raw", "AC Analysis");
        const std::vector<double>& f = ac.real("frequency");
        const std::vector<double>& re = ac.real("v(s8)");
        const std::vector<double>& im = ac.imag("v(s8)");
        for (std::size_t k = 0; k < f.size() && k < re.size() && k < im.size(); ++k)
            v.response.push_back({f[k], dB(std::abs(core.response(f[k]))), dB(std::hypot(re[k], im[k]))});
    }

    void transientSpice(LevelRun& r, const std::string& base) {
        deck(base, "SIN(0 " + deckNumber(r.mv / 1000) + " " + deckNumber(SIGNAL_HZ) + ")",
             transientAnalysis(plates, r.mv, v.rate));
        runNgspice(program, dir, base);
        const RawPlot tr = plotNamed(dir, base + ".raw", "Transient");
        const std::vector<double>& t = tr.real("time");
        if (t.empty() || t.back() < RUN_S * (1 - 1e-9))
            throw Error("ngspice's transient in " + base + ".raw ended early");
        r.spice = onGrid(t, tr.real("v(s8)"), v.rate, std::size_t(std::lround(RUN_S * v.rate)) + 1);
        r.lowSpice = 1e300;
        for (const std::string& p : plates)
            for (double x : tr.real("v(" + spiceName(p) + ")")) r.lowSpice = std::min(r.lowSpice, x);
    }

    // The engine on the same input; its speaker voltage also goes to BASE-engine.txt
    // ("time volts" lines).
    void transientEngine(LevelRun& r, const std::string& base) {
        zel::Core c = core;
        std::vector<double> out(std::size_t(c.runner.sys.nOut));
        const std::size_t first = out.size() - plates.size();  // the plate outputs come last
        std::array<double, 3> u = rest;
        const long n = std::lround(RUN_S * v.rate) + 1;  // t = 0 to RUN_S, as ngspice writes it
        r.engine.clear();
        r.lowEngine = 1e300;
        for (long k = 0; k < n; ++k) {
            u[0] = r.mv / 1000 * std::sin(2 * std::numbers::pi * SIGNAL_HZ * double(k) / v.rate);
            c.runner.step(u.data(), out.data());
            r.engine.push_back(out[0]);
            for (std::size_t j = first; j < out.size(); ++j) r.lowEngine = std::min(r.lowEngine, out[j]);
        }
        std::string text;
        char line[64];
        for (std::size_t k = 0; k < r.engine.size(); ++k) {
            std::snprintf(line, sizeof line, "%.9g %.17g\n", double(k) / v.rate, r.engine[k]);
            text += line;
        }
        writeText(dir + "/" + base + "-engine.txt", text);
    }

    void harmonicsOf(LevelRun& r) {
        const std::size_t n = std::min(r.engine.size(), r.spice.size());
        const std::size_t w = std::size_t(std::lround(WINDOW_S * v.rate));
        if (n < w) throw Error("ngspice's transient ended early (see its log in " + dir + ")");
        r.engine.resize(n);
        r.spice.resize(n);
        r.hEngine = harmonics(r.engine.data() + n - w, w, v.rate, SIGNAL_HZ, N_HARMONICS);
        r.hSpice = harmonics(r.spice.data() + n - w, w, v.rate, SIGNAL_HZ, N_HARMONICS);
    }
};

}  // namespace

int verify(const Args& args) {
    const auto [opts, files] = splitArgs(args);
    const Options o = parseOptions(opts, {"--set", "--param", "--os", "--level"});
    if (files.size() != 1) throw Error("verify needs one output folder (zel-probe verify [OPTIONS] OUTDIR)");
    if (std::string why = ztool::dashName(files[0]); !why.empty()) throw Error(why);
    Run job;
    job.program = findNgspice();
    job.dir = files[0];
    std::error_code ec;
    std::filesystem::create_directories(job.dir, ec);
    if (ec || !std::filesystem::is_directory(job.dir))
        throw Error("cannot make the folder '" + job.dir + "': " + (ec ? ec.message() : "a file has that name"));

    Verification& v = job.v;
    v.setting = settingText(o.setting);
    v.os = o.os ? o.os : DEFAULT_OS;
    v.rate = BASE_RATE * v.os;
    v.signalHz = SIGNAL_HZ;
    v.runS = RUN_S;
    v.windowS = WINDOW_S;
    v.plateC = PLATE_C;
    job.info.setting = v.setting;
    job.info.circuit = "the whole amplifier";
    job.info.output = "s8 (the speaker terminals)";

    std::printf("zel-probe verify: %s\n", v.setting.c_str());
    const std::string rate = fmt("%g kHz (48 kHz x %d)", v.rate / 1000, v.os);
    step(fmt("engine: %g s and %g s at rest at %s, reference arithmetic", WARM_S, LONG_WARM_S, rate.c_str()),
         [&] { job.settle(o.setting); });
    step("ngspice: operating point (op.cir)", [&] { job.operatingPoint(); });
    step("ngspice: response 20 Hz to 20 kHz (ac.cir)", [&] { job.response(); });
    for (double mv :
         o.levels.empty() ? std::vector<double>(std::begin(DEFAULT_LEVELS), std::end(DEFAULT_LEVELS)) : o.levels) {
        LevelRun& r = v.levels.emplace_back();
        r.mv = mv;
        const std::string base = fmt("tran-%gmV", mv);
        step(fmt("ngspice: %g Hz at %g mV for %g ms (%s.cir)", SIGNAL_HZ, mv, RUN_S * 1000, base.c_str()),
             [&] { job.transientSpice(r, base); });
        step(fmt("engine: %g Hz at %g mV (%s-engine.txt)", SIGNAL_HZ, mv, base.c_str()), [&] {
            job.transientEngine(r, base);
            job.harmonicsOf(r);
        });
    }
    step("report: " + job.dir + "/report.md", [&] { writeReport(job.dir, v); });
    return 0;
}

}  // namespace probe
