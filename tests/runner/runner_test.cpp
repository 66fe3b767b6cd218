#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "circuit/dense.h"
#include "runner/fixtures.h"

namespace {

using rt::Circuit;
using rt::FS;

// Low-pass R = 1 kohm (source resistance), C = 1 uF, output across C.
Circuit rcLowPass(double R, double C) {
    Circuit c;
    c.net.src("n", R, 0);
    c.net.c("n", "0", C);
    c.net.out("n", "0");
    return c;
}

TEST(RunnerLinear, RcStepFollowsTrapezoidalRecursion) {
    const double R = 1000.0, C = 1e-6;
    dk::Runner r = rcLowPass(R, C).runner();
    ASSERT_TRUE(r.sys.ready);
    EXPECT_EQ(r.ownGroups(), 0);
    EXPECT_EQ(r.grpPorts.size(), 1u);
    EXPECT_EQ(r.nonEmpty, 0);

    // v[n] = ((1 - a) v[n-1] + a (u[n] + u[n-1])) / (1 + a), a = T / (2RC)
    const double a = 1.0 / FS / (2.0 * R * C);
    double v = 0.0, uPrev = 0.0;
    for (int n = 0; n < 2000; ++n) {
        const double u = 1.0, xOld = r.x[0];
        double out = 0.0;
        r.step(&u, &out);
        v = ((1.0 - a) * v + a * (u + uPrev)) / (1.0 + a);
        uPrev = u;
        ASSERT_NEAR(out, v, 1e-13) << "sample " << n;
        // The capacitor current of the sample, capG w + x, is the resistor current.
        EXPECT_NEAR(r.sys.capG[0] * r.w[0] + xOld, (u - out) / R, 1e-15);
        EXPECT_EQ(r.iterCount, 0);
    }
}

TEST(RunnerLinear, SingleWindingUpdatesItsState) {
    // Source of 100 ohm into a 10 mH inductor to ground: an RL high-pass.
    const double R = 100.0, L = 0.01, T = 1.0 / FS;
    Circuit c;
    c.net.src("n", R, 0);
    c.net.coupled({{"n", "0"}}, dk::Mat(1, 1, {L}));
    c.net.out("n", "0");
    dk::Runner r = c.runner();
    ASSERT_EQ(r.sys.nS, 1);
    ASSERT_EQ(r.sys.nC, 0);
    ASSERT_EQ(r.sys.indAt, std::vector<int32_t>{0});
    const double gam = T / (2.0 * L);
    EXPECT_NEAR(r.sys.indG[0](0, 0), gam, 1e-18);

    // Independent recursion: (u - v)/R = iL, iL[n] = iL[n-1] + T/(2L) (v[n] + v[n-1]).
    double iL = 0.0, v = 0.0;
    for (int n = 0; n < 500; ++n) {
        const double u = std::sin(2.0 * M_PI * 300.0 * n / FS), xOld = r.x[0];
        double out = 0.0;
        r.step(&u, &out);
        const double vNew = (u / R - iL - gam * v) / (1.0 / R + gam);
        iL += gam * (vNew + v);
        v = vNew;
        ASSERT_NEAR(out, v, 1e-12) << "sample " << n;
        EXPECT_DOUBLE_EQ(r.w[0], out);
        EXPECT_DOUBLE_EQ(r.x[0], xOld + 2.0 * (gam * r.w[0]));
    }
}

TEST(RunnerSet, KeepsStateOfSameSizeAndRestartsPortsWhenTheyChange) {
    Circuit c = rt::clipper();
    dk::Runner r = c.runner();
    for (int n = 0; n < 100; ++n) {
        const double u = 2.0 * std::sin(2.0 * M_PI * 1000.0 * n / FS);
        double y;
        r.step(&u, &y);
    }
    const std::vector<double> x = r.x, p = r.p, i = r.i, jrow = r.jrow;
    ASSERT_NE(p[0], 0.0);

    // Same circuit, another resistor value: everything of the same size stays.
    c.net.rs[0].v = 3300.0;
    r.set(c.compile());
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.p, p);
    EXPECT_EQ(r.i, i);
    EXPECT_EQ(r.jrow, jrow);
    EXPECT_EQ(r.pPrev, p);

