#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "circuit/compiler.h"
#include "circuit/dense.h"

namespace {

const double FS = 48000.0;

// The nine transfer matrices of a system, in field order.
std::vector<const dk::Mat*> mats(const dk::Sys& s) {
    return {&s.Xs, &s.Xu, &s.Xi, &s.Ps, &s.Pu, &s.K, &s.Ys, &s.Yu, &s.Yi};
}

// Largest entry difference relative to the largest entry of the reference.
double relErr(const dk::Mat& got, const dk::Mat& ref) {
    if (got.rows != ref.rows || got.cols != ref.cols) return INFINITY;
    double d = 0.0, scale = 0.0;
    for (std::size_t k = 0; k < ref.a.size(); ++k) {
        d = std::fmax(d, std::fabs(got.a[k] - ref.a[k]));
        scale = std::fmax(scale, std::fabs(ref.a[k]));
    }
    return scale > 0.0 ? d / scale : d;
}

double worstRelErr(const dk::Sys& got, const dk::Sys& ref) {
    auto g = mats(got), r = mats(ref);
    double e = 0.0;
    for (std::size_t k = 0; k < g.size(); ++k) e = std::fmax(e, relErr(*g[k], *r[k]));
    return e;
}

bool identical(const dk::Sys& a, const dk::Sys& b) {
    auto x = mats(a), y = mats(b);
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (x[k]->rows != y[k]->rows || x[k]->cols != y[k]->cols) return false;
        if (std::memcmp(x[k]->a.data(), y[k]->a.data(), x[k]->a.size() * sizeof(double)) != 0) return false;
    }
    return true;
}

dk::Sys fresh(const dk::Net& net, double fs = FS) {
    dk::Compiler c;
    return c.compile(net, fs);
}

TEST(Compiler, Divider) {
    dk::Net net;
    net.src("in", 1.0, 0);
    net.r("in", "mid", 1000.0);
    net.r("mid", "0", 1000.0);
    net.out("mid", "0");
    dk::Sys s = fresh(net);
    ASSERT_TRUE(s.ready);
    EXPECT_EQ(s.nS, 0);
    EXPECT_EQ(s.nP, 0);
    EXPECT_EQ(s.nIn, 1);
    EXPECT_EQ(s.nOut, 1);
    ASSERT_EQ(s.Yu.rows, 1);
    ASSERT_EQ(s.Yu.cols, 1);
    EXPECT_NEAR(s.Yu(0, 0), 1000.0 / 2001.0, 1e-15);
    EXPECT_EQ(s.Xs.a.size() + s.Ps.a.size() + s.K.a.size(), 0u);
}

TEST(Compiler, SingleCapacitor) {
    const double c = 2.2e-7, r = 4700.0;
    dk::Net net;
    net.src("n", r, 0);
    net.c("n", "0", c);
    net.out("n", "0");
    dk::Sys s = fresh(net);
    ASSERT_TRUE(s.ready);
    const double y = 2.0 * c * FS;
    ASSERT_EQ(s.capG.size(), 1u);
    EXPECT_NEAR(s.capG[0], y, 1e-15 * y);
    EXPECT_EQ(s.nC, 1);
    EXPECT_EQ(s.nS, 1);
    EXPECT_DOUBLE_EQ(s.Xs(0, 0), -1.0 / (1.0 / r + y));
    EXPECT_DOUBLE_EQ(s.Xu(0, 0), (1.0 / r) / (1.0 / r + y));

    // Run the trapezoidal recursion of the system on a step and compare with the
    // bilinear-transform RC low-pass y[n] = ((k - 1) y[n-1] + u[n] + u[n-1]) / (k + 1), k = 2 r c fs.
    const double k = 2.0 * r * c * FS;
    double x = 0.0, yRef = 0.0, uPrev = 0.0;
    for (int n = 0; n < 200; ++n) {
        const double u = 1.0;
        const double w = s.Xs(0, 0) * x + s.Xu(0, 0) * u;
        const double out = s.Ys(0, 0) * x + s.Yu(0, 0) * u;
        yRef = ((k - 1.0) * yRef + u + uPrev) / (k + 1.0);
        uPrev = u;
        ASSERT_NEAR(out, yRef, 1e-12) << n;
        x = -(2.0 * s.capG[0] * w + x);
    }
}

