#include "amp/core.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "amp/tube_models.h"
#include "circuit/ac.h"
#include "circuit/dense.h"

namespace zel {

namespace {

constexpr double TWO_PI = 6.283185307179586;
// Highest circuit rate whose fast path starts each sample from the last solution.
constexpr double TANGENT_MAX_RATE = 100000;

}  // namespace

void Core::init(double rate, const Parts& p, const Setting& s) {
    fs = rate;
    parts = p;

    // A fresh solver, tuned for the amplifier: big groups keep their LU factorisation
    // while Newton converges fast, and the first fallback phase is damped.
    runner = dk::Runner{};
    runner.reuseBig = true;
    runner.dampFirst = true;
    runner.reuseRatio = 0.1;
    // The fast path's Newton tolerances follow the sample: in the first sweep a group stops
    // at 3e-4 times its residual on entry (how far the input moved it), but at no less than
    // the reference's 10 uV and no more than the 1 mV of later sweeps (the reference: 0.1 mV).
    // A loud sample spares an iteration; a quiet one, and the rest point (where a sample is
    // not iterated at all), keep the reference's tolerance. Against a fixed 30 uV: 9 %
    // fewer device evaluations at 2x, the rest point 2.7e-6 from the reference's instead of
    // 4.9e-6, and the demo settings' waveforms closer to the reference's.
    runner.fastSolve.tolFirstScale = 1;
    runner.fastSolve.tolLaterScale = 10;
    runner.fastSolve.tolRel = 3e-4;
    // Samples of 10 us or longer start from the last solution (the tangent start): there
    // the linear extrapolation of the port voltages lands far from a loud sample's
    // solution. At 48 kHz times 1 or 2 (and the power stage of the split circuit at 4x)
    // it spares 9 to 24 % of the device evaluations, and at 2x with every knob at 10 it
    // halves the samples that do not converge. At 192 kHz the extrapolation is the better
    // start: the tangent start cost 6 to 9 % more time there.
    runner.fastSolve.tangent = rate <= TANGENT_MAX_RATE;

    rebuild(s);

    std::vector<double> v(std::size_t(net.count) + 1, 0.0);
    for (const IdleV& e : IDLE) {
        const auto it = net.names.find(e.node);
        if (it != net.names.end()) v[std::size_t(it->second)] = e.v;
    }
    placeAt(v);
}

void Core::apply(const Setting& s) {
    if (net.count == 0 || !(shape == shapeNow())) {
        rebuild(s);
        return;
    }
    setting = s;
    for (const Control& c : built.controls) {
        const double v = c.value(s);
        if (c.cap)
            net.cs[std::size_t(c.index)].v = v;
        else
            net.rs[std::size_t(c.index)].v = dk::Net::floorOhms(v);
    }
    // The fast path takes a change of resistor values alone into the running system in
    // place, in about half the time of compiling it (a knob that moves recompiles every
    // 64 samples). The capacitors, and so the states, are unchanged then.
    if (runner.fast && compiler.carry(net, fs, runner.sys)) {
        runner.retune();
        return;
    }
    recompile();
}

void Core::rebuild(const Setting& s) {
    setting = s;
    // The netlist, device records and group labels move on to where they are used;
    // built keeps its stage indices and the setting's controls.
    built = build(parts, s, taps, mode, withPiGrid);
    net = std::move(built.net);
    shape = shapeNow();

    runner.devs = std::move(built.devs);
    runner.groupOf = std::move(built.groups);
    runner.devFn = &devFn;
    runner.fastSolve.devFn = &devFnFast;
    runner.fastSolve.devBatch = &devBatchFast;
    recompile();
    // apply() compiles into work.sys and saves the capacitor conductances in work.oldG:
    // storage of the running system's sizes.
    work.sys = runner.sys;
    work.oldG = runner.sys.capG;
}

void Core::recompile() {
    // Compiled into the storage of the system before last, which the runner then takes
    // over while handing back the one it ran.
    std::vector<double>& oldG = work.oldG;
    oldG.assign(runner.sys.capG.begin(), runner.sys.capG.end());
    compiler.compile(net, fs, work.sys);
    runner.set(std::move(work.sys));

    // The state of a capacitor is its companion conductance times its voltage (with
    // a minus sign), so scaling it with the conductance keeps the voltage when the
    // capacitance changes (bassMod) instead of letting it jump.
    const std::vector<double>& newG = runner.sys.capG;
    if (newG.size() == oldG.size() && runner.x.size() >= newG.size()) {
        for (std::size_t k = 0; k < newG.size(); ++k)
            if (newG[k] != oldG[k] && oldG[k] > 0.0) runner.x[k] *= newG[k] / oldG[k];
    }
}

void Core::placeAt(const std::vector<double>& v) {
    auto V = [&](int32_t node) { return v[std::size_t(node)]; };
    const std::vector<double>& capG = runner.sys.capG;
    for (std::size_t k = 0; k < net.cs.size() && k < capG.size() && k < runner.x.size(); ++k) {
        const dk::Net::R2& c = net.cs[k];
        runner.x[k] = -capG[k] * (V(c.a) - V(c.b));
    }
    for (std::size_t j = 0; j < net.ports.size() && j < runner.p.size(); ++j) {
        const dk::Net::Port& q = net.ports[j];
        runner.p[j] = V(q.a) - V(q.b);
    }
    runner.pPrev = runner.p;
}

std::complex<double> Core::response(double f) const {
    // Each tube linearised by its Jacobian block at the present port voltages.
    std::vector<std::vector<double>> jac;
    std::vector<std::pair<int32_t, int32_t>> groups;
    jac.reserve(runner.devs.size());
    groups.reserve(runner.devs.size());
    for (const dk::Dev& d : runner.devs) {
        const int32_t P = d.nPorts;
        std::vector<double> blk(std::size_t(P) * std::size_t(P));
        for (int32_t r = 0; r < P; ++r)
            for (int32_t c = 0; c < P; ++c)
                blk[std::size_t(r * P + c)] = runner.jrow[std::size_t(dk::JROW * (d.port0 + r) + c)];
        jac.push_back(std::move(blk));
        groups.emplace_back(d.port0, P);
    }

    const char* outName = mode == MODE_PREAMP ? (plotAtSend ? "send" : "ga") : "s8";
    const int32_t node = net.names.at(outName);

    std::complex<double> h = dk::acResponse(net, jac, groups, f, 0, node, 0);
    if (mode == MODE_PREAMP) h *= responseGain;
    if (speakerOn) h *= speaker.response(std::polar(1.0, -TWO_PI * f / speaker.fs));
    return h;
}

std::vector<double> nodeVoltages(const Core& c, const double* u) {
    // The same circuit with one output per node.
    dk::Net probe = c.net;
    probe.outs.clear();
    for (int32_t k = 1; k <= probe.count; ++k) probe.outs.push_back({k, 0});

    dk::Sys sys;
    dk::Branches branches;
    dk::Mat G;
    if (!dk::compileHead(probe, c.fs, sys, branches, G) || !dk::invert(G)) return {};
    dk::compileTail(probe, sys, branches, G);

    const dk::Runner& r = c.runner;
    std::vector<double> v(std::size_t(probe.count) + 1, 0.0);
    for (int32_t o = 0; o < sys.nOut; ++o) {
        double y = 0.0;
        for (int32_t m = 0; m < sys.nS && std::size_t(m) < r.x.size(); ++m) y += sys.Ys(o, m) * r.x[std::size_t(m)];
        for (int32_t k = 0; k < sys.nIn; ++k) y += sys.Yu(o, k) * u[k];
        for (int32_t j = 0; j < sys.nP && std::size_t(j) < r.i.size(); ++j) y += sys.Yi(o, j) * r.i[std::size_t(j)];
        v[std::size_t(o) + 1] = y;
    }
    return v;
}

double nodeV(const Core& c, const std::vector<double>& v, const std::string& name) {
    return v.at(std::size_t(c.net.names.at(name)));
}

}  // namespace zel
