// A diode clipper driven by a sine, against an independent solution of the same
// trapezoidal discretisation and against a much finer time step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "runner/fixtures.h"

namespace {

using rt::FS;

double drive(double t) { return 2.0 * std::sin(2.0 * M_PI * 1000.0 * t); }

// Clipper node voltage v at rate fs, solving per sample, by scalar Newton,
//   (u - v) / R = iC + id(v) - id(-v),   iC[n] = (2C/T) (v[n] - v[n-1]) - iC[n-1],
// starting at rest.
std::vector<double> reference(double fs, int samples) {
    const double gc = 2.0 * rt::CLIP_C * fs;
    double v = 0.0, iC = 0.0;
    std::vector<double> out;
    for (int n = 0; n < samples; ++n) {
        const double u = drive(n / fs), vPrev = v;
        for (int it = 0; it < 200; ++it) {
            double i1, g1, i2, g2;
            rt::shockley(v, i1, g1);
            rt::shockley(-v, i2, g2);
            const double f = (u - v) / rt::CLIP_R - (gc * (v - vPrev) - iC) - (i1 - i2);
            const double df = -1.0 / rt::CLIP_R - gc - (g1 + g2);
            const double dv = std::clamp(-f / df, -0.1, 0.1);
            v += dv;
            if (std::fabs(dv) < 1e-15) break;
        }
        iC = gc * (v - vPrev) - iC;
        out.push_back(v);
    }
    return out;
}

TEST(RunnerClipper, MatchesIndependentSolution) {
    const int N = 960;  // 20 periods
    const std::vector<double> ref = reference(FS, N);
    // 16 times finer, read at the coarse instants: the discretisation error.
    std::vector<double> fine = reference(16.0 * FS, 16 * N);
    double peak = 0.0, discretisation = 0.0;
    for (int n = 0; n < N; ++n) {
        peak = std::max(peak, std::fabs(ref[std::size_t(n)]));
        discretisation = std::max(discretisation, std::fabs(ref[std::size_t(n)] - fine[std::size_t(16 * n)]));
    }
    EXPECT_GT(peak, 0.45);  // clipped hard: 2 V in, about half a volt out
    EXPECT_LT(peak, 0.7);

    // Accepted residuals of up to 1e-5 V (1e-4 V in later sweeps) in the port equation
    // reach the output through the device currents: a few times 1e-6 V here.
    const double TOL = 3e-5;
    struct Case {
        const char* what;
        int32_t g1;  // group of the second diode
        std::function<void(dk::Runner&)> tune;
        double tol;  // largest deviation from the reference, volts
    } cases[] = {
        {"one group", 0, [](dk::Runner&) {}, TOL},
        {"two groups", 1, [](dk::Runner&) {}, TOL},
        {"two groups, tight", 1, [](dk::Runner& r) { r.tolFirst = r.tolLater = 1e-12; }, 1e-10},
        {"amp core settings", 1,
         [](dk::Runner& r) {
             r.reuseBig = r.dampFirst = true;
             r.reuseRatio = 0.1;
         },
         TOL},
        {"kept factorisations", 1, [](dk::Runner& r) { r.reuseAll = true; }, TOL},
        {"fast path, tangent start", 1, [](dk::Runner& r) { r.fast = r.fastSolve.tangent = true; }, TOL},
        {"fast path, extrapolating start", 1,
         [](dk::Runner& r) {
             r.fast = true;
             r.fastSolve.tangent = false;
         },
         TOL},
        {"fast path, amp core settings", 1,
         [](dk::Runner& r) {
             r.fast = r.reuseBig = r.dampFirst = true;
             r.reuseRatio = 0.1;
         },
         TOL},
        // The amp's looser fast-path tolerances (3 and 10 times): the deviation grows with them.
        {"fast path, loose tolerances", 1,
         [](dk::Runner& r) {
             r.fast = r.reuseBig = r.dampFirst = true;
             r.reuseRatio = 0.1;
             r.fastSolve.tolFirstScale = 3;
             r.fastSolve.tolLaterScale = 10;
         },
         10 * TOL},
        {"fallback only", 1, [](dk::Runner& r) { r.maxSweeps = 0; }, TOL},
        {"damped fallback only", 1,
         [](dk::Runner& r) {
             r.maxSweeps = 0;
             r.fallbackTries = 0;
         },
         TOL},
    };
    for (const Case& k : cases) {
        dk::Runner r = rt::clipper(0, k.g1).runner(k.tune);
        double worst = 0.0, worstFine = 0.0;
        int iters = 0;
        for (int n = 0; n < N; ++n) {
            const double u = drive(n / FS);
            double y;
            r.step(&u, &y);
            worst = std::max(worst, std::fabs(y - ref[std::size_t(n)]));
            worstFine = std::max(worstFine, std::fabs(y - fine[std::size_t(16 * n)]));
            iters += r.iterCount;
        }
        EXPECT_LT(worst, k.tol) << k.what;
        EXPECT_LT(worstFine, discretisation + k.tol) << k.what;
        EXPECT_GT(iters, N) << k.what;
    }
    // The coarse rate is close to the continuous solution.
    EXPECT_LT(discretisation, 0.02);
}

}  // namespace
