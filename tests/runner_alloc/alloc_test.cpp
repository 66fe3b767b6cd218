// Runner::step must not allocate: every global allocation is counted while stepping.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include "alloc_counter.h"
#include "runner/fixtures.h"

namespace {

// Clipper (two groups) beside an 8-diode ladder and a transformer with a diode load:
// own groups of 1, 1 and 9 ports, coupled windings, capacitors.
rt::Circuit mixed() {
    rt::Circuit c = rt::clipper(0, 1);
    // The clipper's ports come first, so every device added below counts its port from here:
    // ladder diode k sits on port p0 + k, and the transformer's diode on p0 + 8. Adding a port to
    // the net without moving these indices would attach a diode to the wrong node.
    const int32_t p0 = int32_t(c.net.ports.size());
    c.net.src("n0", 100.0, 0);
    for (int k = 0; k < 8; ++k) {
        const std::string nk = rt::rung(k);
        if (k > 0) c.net.r(rt::rung(k - 1), nk, 1000.0);
        c.net.c(nk, "0", 1e-9);
        rt::addPort(c.net, nk, "0");
        c.devs.push_back(dk::Dev{rt::DIODE, p0 + k, 1, 1.0});
        // The same label for all nine added diodes puts them in one group, apart from the
        // clipper's two, which is where the three own groups asserted in the test come from.
        c.groups.push_back(2);
    }
    c.net.src("pri", 10.0, 1);
    // Two windings of 0.1 H with a mutual 0.09 H, a coupling factor of 0.09 / sqrt(0.1 * 0.1) =
    // 0.9.
    c.net.coupled({{"pri", "0"}, {"sec", "0"}}, dk::Mat(2, 2, {0.1, 0.09, 0.09, 0.1}));
    c.net.r("sec", "0", 10e3);
    rt::addPort(c.net, "sec", "0");
    c.devs.push_back(dk::Dev{rt::DIODE, p0 + 8, 1, 1.0});
    c.groups.push_back(2);
    c.net.out("n7", "sec");
    return c;
}

TEST(RunnerAlloc, StepAllocatesNothing) {
    const rt::Circuit c = mixed();
    struct Case {
        const char* what;
        std::function<void(dk::Runner&)> tune;
    } cases[] = {
        {"defaults", [](dk::Runner&) {}},
        {"amp core settings",
         [](dk::Runner& r) {
             r.reuseBig = r.dampFirst = true;
             r.reuseRatio = 0.1;
         }},
        {"kept factorisations everywhere", [](dk::Runner& r) { r.reuseAll = true; }},
        {"starved sweeps: fallbacks",
         [](dk::Runner& r) {
             r.maxSweeps = 1;
             r.maxIter = 2;
             r.dampFirst = true;
         }},
        {"damped fallback only",
         [](dk::Runner& r) {
             r.maxSweeps = 0;
             r.fallbackTries = 0;
         }},
    };
    for (const Case& k : cases) {
        dk::Runner r = c.runner(k.tune);
        ASSERT_EQ(r.ownGroups(), 3) << k.what;
        ASSERT_EQ(r.sys.nOut, 2) << k.what;
        double in[2], out[2];
        long iters = 0;
        // Building the runner may allocate, so the count restarts only afterwards, and counting
        // stops again before the checks, whose messages could allocate too.
        allocations = 0;
        counting = true;
        for (int n = 0; n < 4000; ++n) {
            in[0] = 2.0 * std::sin(2.0 * M_PI * 440.0 * n / rt::FS);
            in[1] = 3.0 * std::sin(2.0 * M_PI * 110.0 * n / rt::FS);
            r.step(in, out);
            iters += r.iterCount;
        }
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << k.what;
        // More than one Newton iteration per sample on average, so a zero count comes from samples
        // that were really solved.
        EXPECT_GT(iters, 4000) << k.what;
        EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << k.what;
    }
    // The counter works.
    counting = true;
    // The vector object and its eight doubles are both requested while counting is on.
    auto* probe = new std::vector<double>(8);
    counting = false;
    delete probe;
    EXPECT_GE(allocations.load(), 1);
}

}  // namespace