// Sign conventions of ports, controlled sources and input-driven current sources.
TEST(Compiler, PortsAndControlledSources) {
    dk::Net net;
    net.src("in", 100.0, 0);
    net.r("in", "0", 300.0);  // port sees 300 || 100 = 75 ohm
    net.ports.push_back({net.n("in"), 0});
    // VC: current g * v(in) from ground into "vo", which has 2 kOhm to ground.
    net.vcs.push_back({0, net.n("vo"), net.n("in"), 0, 0.01});
    net.r("vo", "0", 2000.0);
    // IS: current 0.5 * u[1] out of ground into "io", 1 kOhm to ground.
    net.isrcs.push_back({0, net.n("io"), 1, 0.5});
    net.r("io", "0", 1000.0);
    net.out("vo", "0");
    net.out("io", "0");
    dk::Sys s = fresh(net);
    ASSERT_TRUE(s.ready);
    EXPECT_EQ(s.nIn, 2);
    EXPECT_NEAR(s.K(0, 0), -75.0, 1e-12);  // current drawn by the device lowers the port voltage
    EXPECT_NEAR(s.Pu(0, 0), 0.75, 1e-15);
    EXPECT_NEAR(s.Yu(0, 0), 0.75 * 0.01 * 2000.0, 1e-12);
    EXPECT_NEAR(s.Yi(0, 0), -75.0 * 0.01 * 2000.0, 1e-9);
    EXPECT_NEAR(s.Yu(1, 1), 500.0, 1e-10);
    EXPECT_EQ(s.Yu(1, 0), 0.0);
}

TEST(Compiler, PortOnlyNodeGetsTinyDiagonal) {
    dk::Net net;
    net.src("in", 1.0, 0);
    net.r("in", "0", 1000.0);
    net.ports.push_back({net.n("in"), net.n("float")});
    dk::Compiler comp;
    dk::Sys s = comp.compile(net, FS);
    EXPECT_TRUE(s.ready);
    EXPECT_NEAR(comp.R(1, 1), 1e12, 1.0);
    EXPECT_NEAR(s.K(0, 0), -(1e12 + 1000.0 / 1001.0), 1e-3);
}

TEST(Compiler, CoupledWindings) {
    const double L = 0.5, r = 200.0;
    dk::Net net;
    net.src("in", r, 0);
    net.coupled({{"in", "0"}}, dk::Mat(1, 1, {L}));
    net.c("in", "0", 1e-9);
    dk::Sys s = fresh(net);
    ASSERT_TRUE(s.ready);
    EXPECT_EQ(s.nS, 2);
    EXPECT_EQ(s.nC, 1);
    EXPECT_EQ(s.indAt, (std::vector<int32_t>{1}));
    ASSERT_EQ(s.indG.size(), 1u);
    const double gam = (0.5 / FS) / L;
    EXPECT_DOUBLE_EQ(s.indG[0](0, 0), gam);
    EXPECT_DOUBLE_EQ(s.Xs(1, 1), -1.0 / (1.0 / r + gam + s.capG[0]));
}

