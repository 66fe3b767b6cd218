// The fast path's tolerance relative to the sample (FastSolve::tolRel): in the first sweep
// a group stops once its residual is tolRel times the one it entered the sample with, within
// the first and later sweeps' tolerances. A loud sample spares Newton iterations and stays
// close to the solution; a quiet one keeps the absolute tolerance and its result bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "runner/fixtures.h"

namespace {

using rt::FS;

TEST(RunnerRelativeTolerance, LoudSamplesStopEarlierQuietOnesAsBefore) {
    struct Case {
        const char* what;
        double amplitude;  // volts of the 3 kHz sine at the clipper's input
        bool sameBits;     // the relative tolerance never exceeds the absolute one
    } cases[] = {
        {"quiet", 1e-6, true},
        {"loud", 5.0, false},
    };
    for (const Case& k : cases) {
        auto tune = [](double rel) {
            return [rel](dk::Runner& q) {
                q.fast = true;
                q.tolFirst = 1e-6;
                q.tolLater = 1e-5;
                q.fastSolve.tolRel = rel;
            };
        };
        const rt::Circuit c = rt::clipper(0, 0);
        dk::Runner absolute = c.runner(tune(0.0)), relative = c.runner(tune(1e-3));
        double worst = 0.0, peak = 0.0;
        for (int n = 0; n < 4000; ++n) {
            const double u = k.amplitude * std::sin(2.0 * M_PI * 3000.0 * n / FS);
            double ya, yb;
            absolute.step(&u, &ya);
            relative.step(&u, &yb);
            if (k.sameBits) {
                ASSERT_EQ(ya, yb) << k.what << ", sample " << n;
            }
            worst = std::max(worst, std::fabs(ya - yb));
            peak = std::max(peak, std::fabs(ya));
        }
        EXPECT_EQ(relative.unconverged, 0) << k.what;
        if (k.sameBits) {
            EXPECT_EQ(relative.evalCount, absolute.evalCount) << k.what;
            continue;
        }
        // The loud sine clips (the diodes conduct), and the relative tolerance spares
        // evaluations while the output stays within a small share of its swing.
        EXPECT_GT(peak, 0.4) << k.what;
        EXPECT_LT(relative.evalCount, absolute.evalCount) << k.what;
        EXPECT_LT(worst, 1e-4 * peak) << k.what;
        std::printf("[ relative ] %s: %lld against %lld evaluations, output within %.3g of %.3g\n", k.what,
                    static_cast<long long>(relative.evalCount), static_cast<long long>(absolute.evalCount), worst,
                    peak);
    }
}

}  // namespace
