// The fast path's tangent start (Runner::tangentStart, off unless FastSolve::tangent): a
// sample begins at the last solution with its currents, so no device is evaluated before
// the first Newton step, which solves the last linearisation with the new inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "runner/fixtures.h"

namespace {

using rt::Circuit;
using rt::FS;

// A 1 ohm source loaded by 1 ohm and a port drawing i = 5 - v: linear, so the
// tangent step from the last solution lands on the new one.
Circuit linearLoad() {
    Circuit c;
    c.net.src("a", 1.0, 0);
    c.net.r("a", "0", 1.0);
    rt::addPort(c.net, "a", "0");
    c.net.out("a", "0");
    c.devs = {dk::Dev{rt::SHORT, 0, 1, 1.0}};
    return c;
}

// The source's current u - v feeds the load (v) and the port (5 - v).
double linearSolution(double u) { return u - 5.0; }

TEST(RunnerTangent, EvaluationsPerSample) {
    struct Case {
        const char* what;
        bool fast, tangent, kept, moving;
        int64_t evals;  // device evaluations in the sample
        int32_t iters;
    } cases[] = {
        {"at rest", true, true, false, false, 0, 0},
        {"moving input", true, true, false, true, 1, 1},
        {"moving input, kept form", true, true, true, true, 1, 1},
        // The extrapolating start evaluates before it steps.
        {"extrapolating, at rest", true, false, false, false, 1, 0},
        {"extrapolating, moving input", true, false, false, true, 2, 1},
        {"reference, moving input", false, true, false, true, 2, 1},
    };
    for (const Case& k : cases) {
        dk::Runner r = linearLoad().runner([&](dk::Runner& q) {
            q.fast = k.fast;
            q.fastSolve.tangent = k.tangent;
            q.reuseAll = k.kept;
        });
        for (int n = 0; n < 40; ++n) {
            const double u = k.moving ? std::sin(2.0 * M_PI * 700.0 * n / FS) : 1.0;
            const int64_t before = r.evalCount;
            double y;
            r.step(&u, &y);
            ASSERT_NEAR(y, linearSolution(u), 1e-12) << k.what << ", sample " << n;
            if (n < 3) continue;  // the first samples settle the start
            ASSERT_EQ(r.evalCount - before, k.evals) << k.what << ", sample " << n;
            ASSERT_EQ(r.iterCount, k.iters) << k.what << ", sample " << n;
        }
    }
}

// The start needs the currents and Jacobians of the last solution: after set() (the
// devices may have changed) or an outside write to p, a sample evaluates every device first.
TEST(RunnerTangent, EvaluatesAfreshWhenTheLastSolutionIsGone) {
    struct Case {
        const char* what;
        void (*change)(dk::Runner&, Circuit&);
    } cases[] = {
        {"set() with stronger diodes",
         [](dk::Runner& r, Circuit& c) {
             for (dk::Dev& d : c.devs) d.mult = 4.0;
             r.devs = c.devs;
             r.set(c.compile());
         }},
        {"p written from outside", [](dk::Runner& r, Circuit&) { r.p[0] = std::nextafter(r.p[0], 1.0); }},
    };
    for (const Case& k : cases) {
        // Settled with tight tolerances first, then back at the usual ones.
        Circuit c = rt::clipper(0, 1);
        dk::Runner r = c.runner([](dk::Runner& q) {
            q.fast = q.fastSolve.tangent = true;
            q.tolFirst = q.tolLater = 1e-13;
        });
        const double u = 1.0;
        double y = 0.0;
        for (int n = 0; n < 2000; ++n) r.step(&u, &y);
        r.tolFirst = 1e-5;
        r.tolLater = 1e-4;
        const int64_t atRest = r.evalCount;
        r.step(&u, &y);
        ASSERT_EQ(r.evalCount, atRest) << k.what;  // settled: nothing evaluated

        k.change(r, c);
        const int64_t before = r.evalCount;
        r.step(&u, &y);
        EXPECT_GE(r.evalCount - before, 2) << k.what;  // both diodes, before any step

        // Where it settles is where a runner built with the same devices settles.
        dk::Runner fresh = c.runner([](dk::Runner& q) { q.fast = q.fastSolve.tangent = true; });
        fresh.tolFirst = fresh.tolLater = 1e-13;
        r.tolFirst = r.tolLater = 1e-13;
        double yFresh = 0.0;
        for (int n = 0; n < 2000; ++n) {
            r.step(&u, &y);
            fresh.step(&u, &yFresh);
        }
        EXPECT_NEAR(y, yFresh, 1e-5) << k.what;
    }
}

}  // namespace
