// The whole plug-in through our host at 48 kHz with blocks of 256: share of one core per
// instance (time in process calls per second of audio), mono and stereo-linked, at 1x, 2x
// and 4x. Stereo-linked means identical channels, which run one engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tools/host/zelhost.h"

namespace {

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 256;

zh::Module& module() {
    static zh::Module* m = [] {
        auto* mod = new zh::Module;  // kept open: the engine cache lives in the module
        mod->open(ZEL_MODULE_PATH);
        return mod;
    }();
    return *m;
}

// Plucked tones, one every 0.25 s, decaying, at changing levels.
float guitar(uint64_t i) {
    const double notes[4] = {82.41, 110.0, 196.0, 146.83};
    const double levels[4] = {1.0, 0.4, 0.7, 0.2};
    const uint64_t len = static_cast<uint64_t>(0.25 * RATE);
    const int n = static_cast<int>((i / len) % 4);
    const double t = static_cast<double>(i % len) / RATE;
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * notes[n] * h * t) / h * std::exp(-t * (3.0 + 2.0 * h));
    return static_cast<float>(0.5 * levels[n] * v);
}

void BM_Plugin(benchmark::State& state) {
    const int factorIndex = static_cast<int>(state.range(0));  // 0: 1x, 1: 2x, 2: 4x
    const uint32_t channels = static_cast<uint32_t>(state.range(1));
    zh::Host host;
    zh::Instance inst;
    if (!module().isOpen() || !inst.create(module(), host)) {
        state.SkipWithError("cannot load the module");
        return;
    }
    zh::InputEvents ev;
    ev.addParam(12, factorIndex);
    inst.params()->flush(inst.plugin, ev.list(), nullptr);
    inst.activate(RATE, 1, BLOCK);
    inst.startProcessing();
    zh::Buffers buf(channels, channels, BLOCK);
    uint64_t pos = 0;
    auto fill = [&] {
        for (uint32_t i = 0; i < BLOCK; ++i) {
            const float v = guitar(pos + i);
            for (uint32_t c = 0; c < channels; ++c) buf.in32(c)[i] = v;
        }
        pos += BLOCK;
    };
    for (int k = 0; k < 20; ++k) {  // past the reset
        fill();
        inst.process(buf.process(BLOCK, nullptr, nullptr));
    }
    double busy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        inst.process(buf.process(BLOCK, nullptr, nullptr));
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Seconds in process calls per second of audio, as a percentage of one core.
    const double audio = static_cast<double>(state.iterations()) * BLOCK / RATE;
    state.counters["core_pct"] = audio > 0 ? 100.0 * busy / audio : 0.0;
    state.counters["us_per_sample"] = audio > 0 ? 1e6 * busy / (audio * RATE) : 0.0;
    state.SetLabel(std::string(factorIndex == 0 ? "1x" : factorIndex == 1 ? "2x" : "4x") +
                   (channels == 1 ? " mono" : " stereo-linked"));
}

}  // namespace

BENCHMARK(BM_Plugin)->ArgsProduct({{0, 1, 2}, {1, 2}})->Unit(benchmark::kMicrosecond)->UseRealTime();
