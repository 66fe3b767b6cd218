// The amp engine at 48 kHz, one channel: processing cost per host sample at every
// oversampling factor on a guitar-like signal (at the default setting and at a high-gain
// one), the build time per factor, the cost of copying a settled engine and its memory.
// Real time at 48 kHz is 20.8 us per sample.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "amp/amp.h"

namespace {

constexpr double RATE = 48000;
constexpr double PI = 3.141592653589793;

zel::Setting settingFor(bool highGain) {
    zel::Setting s;  // defaults: overdrive channel, gain 0.5, master 0.3
    if (highGain) {
        s.switches.overdrive = true;
        s[zel::K_PREAMP_OVERDRIVE] = 1.0;
        s[zel::K_MASTER_OVERDRIVE] = 0.6;
    }
    return s;
}

// Settled engines, built once per factor and setting.
const zel::Amp& settled(int os, bool highGain) {
    static std::map<std::pair<int, bool>, std::unique_ptr<zel::Amp>> cache;
    auto& slot = cache[{os, highGain}];
    if (!slot) {
        slot = std::make_unique<zel::Amp>();
        slot->init(RATE, os, zel::Parts{}, settingFor(highGain), nullptr);
    }
    return *slot;
}

// 0.6 s of plucked strings: six notes of 0.1 s at several levels (full scale = 100 mV at
// the jack), each a decaying sum of harmonics with the upper ones dying faster.
const std::vector<float>& guitar() {
    static const std::vector<float> sig = [] {
        const double notes[6] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
        const double levels[6] = {1.0, 0.5, 0.2, 1.0, 0.1, 0.3};
        const int len = int(0.1 * RATE);
        std::vector<float> x(std::size_t(6 * len), 0.0f);
        for (int n = 0; n < 6; ++n)
            for (int i = 0; i < len; ++i) {
                const double t = i / RATE;
                double v = 0;
                for (int h = 1; h <= 12; ++h)
                    v += std::sin(2 * PI * notes[n] * h * t) / h * std::exp(-t * (4.0 + 3.0 * h));
                x[std::size_t(n * len + i)] = float(0.55 * levels[n] * v);
            }
        return x;
    }();
    return sig;
}

void BM_EngineProcess(benchmark::State& state) {
    const int os = int(state.range(0));
    const bool highGain = state.range(1) != 0;
    zel::Amp amp = settled(os, highGain);
    const std::vector<float>& sig = guitar();
    std::vector<float> buf(sig.size());
    for (auto _ : state) {
        buf = sig;
        for (std::size_t at = 0; at < buf.size(); at += 256)
            amp.process(buf.data() + at, int32_t(std::min<std::size_t>(256, buf.size() - at)));
        benchmark::DoNotOptimize(buf.data());
    }
    // Printed as seconds per host sample ("u" = microseconds).
    state.counters["per_sample"] = benchmark::Counter(double(sig.size()) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineProcess)
    ->ArgsProduct({{1, 2, 4, 8, 16}, {0, 1}})
    ->ArgNames({"os", "highGain"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_EngineInit(benchmark::State& state) {
    const int os = int(state.range(0));
    for (auto _ : state) {
        zel::Amp amp;
        amp.init(RATE, os, zel::Parts{}, zel::Setting{}, nullptr);
        benchmark::DoNotOptimize(amp.ready);
    }
}
BENCHMARK(BM_EngineInit)
    ->DenseRange(1, 2, 1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->ArgName("os")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A new engine from a settled one (the prototype cache hands out such copies).
void BM_EngineCopyConstruct(benchmark::State& state) {
    const zel::Amp& proto = settled(int(state.range(0)), false);
    for (auto _ : state) {
        auto copy = std::make_unique<zel::Amp>(proto);
        benchmark::DoNotOptimize(copy.get());
    }
    // Heap bytes held by one engine (the copy's allocations, the record included).
    const std::size_t before = mallinfo2().uordblks;
    auto copy = std::make_unique<zel::Amp>(proto);
    state.counters["bytes"] = double(mallinfo2().uordblks - before);
}
BENCHMARK(BM_EngineCopyConstruct)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("os")->Unit(benchmark::kMicrosecond);

// Assignment over a running engine of the same factor (the audio thread's reset).
void BM_EngineCopyAssign(benchmark::State& state) {
    const zel::Amp& proto = settled(int(state.range(0)), false);
    zel::Amp running = proto;
    for (auto _ : state) {
        running = proto;
        benchmark::DoNotOptimize(running.fs);
    }
}
BENCHMARK(BM_EngineCopyAssign)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("os")->Unit(benchmark::kMicrosecond);

}  // namespace