    // One port more: the states stay, the port solution starts from zero.
    rt::addPort(c.net, "in", "0");
    c.devs.push_back(dk::Dev{rt::OPEN, 2, 1, 1.0});
    r.devs = c.devs;
    r.set(c.compile());
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.p, std::vector<double>(3, 0.0));
    EXPECT_EQ(r.i, std::vector<double>(3, 0.0));
    EXPECT_EQ(r.jrow, std::vector<double>(48, 0.0));
}

TEST(RunnerSet, DenseCsrCopiesGiveTheSameSamples) {
    // 4 states + 1 input + 4 ports = 9 columns, fully coupled: csrX and csrY go dense.
    Circuit c = rt::diodeLadder(4);
    dk::Runner dense = c.runner();
    dk::Runner sparse = c.runner([](dk::Runner& r) { r.denseCsr = false; });
    EXPECT_TRUE(dense.sys.csrX.dense);
    EXPECT_TRUE(dense.sys.csrY.dense);
    EXPECT_FALSE(dense.sys.csrP.dense);  // 5 columns
    EXPECT_FALSE(dense.sys.csrK.dense);  // 4 columns
    for (const dk::Sys::Csr* m : {&sparse.sys.csrP, &sparse.sys.csrK, &sparse.sys.csrX, &sparse.sys.csrY})
        EXPECT_FALSE(m->dense);
    rt::expectSameSamples(dense, sparse, 300);
}

TEST(RunnerSet, GroupsFromLabels) {
    // Four ports on four resistor-loaded nodes; device 0 owns ports 0-1 (label 2),
    // device 1 port 2 (label 0), device 2 port 3 (no label: group 0).
    Circuit c;
    c.net.src("a", 100.0, 0);
    for (const char* n : {"a", "b", "c", "d"}) {
        c.net.r("a", n, 1000.0);
        c.net.r(n, "0", 1000.0);
        rt::addPort(c.net, n, "0");
    }
    c.net.out("d", "0");
    c.devs = {dk::Dev{rt::OPEN, 0, 2, 1.0}, dk::Dev{rt::OPEN, 2, 1, 1.0}, dk::Dev{rt::OPEN, 3, 1, 1.0}};
    c.groups = {2, 0};
    dk::Runner r = c.runner();

    using V = std::vector<std::vector<int32_t>>;
    EXPECT_EQ(r.ownGroups(), 3);
    EXPECT_EQ(r.grpDevs, (V{{1, 2}, {}, {0}, {0, 1, 2}}));
    EXPECT_EQ(r.grpPorts, (V{{2, 3}, {}, {0, 1}, {0, 1, 2, 3}}));
    ASSERT_EQ(r.blocks.size(), 4u);
    ASSERT_EQ(r.blocks[3].size(), 3u);
    EXPECT_EQ(r.blocks[3][0].port0, 0);
    EXPECT_EQ(r.blocks[3][0].n, 2);
    EXPECT_EQ(r.blocks[3][2].port0, 3);
    EXPECT_EQ(r.nonEmpty, 3);
    const std::size_t luSizes[] = {4, 0, 4, 16};
    for (std::size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(r.lu[g].size(), luSizes[g]);
        EXPECT_EQ(r.piv[g].size() * r.piv[g].size(), luSizes[g]);
    }
    EXPECT_EQ(r.kept, std::vector<dk::Kept>(4, dk::Kept::NONE));

    // Open devices: the port voltages are the plain divider voltages, and the empty
    // group converges at once.
    const double u = 1.0;
    double y;
    for (int n = 0; n < 3; ++n) r.step(&u, &y);
    EXPECT_NEAR(y, r.sys.Pu(3, 0), 1e-12);
    EXPECT_EQ(r.iterCount, 0);
}

// Two ports, each on a 1 ohm source (inputs 0 and 1), one open two-port device:
// the Newton matrix is the identity and the step is pK - p.
dk::Runner twoSources() {
    Circuit c;
    c.net.src("a", 1.0, 0);
    c.net.src("b", 1.0, 1);
    rt::addPort(c.net, "a", "0");
    rt::addPort(c.net, "b", "0");
    c.devs = {dk::Dev{rt::OPEN, 0, 2, 1.0}};
    return c.runner();
}

