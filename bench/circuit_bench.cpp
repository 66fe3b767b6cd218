// Circuit engine kernels: inversion of a nodal matrix, the LU pair and the dense
// solve at Newton-group sizes, and full against incremental compilation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "circuit/compiler.h"
#include "circuit/dense.h"

namespace {

// Random connected circuit of 75 nodes with 47 capacitors, a coupled group of three
// windings (50 states in all) and 26 ports, of about the size of the amplifier.
dk::Net benchNet() {
    std::mt19937_64 rng(75);
    std::uniform_real_distribution<double> dec(2.0, 6.0);
    auto node = [](int k) { return k == 0 ? std::string("0") : std::to_string(k).insert(0, 1, 'n'); };
    const int N = 75;
    dk::Net net;
    net.src(node(1), 1.0, 0);
    for (int k = 2; k <= N; ++k) {
        std::uniform_int_distribution<int> prev(0, k - 1);
        net.r(node(k), node(prev(rng)), std::pow(10.0, dec(rng)));
    }
    std::uniform_int_distribution<int> any(0, N);
    for (int k = 0; k < 40; ++k) net.r(node(any(rng)), node(any(rng)), std::pow(10.0, dec(rng)));
    for (int k = 0; k < 47; ++k) net.c(node(any(rng)), node(any(rng)), std::pow(10.0, -dec(rng) - 4.0));
    net.coupled({{node(10), node(0)}, {node(20), node(30)}, {node(40), node(0)}},
                dk::Mat(3, 3, {10.0, 2.9, 0.5, 2.9, 1.0, 0.1, 0.5, 0.1, 0.2}));
    for (int k = 0; k < 26; ++k) net.ports.push_back({net.n(node(2 + (k * 29) % (N - 1))), net.n(node((k * 11) % N))});
    net.out(node(50), node(0));
    return net;
}

std::vector<double> randomSystem(int n) {
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(std::size_t(n) * n);
    for (double& x : a) x = u(rng);
    for (int k = 0; k < n; ++k) a[std::size_t(k) * n + k] += 2.0;
    return a;
}

void BM_InvertNodal75(benchmark::State& state) {
    dk::Net net = benchNet();
    dk::Sys sys;
    dk::Branches br;
    dk::Mat G;
    dk::compileHead(net, 48000.0, sys, br, G);
    dk::Mat m;  // kept across iterations so that the heap does not shrink and grow each time
    for (auto _ : state) {
        m = G;  // the copy costs about 1 % of the inversion
        benchmark::DoNotOptimize(dk::invert(m));
        benchmark::DoNotOptimize(m.a.data());
    }
}
BENCHMARK(BM_InvertNodal75);

void BM_LuPair(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<double> A = randomSystem(n);
    std::vector<double> lu(A.size()), b(n);
    std::vector<int32_t> piv(n);
    for (auto _ : state) {
        lu = A;
        for (int k = 0; k < n; ++k) b[k] = 1.0 + k;
        benchmark::DoNotOptimize(dk::luAny(n, lu.data(), piv.data()));
        dk::lusAny(n, lu.data(), piv.data(), b.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_LuPair)->Arg(8)->Arg(16)->Arg(26);

void BM_SolveDense(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<double> A = randomSystem(n);
    std::vector<double> w(A.size()), b(n);
    for (auto _ : state) {
        w = A;
        for (int k = 0; k < n; ++k) b[k] = 1.0 + k;
        benchmark::DoNotOptimize(dk::solveDense(n, w.data(), b.data()));
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_SolveDense)->Arg(8)->Arg(16)->Arg(26);

void BM_CompileFull(benchmark::State& state) {
    const dk::Net net = benchNet();
    dk::Compiler comp;
    dk::Sys s;  // the previous result stays alive, as in an owner that replaces its system
    for (auto _ : state) {
        comp.valid = false;
        s = comp.compile(net, 48000.0);
        benchmark::DoNotOptimize(s.ready);
    }
}
BENCHMARK(BM_CompileFull);

void BM_CompileOneResistor(benchmark::State& state) {
    dk::Net net = benchNet();
    dk::Compiler comp;
    comp.compile(net, 48000.0);
    const double r0 = net.rs[30].v;
    bool flip = false;
    dk::Sys s;
    for (auto _ : state) {
        flip = !flip;
        net.rs[30].v = flip ? 1.5 * r0 : r0;
        comp.updates = 0;  // stay on the incremental path
        s = comp.compile(net, 48000.0);
        benchmark::DoNotOptimize(s.ready);
    }
}
BENCHMARK(BM_CompileOneResistor);

}  // namespace