TEST(Compiler, SingularMatricesGiveUnfinishedSystems) {
    // A floating node pair: the nodal matrix is exactly singular.
    dk::Net net;
    net.src("in", 1.0, 0);
    net.c("in", "0", 1e-6);
    net.r("x", "y", 2.0);
    net.out("x", "y");
    dk::Compiler comp;
    dk::Sys s = comp.compile(net, FS);
    EXPECT_FALSE(s.ready);
    EXPECT_FALSE(comp.valid);
    EXPECT_EQ(s.nN, 3);
    EXPECT_EQ(s.nS, 1);
    EXPECT_EQ(s.capG.size(), 1u);
    EXPECT_TRUE(s.Xs.a.empty() && s.Yu.a.empty());
    EXPECT_EQ(s.csrY.rows(), 0);

    // A singular inductance matrix (perfect coupling) is treated the same way.
    dk::Net ind;
    ind.src("in", 1.0, 0);
    ind.r("in", "0", 100.0);
    ind.r("s", "0", 100.0);
    ind.coupled({{"in", "0"}, {"s", "0"}}, dk::Mat(2, 2, {1, 1, 1, 1}));
    dk::Sys si = comp.compile(ind, FS);
    EXPECT_FALSE(si.ready);
    EXPECT_FALSE(comp.valid);
    EXPECT_EQ(si.nS, 2);
    ASSERT_EQ(si.indG.size(), 1u);
    EXPECT_EQ(si.indG[0].rows, 0);
    dk::Sys sg;
    dk::Branches br;
    dk::Mat G;
    EXPECT_FALSE(dk::compileHead(ind, FS, sg, br, G));
    EXPECT_FALSE(dk::invert(G));

    // The same compiler recovers with a sound netlist.
    ind.cpls[0].L = dk::Mat(2, 2, {1, 0.9, 0.9, 1});
    EXPECT_TRUE(comp.compile(ind, FS).ready);
    EXPECT_TRUE(comp.valid);
}

// Random connected RC network of about 70 nodes with a coupled-inductor group, ports
// and outputs: the fixture for incremental against full compilation.
class Incremental : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937_64 rng(2024);
        std::uniform_real_distribution<double> dec(2.0, 6.0);  // 100 ohm ... 1 Mohm
        auto node = [](int k) { return k == 0 ? std::string("0") : std::to_string(k).insert(0, 1, 'n'); };
        const int N = 70;
        net.src(node(1), 1.0, 0);
        for (int k = 2; k <= N; ++k) {
            std::uniform_int_distribution<int> prev(0, k - 1);
            net.r(node(k), node(prev(rng)), std::pow(10.0, dec(rng)));
        }
        std::uniform_int_distribution<int> any(0, N);
        for (int k = 0; k < 40; ++k) net.r(node(any(rng)), node(any(rng)), std::pow(10.0, dec(rng)));
        for (int k = 0; k < 30; ++k) net.c(node(any(rng)), node(any(rng)), std::pow(10.0, -dec(rng) - 4.0));
        net.coupled({{node(10), node(0)}, {node(20), node(30)}, {node(40), node(0)}},
                    dk::Mat(3, 3, {10.0, 2.9, 0.5, 2.9, 1.0, 0.1, 0.5, 0.1, 0.2}));
        for (int k = 0; k < 8; ++k) net.ports.push_back({net.n(node(5 + 7 * k)), net.n(node(3 * k))});
        net.src(node(60), 10.0, 1);
        net.out(node(50), node(0));
        net.out(node(55), node(33));
        ASSERT_EQ(net.count, N);
        sys = comp.compile(net, FS);
        ASSERT_TRUE(sys.ready);
        ASSERT_EQ(comp.updates, 0);
    }

    // Changes `count` different resistors (spread over the list) by factors 0.4 to 0.9 or 1.5 to 2.5.
    void change(int count, int salt) {
        for (int k = 0; k < count; ++k) {
            auto& r = net.rs[(k * 13 + salt) % net.rs.size()];
            const int m = (k * 7 + salt) % 11;
            r.v *= m < 6 ? 0.4 + 0.1 * m : 1.5 + 0.2 * (m - 6);
        }
    }

    // Compiles incrementally (or not, as asked) and compares with a fresh full compilation.
    void expectCompile(bool incremental) {
        const int before = comp.updates;
        dk::Sys got = comp.compile(net, rate);
        dk::Sys ref = fresh(net, rate);
        ASSERT_TRUE(got.ready);
        if (incremental) {
            EXPECT_EQ(comp.updates, before + 1);
            EXPECT_LT(worstRelErr(got, ref), 1e-9);
        } else {
            EXPECT_EQ(comp.updates, 0);
            EXPECT_TRUE(identical(got, ref));
        }
    }

    dk::Net net;
    dk::Compiler comp;
    dk::Sys sys;
    double rate = FS;
};