TEST(RunnerSolver, NewtonStepIsLimitedToMaxStep) {
    struct Case {
        double pk0, pk1, p0, p1;
    } cases[] = {
        {100.0, 1.0, 30.0, 0.3},   // 100 V and 1 V, both scaled by 0.3
        {30.0, -1.0, 30.0, -1.0},  // exactly maxStep: unscaled
        {-60.0, 6.0, -30.0, 3.0},
    };
    for (const Case& k : cases) {
        dk::Runner r = twoSources();
        r.maxIter = 1;
        r.pK[0] = k.pk0;
        r.pK[1] = k.pk1;
        const double e = r.solveGroup(0);
        EXPECT_EQ(e, std::fmax(std::fabs(k.pk0), std::fabs(k.pk1)));
        EXPECT_DOUBLE_EQ(r.p[0], k.p0);
        EXPECT_DOUBLE_EQ(r.p[1], k.p1);
        EXPECT_EQ(r.iterCount, 1);
    }
}

TEST(RunnerSolver, DampedLineSearchHalvesTheStep) {
    // A 40 V source (1 ohm) on a device that draws 1000 A at any voltage but 0 while
    // claiming a zero Jacobian: no trial step ever lowers the residual of 40 V.
    Circuit c;
    c.net.src("a", 1.0, 0);
    rt::addPort(c.net, "a", "0");
    c.devs = {dk::Dev{rt::GREEDY, 0, 1, 1.0}};

    struct Case {
        const char* what;
        int32_t maxSweeps, fallbackTries;
        bool dampFirst;
        std::vector<double> seen;  // first device calls of the sample
    } cases[] = {
        // No sweeps, no first phase: the restart at the last solution, then the damped
        // phase with steps of at most 10 V.
        {"damped phase", 0, 0, false, {0.0, 0.0, 10.0, 5.0, 2.5, 1.25, 0.625, 0.3125}},
        // First fallback phase damped, with the ordinary 30 V limit.
        {"damped first phase", 0, 1, true, {0.0, 30.0, 15.0, 7.5, 3.75, 1.875, 0.9375}},
        // The sweeps take full (limited) steps.
        {"sweep", 1, 0, true, {0.0, 30.0}},
    };
    for (const Case& k : cases) {
        dk::Runner r = c.runner([&](dk::Runner& q) {
            q.maxSweeps = k.maxSweeps;
            q.fallbackTries = k.fallbackTries;
            q.dampFirst = k.dampFirst;
        });
        rt::greedyLog().clear();
        const double u = 40.0;
        double y[1];
        r.step(&u, y);
        const std::vector<double>& log = rt::greedyLog();
        ASSERT_GE(log.size(), k.seen.size()) << k.what;
        for (std::size_t n = 0; n < k.seen.size(); ++n) EXPECT_EQ(log[n], k.seen[n]) << k.what << " call " << n;
        EXPECT_EQ(r.maxIter, 12) << k.what;
        EXPECT_EQ(r.maxStep, 30.0) << k.what;
        EXPECT_FALSE(r.damped) << k.what;
    }
}

// A ladder runner whose current sample has been set up (predictor, currents, pK) but
// not solved: one step with no Newton iterations. Tolerances of zero keep every
// group iterating.
dk::Runner unsolvedLadder(int m, bool reuseBig) {
    dk::Runner r = rt::diodeLadder(m).runner([&](dk::Runner& q) { q.reuseBig = reuseBig; });
    r.maxIter = 0;
    const double u = 1.0;
    double y;
    r.step(&u, &y);
    r.tolFirst = r.tolLater = 0.0;
    return r;
}

// The LU factors of the Newton matrix of group g at the runner's present point.
std::vector<double> factorsNow(const dk::Runner& r, int32_t g) {
    const int32_t m = int32_t(r.grpPorts[std::size_t(g)].size());
    std::vector<double> a(static_cast<std::size_t>(m * m));
    std::vector<int32_t> piv(static_cast<std::size_t>(m));
    r.buildA(g, a.data());
    EXPECT_TRUE(dk::luAny(m, a.data(), piv.data()));
    return a;
}

