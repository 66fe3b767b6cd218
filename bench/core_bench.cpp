// The amp core: a full init, an apply after one pot change (reference and fast path), one sample of the whole
// amplifier at 96 kHz with a guitar-level input, and one small-signal response point.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "amp/core.h"

namespace {

constexpr double RATE = 96000;

// The whole amplifier with the default setting after one second at rest.
const zel::Core& settled() {
    static const zel::Core c = [] {
        zel::Core k;
        k.init(RATE, zel::Parts{}, zel::Setting{});
        const auto u = k.restInputs();
        std::vector<double> out(std::size_t(k.runner.sys.nOut));
        for (long n = 0; n < long(RATE); ++n) k.runner.step(u.data(), out.data());
        return k;
    }();
    return c;
}

void BM_CoreInit(benchmark::State& state) {
    for (auto _ : state) {
        zel::Core c;
        c.init(RATE, zel::Parts{}, zel::Setting{});
        benchmark::DoNotOptimize(c.runner.x.data());
    }
}
BENCHMARK(BM_CoreInit)->Unit(benchmark::kMillisecond);

// One pot moves per apply; the compiler's count of incremental updates is cleared each
// time so that every apply takes the incremental path. Arg 1: on the fast path, which
// carries the change into the running system in place.
void BM_CoreApplyPotIncremental(benchmark::State& state) {
    zel::Core c = settled();
    c.runner.fast = state.range(0) != 0;
    zel::Setting s = c.setting;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        s[zel::K_BASS] = up ? 0.6 : 0.5;
        c.compiler.updates = 0;
        c.apply(s);
        benchmark::DoNotOptimize(c.runner.sys.K.a.data());
    }
}
BENCHMARK(BM_CoreApplyPotIncremental)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same as a knob sweep sees it: every 17th apply is a full compilation.
void BM_CoreApplyPotSweep(benchmark::State& state) {
    zel::Core c = settled();
    c.runner.fast = state.range(0) != 0;
    zel::Setting s = c.setting;
    int k = 0;
    for (auto _ : state) {
        s[zel::K_BASS] = 0.3 + 0.001 * (k++ % 256);
        c.apply(s);
        benchmark::DoNotOptimize(c.runner.sys.K.a.data());
    }
}
BENCHMARK(BM_CoreApplyPotSweep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One oversampled sample of the whole amplifier: a 0.1 V sine at 220 Hz at the input.
void BM_CoreStepGuitar(benchmark::State& state) {
    zel::Core c = settled();
    std::array<double, 3> u = c.restInputs();
    std::vector<double> out(std::size_t(c.runner.sys.nOut));
    const double w = 2 * 3.141592653589793 * 220 / RATE;
    long n = 0;
    long iters = 0;
    for (auto _ : state) {
        u[0] = 0.1 * std::sin(w * double(n++ % 96000));
        c.runner.step(u.data(), out.data());
        iters += c.runner.iterCount;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["newtonIter"] = benchmark::Counter(double(iters) / double(state.iterations()));
}
BENCHMARK(BM_CoreStepGuitar)->Unit(benchmark::kMicrosecond);

void BM_CoreResponse(benchmark::State& state) {
    const zel::Core& c = settled();
    double f = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.response(f));
    }
}
BENCHMARK(BM_CoreResponse)->Unit(benchmark::kMicrosecond);

}  // namespace
