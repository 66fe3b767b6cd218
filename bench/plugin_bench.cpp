// The whole plug-in through our host at 48 kHz with blocks of 256, fed with the demo's
// guitar phrase (fluidsynth's rendering, or the plucked strings where fluidsynth is
// missing): processing time per second of audio as a share of one core, at the defaults
// and at the demo's high-gain setting, at 1x, 2x and 4x, mono and stereo with different
// channels (which runs two engines). The time counted is the CPU time of the thread that
// calls process, so other work on the machine does not inflate it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/param_ids.h"
#include "tools/host/zelhost.h"
#include "tools/riff/phrase.h"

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

const riff::Phrase& phrase() {
    static const riff::Phrase ph = [] {
        riff::Phrase p = riff::demoPhrase(ZEL_RIFF_PATH, int(RATE));
        std::fprintf(stderr, "BM_Plugin input: %s, %.2f s\n",
                     p.fluidsynth ? "fluidsynth's rendering of the demo phrase" : "plucked strings (no fluidsynth)",
                     double(p.samples.size()) / RATE);
        return p;
    }();
    return ph;
}

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Row {
    const char* name;
    std::vector<std::pair<clap_id, double>> params;
};

const Row ROWS[] = {
    {"defaults", {}},
    {"high-gain", {{Channel, 1.0}, {PreampOverdrive, 10.0}, {MasterOverdrive, 6.0}}},
};

// One iteration plays the whole phrase once. Stereo: the right channel is the phrase
// a quarter of a second later, so the two engines never link.
void BM_Plugin(benchmark::State& state) {
    const Row& row = ROWS[state.range(0)];
    const int factorIndex = int(state.range(1));  // 0: 1x, 1: 2x, 2: 4x
    const uint32_t channels = uint32_t(state.range(2));
    const std::vector<float>& sig = phrase().samples;
    zh::Host host;
    zh::Instance inst;
    if (sig.empty() || !module().isOpen() || !inst.create(module(), host)) {
        state.SkipWithError("cannot load the module or make the phrase");
        return;
    }
    zh::InputEvents ev;
    ev.addParam(Oversampling, factorIndex);
    for (const auto& [id, v] : row.params) ev.addParam(id, v);
    inst.params()->flush(inst.plugin, ev.list(), nullptr);
    inst.activate(RATE, 1, BLOCK);
    inst.startProcessing();
    zh::Buffers buf(channels, channels, BLOCK);
    const std::size_t len = sig.size(), lag = std::size_t(0.25 * RATE);
    auto at = [&](std::size_t k) { return k < len ? sig[k] : 0.0f; };
    for (int k = 0; k < 20; ++k) inst.process(buf.process(BLOCK, nullptr, nullptr));  // silence: past the reset

    double busy = 0;
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < len; pos += BLOCK) {
            for (uint32_t i = 0; i < BLOCK; ++i) {
                buf.in32(0)[i] = at(pos + i);
                if (channels > 1) buf.in32(1)[i] = pos + i >= lag ? at(pos + i - lag) : 0.0f;
            }
            const double t0 = threadCpu();
            inst.process(buf.process(BLOCK, nullptr, nullptr));
            busy += threadCpu() - t0;
        }
        state.SetIterationTime(busy);
    }
    const double audio = double(state.iterations()) * double(len) / RATE;
    state.counters["core_pct"] = 100.0 * busy / audio;
    state.counters["us_per_sample"] = 1e6 * busy / (audio * RATE);
    state.SetLabel(std::string(row.name) +
                   (factorIndex == 0   ? " 1x"
                    : factorIndex == 1 ? " 2x"
                                       : " 4x") +
                   (channels == 1 ? " mono" : " stereo (two engines)"));
}

}  // namespace

BENCHMARK(BM_Plugin)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 2}})
    ->ArgNames({"highGain", "factor", "channels"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
