// The fast path's device bypass (FastSolve::bypassV): a device whose ports moved less than
// the bound since its last evaluation takes its linearised currents instead of its law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "runner/fixtures.h"

namespace {

using rt::FS;

// The clipper's fast runner with the given bound, settled at 1 V. Newton's tolerance is
// tight, so that differences come from the bypass alone.
dk::Runner settledClipper(double bypassV) {
    dk::Runner r = rt::clipper(0, 1).runner([&](dk::Runner& q) {
        q.fast = true;
        q.fastSolve.bypassV = bypassV;
        q.tolFirst = q.tolLater = 1e-12;
    });
    const double u = 1.0;
    double y;
    for (int n = 0; n < 2000; ++n) r.step(&u, &y);
    return r;
}

// A slow sine on top of the 1 V rest: the diodes' ports move by microvolts per sample, so
// most evaluations are bypassed. The error is the linearisation's, of the second order:
// the conducting diode's curvature (about 0.1 A/V^2) times bound^2 / 2 in current, through
// about 200 ohms: 1e-7 V at 0.1 mV, 1e-5 V at 1 mV. Without the J (v - v0) term, or with a
// stale record, it would be of the first order or grow.
TEST(RunnerBypass, QuietInputFollowsTheLawWithFewerEvaluations) {
    struct Case {
        double bypassV;
        double tol;        // largest output deviation from the path without bypass, volts
        double evalShare;  // evaluations at most this share of those without bypass
    } cases[] = {
        {1e-4, 3e-7, 0.15},
        {1e-3, 3e-5, 0.02},
    };
    dk::Runner off = settledClipper(0);
    std::vector<double> ref;
    const int64_t offBefore = off.evalCount;
    const int N = 4800;
    for (int n = 0; n < N; ++n) {
        const double u = 1.0 + 0.05 * std::sin(2.0 * M_PI * 50.0 * n / FS);
        double y;
        off.step(&u, &y);
        ref.push_back(y);
    }
    const int64_t offEvals = off.evalCount - offBefore;
    for (const Case& k : cases) {
        dk::Runner r = settledClipper(k.bypassV);
        const int64_t before = r.evalCount;
        double worst = 0.0;
        for (int n = 0; n < N; ++n) {
            const double u = 1.0 + 0.05 * std::sin(2.0 * M_PI * 50.0 * n / FS);
            double y;
            r.step(&u, &y);
            worst = std::max(worst, std::fabs(y - ref[std::size_t(n)]));
        }
        const int64_t evals = r.evalCount - before;
        std::printf("[ bypass   ] bound %g V: output within %.3g V, %lld of %lld evaluations\n", k.bypassV, worst,
                    (long long)evals, (long long)offEvals);
        EXPECT_LT(worst, k.tol) << "bound " << k.bypassV;
        EXPECT_LT(double(evals), k.evalShare * double(offEvals)) << "bound " << k.bypassV;
        EXPECT_GT(evals, 0) << "bound " << k.bypassV;  // the ports do drift past the bound
    }
}

// At rest nothing is evaluated; a step of the input that moves the ports past the bound
// evaluates the devices again, and the runner settles where the law says.
TEST(RunnerBypass, RestSkipsAndAStepEvaluates) {
    dk::Runner r = settledClipper(1e-4);
    dk::Runner off = settledClipper(0);
    double u = 1.0, y, yOff;
    int64_t before = r.evalCount;
    for (int n = 0; n < 100; ++n) r.step(&u, &y);
    EXPECT_EQ(r.evalCount, before) << "settled: every device bypassed";

    u = 1.2;
    before = r.evalCount;
    r.step(&u, &y);
    EXPECT_GE(r.evalCount - before, 2) << "both diodes, the step moved them";
    for (int n = 0; n < 2000; ++n) {
        r.step(&u, &y);
        off.step(&u, &yOff);
    }
    EXPECT_NEAR(y, yOff, 1e-6);
}

// set() may bring other devices (here four times as strong): none keeps its record, so
// the next sample evaluates them and the runner settles where one built with them does.
TEST(RunnerBypass, SetEvaluatesEveryDeviceAfresh) {
    rt::Circuit c = rt::clipper(0, 1);
    dk::Runner r = settledClipper(1e-3);
    for (dk::Dev& d : c.devs) d.mult = 4.0;
    r.devs = c.devs;
    r.set(c.compile());
    const double u = 1.0;
    double y;
    const int64_t before = r.evalCount;
    r.step(&u, &y);
    EXPECT_GE(r.evalCount - before, 2);

    dk::Runner fresh = c.runner([](dk::Runner& q) { q.fast = true; });
    double yFresh;
    for (int n = 0; n < 2000; ++n) {
        r.step(&u, &y);
        fresh.step(&u, &yFresh);
    }
    EXPECT_NEAR(y, yFresh, 1e-5);
}

}  // namespace
