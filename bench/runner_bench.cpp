// Runner::step on a synthetic 13-stage triode amplifier (about 70 nodes, 50 states,
// 26 ports in two solver groups) driven by a sine, and the AC response per frequency
// of the same kind of circuit at 75 nodes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "circuit/ac.h"
#include "circuit/compiler.h"
#include "circuit/runner.h"

namespace {

constexpr double FS = 96000.0;
constexpr int STAGES = 13;

// Smooth triode: ports (grid-cathode, plate-cathode).
//   plate current Ip = G s^1.5, s = softplus(vpk / mu + vgk) (sharpness 5 / V)
//   grid current  Ig = Gg q^1.5, q = softplus(vgk)            (sharpness 10 / V)
void triode(const dk::Dev& d, const double* v, double* i, double* J) {
    constexpr double MU = 100.0, G = 1.73e-6, GG = 2e-4, KP = 5.0, KG = 10.0;
    auto softplus = [](double x, double k, double& slope) {
        const double t = k * x;
        if (t > 30.0) {
            slope = 1.0;
            return x;
        }
        const double e = std::exp(t);
        slope = e / (1.0 + e);
        return std::log1p(e) / k;
    };
    double sp, sg;
    const double s = softplus(v[1] / MU + v[0], KP, sp);
    const double q = softplus(v[0], KG, sg);
    const double rs = std::sqrt(s), rq = std::sqrt(q);
    i[0] = d.mult * GG * q * rq;
    i[1] = d.mult * G * s * rs;
    const double dIp = d.mult * G * 1.5 * rs * sp;  // d Ip / d (vpk / mu + vgk)
    J[0] = d.mult * GG * 1.5 * rq * sg;
    J[1] = 0.0;
    J[2] = dIp;
    J[3] = dIp / MU;
}

std::string nm(const char* base, int k) {
    std::string s = base;
    s += std::to_string(k);
    return s;
}

struct Amp {
    dk::Net net;
    std::vector<dk::Dev> devs;
    std::vector<int32_t> groups;
};

// Input 0: the signal at the first grid (1 kohm source). Input 1: 300 V supply.
// Per stage: decoupled supply, plate resistor, bypassed cathode, coupling capacitor,
// grid leak and grid stopper, and on most stages a grid-plate capacitance. The last
// plate drives an RC tail of `tail` nodes. Stages 0-5 form group 0, 6-12 group 1.
Amp buildAmp(int tail) {
    Amp a;
    dk::Net& n = a.net;
    n.src("bp", 100.0, 1);
    for (int s = 0; s < STAGES; ++s) {
        const std::string bs = nm("bs", s), p = nm("p", s), k = nm("k", s), g = nm("g", s), gi = nm("gi", s);
        n.r("bp", bs, 4700.0);
        n.c(bs, "0", 4.7e-6);
        n.r(bs, p, 100e3);
        n.r(k, "0", 1500.0);
        n.c(k, "0", 10e-6);
        if (s == 0)
            n.src(gi, 1000.0, 0);
        else
            n.c(nm("p", s - 1), gi, 22e-9);
        n.r(gi, "0", 1e6);
        n.r(gi, g, 68e3);
        if (s < 9) n.c(g, p, 2e-12);
        const int32_t port0 = int32_t(n.ports.size());
        n.ports.push_back({n.n(g), n.n(k)});
        n.ports.push_back({n.n(p), n.n(k)});
        a.devs.push_back(dk::Dev{0, port0, 2, 1.0});
        a.groups.push_back(s < 6 ? 0 : 1);
    }
    n.c(nm("p", STAGES - 1), "o", 22e-9);
    n.r("o", "0", 100e3);
    std::string prev = "o";
    for (int t = 1; t <= tail; ++t) {
        const std::string cur = nm("t", t);
        n.r(prev, cur, 47e3);
        if (t <= 2) n.c(cur, "0", 4.7e-9);
        prev = cur;
    }
    n.r(prev, "0", 1e6);
    n.out(prev, "0");
    return a;
}

// A runner with the amp core's solver settings, settled with silence.
dk::Runner settledRunner(const Amp& a) {
    dk::Runner r;
    r.devs = a.devs;
    r.groupOf = a.groups;
    r.devFn = &triode;
    r.reuseBig = true;
    r.dampFirst = true;
    r.reuseRatio = 0.1;
    dk::Compiler c;
    r.set(c.compile(a.net, FS));
    const double in[2] = {0.0, 300.0};
    double out;
    for (int n = 0; n < int(FS); ++n) r.step(in, &out);
    return r;
}

void BM_RunnerStep(benchmark::State& state) {
    const Amp a = buildAmp(3);
    dk::Runner r = settledRunner(a);
    state.counters["nodes"] = r.sys.nN;
    state.counters["states"] = r.sys.nS;
    state.counters["ports"] = r.sys.nP;
    const double amp = 0.05 * double(state.range(0));
    long n = 0, iters = 0;
    double in[2] = {0.0, 300.0}, out = 0.0;
    for (auto _ : state) {
        in[0] = amp * std::sin(2.0 * M_PI * 440.0 * double(n) / FS);
        r.step(in, &out);
        benchmark::DoNotOptimize(out);
        iters += r.iterCount;
        ++n;
    }
    state.counters["iter/step"] = double(iters) / double(n);
}
// Input amplitude 0.05, 0.5 and 2 V: mild, driven and hard clipping.
BENCHMARK(BM_RunnerStep)->Arg(1)->Arg(10)->Arg(40);

void BM_AcResponse(benchmark::State& state) {
    const Amp a = buildAmp(8);
    const dk::Runner r = settledRunner(a);
    // Device Jacobians at the operating point, one group per device.
    std::vector<std::vector<double>> jac;
    std::vector<std::pair<int32_t, int32_t>> groups;
    for (const dk::Dev& d : a.devs) {
        double i[4], J[16];
        triode(d, r.p.data() + d.port0, i, J);
        jac.emplace_back(J, J + 4);
        groups.emplace_back(d.port0, d.nPorts);
    }
    state.counters["nodes"] = a.net.count;
    const int32_t out = a.net.names.at("t8");
    double f = 20.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dk::acResponse(a.net, jac, groups, f, 0, out, 0));
        f = f < 20000.0 ? f * 1.0593 : 20.0;
    }
}
BENCHMARK(BM_AcResponse);

}  // namespace
