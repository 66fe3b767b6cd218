// Cost of one device-function call (one Newton iteration of one tube) and of one
// speaker-filter sample.
#include <benchmark/benchmark.h>

#include "amp/speaker.h"
#include "amp/tube_models.h"

namespace {

// Times a two-port and a three-port device function and one filter step. The input moves before
// each call, and results pass through DoNotOptimize so that the compiler cannot drop the work.
void BM_TriodeDevFn(benchmark::State& state) {
    const dk::Dev d{0, 0, 2, 1.0};
    double v[2] = {-1.5, 180.0}, i[2], J[4];
    double step = 1e-3;
    for (auto _ : state) {
        v[0] += step;  // sweep across the tables' intervals
        if (v[0] > 0.5 || v[0] < -3.0) step = -step;
        zel::devFn(d, v, i, J);
        benchmark::DoNotOptimize(i);
        benchmark::DoNotOptimize(J);
    }
}
BENCHMARK(BM_TriodeDevFn);

void BM_PentodeDevFn(benchmark::State& state) {
    const dk::Dev d{1, 0, 3, 2.0};
    double v[3] = {-45.0, 440.0, 300.0}, i[3], J[9];
    double step = 0.01;
    for (auto _ : state) {
        v[0] += step;
        // Turning round past either end keeps the first port between about -60 and 0 V; one way
        // takes some 6000 calls.
        if (v[0] > 0.0 || v[0] < -60.0) step = -step;
        zel::devFn(d, v, i, J);
        benchmark::DoNotOptimize(i);
        benchmark::DoNotOptimize(J);
    }
}
BENCHMARK(BM_PentodeDevFn);

void BM_SpeakerFilterSample(benchmark::State& state) {
    spkv::Filter f;
    // Designed before the loop, so only run is timed.
    f.design(spkv::vintage30(), 48000);
    double x = 0.1;
    for (auto _ : state) {
        x = -x;
        benchmark::DoNotOptimize(f.run(x));
    }
}
BENCHMARK(BM_SpeakerFilterSample);

}  // namespace