dk::Runner visit(dk::Runner r, int32_t maxIter, double ratio) {
    r.maxIter = maxIter;
    r.reuseRatio = ratio;
    r.solveGroup(0);
    return r;
}

TEST(RunnerSolver, BigGroupsKeepTheirFactorisation) {
    const dk::Runner start = unsolvedLadder(8, true);
    ASSERT_EQ(start.grpPorts[0].size(), 8u);
    const std::vector<double> atStart = factorsNow(start, 0);

    // Iteration 0 factorises, iteration 1 reuses without a test, even at ratio 0.
    const dk::Runner two = visit(start, 2, 0.0);
    EXPECT_EQ(two.kept[0], dk::Kept::LU);
    EXPECT_EQ(two.lu[0], atStart);
    // Iteration 2 tests: a ratio of 0 drops and refactorises at the present point,
    // a huge ratio keeps the first factorisation.
    EXPECT_EQ(visit(start, 3, 0.0).lu[0], factorsNow(two, 0));
    EXPECT_EQ(visit(start, 3, 1e300).lu[0], atStart);
    // A later visit starts with the kept factorisation and tests from its second iteration.
    EXPECT_EQ(visit(two, 1, 0.0).lu[0], atStart);
    const dk::Runner twoOne = visit(two, 1, 0.0);
    EXPECT_EQ(visit(two, 2, 0.0).lu[0], factorsNow(twoOne, 0));
    EXPECT_EQ(visit(two, 2, 1e300).lu[0], atStart);
    // The stale factorisation changes the path against fresh Newton steps.
    EXPECT_NE(visit(start, 3, 1e300).p, visit(unsolvedLadder(8, false), 3, 1e300).p);
}

TEST(RunnerSolver, SmallGroupsSolveAfreshEveryIteration) {
    const dk::Runner reuse = visit(unsolvedLadder(7, true), 4, 1e300);
    const dk::Runner plain = visit(unsolvedLadder(7, false), 4, 1e300);
    EXPECT_EQ(reuse.kept[0], dk::Kept::NONE);
    EXPECT_EQ(reuse.lu[0], std::vector<double>(49, 0.0));
    EXPECT_EQ(reuse.p, plain.p);
    EXPECT_EQ(reuse.iterCount, 4);
}

TEST(RunnerSolver, HardSampleDropsKeptFactorisations) {
    struct Case {
        bool reuseBig;
        int32_t lastIters;  // iterCount of the previous sample; nonEmpty is 2
        bool dropped;
    } cases[] = {{true, 3, true}, {true, 2, false}, {false, 100, false}};
    for (const Case& k : cases) {
        dk::Runner r = rt::clipper().runner([&](dk::Runner& q) { q.reuseBig = k.reuseBig; });
        ASSERT_EQ(r.nonEmpty, 2);
        r.maxIter = 0;  // no solve touches the flags
        r.kept.assign(2, dk::Kept::LU);
        r.iterCount = k.lastIters;
        const double u = 0.0;
        double y;
        r.step(&u, &y);
        EXPECT_EQ(r.kept, std::vector<dk::Kept>(2, k.dropped ? dk::Kept::NONE : dk::Kept::LU)) << k.lastIters;
    }
}

TEST(RunnerSolver, SingularNewtonMatrixEndsTheVisit) {
    // i = 5 - v on a 1 ohm source: K = -1, J = -1, so I - K J = 0.
    Circuit c;
    c.net.src("a", 1.0, 0);
    rt::addPort(c.net, "a", "0");
    c.devs = {dk::Dev{rt::SHORT, 0, 1, 1.0}};
    for (bool keep : {false, true}) {
        dk::Runner r = c.runner([&](dk::Runner& q) { q.reuseAll = keep; });
        r.maxIter = 0;
        const double u = 1.0;
        double y;
        r.step(&u, &y);  // evaluates the device
        r.maxIter = 5;
        r.p[0] = 0.0;
        r.pK[0] = 3.0;
        EXPECT_EQ(r.solveGroup(0), 3.0) << keep;
        EXPECT_EQ(r.p[0], 0.0) << keep;
        EXPECT_EQ(r.iterCount, 0) << keep;
        EXPECT_EQ(r.kept[0], dk::Kept::NONE) << keep;
    }
}