TEST_F(Incremental, UnchangedNetlistRecompilesIdentically) {
    dk::Sys again = comp.compile(net, FS);
    EXPECT_EQ(comp.updates, 1);
    EXPECT_TRUE(identical(again, sys));
}

TEST_F(Incremental, ResistorChangesMatchFullCompilation) {
    for (int n : {1, 5, 12}) {
        SCOPED_TRACE(n);
        change(n, 1);  // the same first resistor changes every time
        expectCompile(true);
    }
    EXPECT_EQ(comp.updates, 3);
}

TEST_F(Incremental, ThirteenChangesTakeTheFullPath) {
    change(12, 1);
    expectCompile(true);
    change(13, 2);
    expectCompile(false);
}

TEST_F(Incremental, LowResistanceTakesTheFullPath) {
    change(3, 5);
    net.rs[7].v = 5.0;  // listed after a resistor that was already folded in
    expectCompile(false);
    net.rs[7].v = 50.0;  // from 5 ohm
    expectCompile(false);
    net.rs[7].v = 500.0;
    expectCompile(true);
}

TEST_F(Incremental, OtherChangesTakeTheFullPath) {
    change(1, 3);
    expectCompile(true);
    net.cs[4].v *= 2.0;
    change(1, 4);
    expectCompile(false);
    expectCompile(true);
    rate = 96000.0;
    expectCompile(false);
    net.cpls[0].L(1, 1) = 1.1;
    expectCompile(false);
}

TEST_F(Incremental, FullAfterSixteenUpdates) {
    for (int k = 0; k < 16; ++k) {
        change(1, k);
        expectCompile(true);
    }
    EXPECT_EQ(comp.updates, 16);
    change(1, 99);
    expectCompile(false);
}

TEST(Compiler, VanishingDenominatorTakesTheFullPath) {
    // x hangs on "in" through a single resistor: opening it makes 1 + dg * kappa vanish.
    dk::Net net;
    net.src("in", 1.0, 0);
    net.r("in", "0", 1000.0);
    net.r("in", "x", 100.0);
    net.out("x", "0");
    dk::Compiler comp;
    ASSERT_TRUE(comp.compile(net, FS).ready);
    net.rs[1].v = INFINITY;
    dk::Sys s = comp.compile(net, FS);
    EXPECT_EQ(comp.updates, 0);
    ASSERT_TRUE(s.ready);
    EXPECT_NEAR(comp.R(1, 1), 1e12, 1.0);
}

TEST_F(Incremental, CopiedSystemEvaluatesIdentically) {
    dk::Sys copy = sys;
    sys.csrX.val.assign(sys.csrX.val.size(), 0.0);  // the copy must not share storage
    dk::Sys src = fresh(net);
    std::vector<double> z(std::size_t(src.nS + src.nIn + src.nP));
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = std::sin(1.0 + k);
    for (bool dense : {false, true}) {
        for (dk::Sys* s : {&copy, &src}) {
            s->csrP.fin(s->csrP.ncols, dense);
            s->csrX.fin(s->csrX.ncols, dense);
        }
        std::vector<double> a(src.nS), b(src.nS), pa(src.nP), pb(src.nP);
        copy.csrX.apply(z.data(), a.data());
        src.csrX.apply(z.data(), b.data());
        copy.csrP.apply(z.data(), pa.data());
        src.csrP.apply(z.data(), pb.data());
        EXPECT_EQ(a, b);
        EXPECT_EQ(pa, pb);
    }
}

}  // namespace