TEST(RunnerSolver, NonFiniteResidualStopsTheVisit) {
    // The first Newton step leaves 0 V and the device answers NaN.
    Circuit c;
    c.net.src("a", 1.0, 0);
    rt::addPort(c.net, "a", "0");
    c.devs = {dk::Dev{rt::BROKEN, 0, 1, 1.0}};
    for (bool keep : {false, true}) {
        dk::Runner r = c.runner([&](dk::Runner& q) { q.reuseAll = keep; });
        r.maxIter = 0;
        const double u = 1.0;
        double y;
        r.step(&u, &y);
        r.maxIter = 5;
        EXPECT_TRUE(std::isnan(r.solveGroup(0))) << keep;
        EXPECT_EQ(r.iterCount, 1) << keep;
        EXPECT_EQ(r.kept[0], dk::Kept::NONE) << keep;  // factorised in iteration 0, then dropped
    }
}

TEST(RunnerSolver, NoIterationsOnceSettled) {
    // Settled with tight tolerances first: at the default ones, a sample accepted
    // without an iteration may leave a slope that the predictor keeps extrapolating.
    for (bool core : {false, true}) {
        dk::Runner r = rt::clipper(0, 1).runner([&](dk::Runner& q) {
            if (core) {
                q.reuseBig = true;
                q.dampFirst = true;
                q.reuseRatio = 0.1;
            }
            q.tolFirst = q.tolLater = 1e-13;
        });
        const double u = 1.0;
        double y;
        int busy = 0;
        for (int n = 0; n < 400; ++n) {
            r.step(&u, &y);
            busy += r.iterCount > 0;
        }
        EXPECT_GT(busy, 10);
        r.tolFirst = 1e-5;
        r.tolLater = 1e-4;
        for (int n = 0; n < 500; ++n) {
            const std::vector<double> p = r.p;
            r.step(&u, &y);
            ASSERT_EQ(r.iterCount, 0) << "sample " << n;
            for (std::size_t k = 0; k < p.size(); ++k) ASSERT_NEAR(r.p[k], p[k], 1e-12) << "sample " << n;
        }
        EXPECT_GT(y, 0.4);
        EXPECT_LT(y, 0.6);
    }
}

// The fast path computes the state and output products of matrices whose last panel would
// run alone (an odd number of 8-row panels, the last partly filled) as dot products. Diode
// ladders of 5 and 19 rungs give such state matrices of 11 and 39 columns, which reach
// every part of that kernel (16, 4 and single columns at a time, with and without whole
// panels before it). With tight tolerances the fast and reference paths solve the same
// equations, so they may differ by rounding only.
TEST(RunnerFastPath, OddPanelProductsFollowTheReference) {
    for (int rungs : {5, 19}) {
        Circuit c = rt::diodeLadder(rungs);
        auto tight = [](bool fast) {
            return [fast](dk::Runner& r) {
                r.fast = fast;
                r.tolFirst = r.tolLater = 1e-12;
            };
        };
        dk::Runner fast = c.runner(tight(true));
        dk::Runner ref = c.runner(tight(false));
        ASSERT_TRUE(ref.sys.csrX.dense) << rungs;
        ASSERT_EQ(ref.sys.csrX.rows(), rungs);
        ASSERT_EQ((rungs + 7) / 8 % 2, 1) << "the last panel runs alone";
        double worst = 0.0, peak = 0.0;
        for (int n = 0; n < 400; ++n) {
            const double u = 1.5 * std::sin(2.0 * M_PI * 700.0 * n / FS);
            double yf, yr;
            fast.step(&u, &yf);
            ref.step(&u, &yr);
            worst = std::max(worst, std::fabs(yf - yr));
            peak = std::max(peak, std::fabs(yr));
        }
        EXPECT_GT(peak, 0.1) << rungs;
        EXPECT_LT(worst, 1e-9 * peak) << rungs;
        for (int k = 0; k < rungs; ++k)
            EXPECT_NEAR(fast.x[std::size_t(k)], ref.x[std::size_t(k)], 1e-9 * (std::fabs(ref.x[std::size_t(k)]) + 1e-6))
                << rungs << " rungs, state " << k;
    }
}

}  // namespace
