/*
 * Builds small netlists with the adders of dk::Net and compares the public lists they fill. Node
 * names turn into integers on first use, counting up from 1 with ground at 0, so the numbers a
 * test expects depend on the order of its earlier calls. No state is shared: each test starts from
 * a fresh Net.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "circuit/net.h"

namespace {

TEST(Net, NodeNumbering) {
    dk::Net net;
    EXPECT_EQ(net.n("0"), 0);
    EXPECT_EQ(net.count, 0);
    EXPECT_TRUE(net.names.empty());
    // Only the exact one-character "0" is ground.
    EXPECT_EQ(net.n("00"), 1);
    EXPECT_EQ(net.n(""), 2);
    EXPECT_EQ(net.n("in"), 3);
    EXPECT_EQ(net.n("00"), 1);
    EXPECT_EQ(net.n("in"), 3);
    EXPECT_EQ(net.count, 3);
    EXPECT_EQ(net.names.size(), 3u);
    // Ground stays out of the map, which is why its size equals count.
    EXPECT_EQ(net.names.count("0"), 0u);
}

TEST(Net, AddersResolveNamesInCallOrder) {
    dk::Net net;
    net.src("in", 1.0, 0);
    net.r("in", "mid", 1000.0);
    net.c("mid", "0", 1e-6);
    net.out("mid", "in");
    // "in" and "mid" already hold 1 and 2, so the windings take 3, 4 and 5, and "0" adds no node:
    // count ends at 5.
    net.coupled({{"p1", "p2"}, {"s1", "0"}}, dk::Mat(2, 2, {1.0, 0.5, 0.5, 2.0}));
    EXPECT_EQ(net.count, 5);
    ASSERT_EQ(net.srcs.size(), 1u);
    EXPECT_EQ(net.srcs[0], (dk::Net::Src{1, 1.0, 0}));
    EXPECT_EQ(net.rs[0], (dk::Net::R2{1, 2, 1000.0}));
    EXPECT_EQ(net.cs[0], (dk::Net::R2{2, 0, 1e-6}));
    EXPECT_EQ(net.outs[0], (dk::Net::Out{2, 1}));
    ASSERT_EQ(net.cpls.size(), 1u);
    EXPECT_EQ(net.cpls[0].w, (std::vector<std::pair<int32_t, int32_t>>{{3, 4}, {5, 0}}));
    EXPECT_EQ(net.cpls[0].L, dk::Mat(2, 2, {1.0, 0.5, 0.5, 2.0}));
}

TEST(Net, ResistanceFloor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in, stored;
    } cases[] = {{0.0, 0.001}, {-5.0, 0.001}, {0.001, 0.001}, {1e-4, 0.001}, {0.0011, 0.0011}, {47e3, 47e3}};
    for (const Case& c : cases) {
        dk::Net net;
        net.r("x", "y", c.in);
        EXPECT_EQ(net.rs[0].v, c.stored) << c.in;
    }
    dk::Net net;
    net.r("x", "y", nan);
    // A NaN is kept, not raised to the floor. It never equals itself, so it needs isnan in place
    // of the table above.
    EXPECT_TRUE(std::isnan(net.rs[0].v));
}

TEST(Net, DegenerateElementsAreStored) {
    dk::Net net;
    net.r("a", "a", 10.0);
    net.c("0", "0", 1e-9);
    EXPECT_EQ(net.rs[0], (dk::Net::R2{1, 1, 10.0}));
    EXPECT_EQ(net.cs[0], (dk::Net::R2{0, 0, 1e-9}));
    EXPECT_EQ(net.count, 1);
}

TEST(Net, CopiesAreIndependent) {
    dk::Net a;
    a.src("in", 1.0, 0);
    a.r("in", "x", 100.0);
    a.coupled({{"x", "0"}}, dk::Mat(1, 1, {2.0}));
    a.ports.push_back({a.n("x"), 0});
    dk::Net b = a;
    EXPECT_EQ(a, b);
    // Adds "y" as node 3 in the copy alone; the capacitor added to a reuses "in" and ground, so
    // its count stays 2.
    b.r("x", "y", 5.0);
    b.cpls[0].L(0, 0) = 3.0;
    a.c("in", "0", 1e-9);
    EXPECT_EQ(a.rs.size(), 1u);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.cpls[0].L(0, 0), 2.0);
    EXPECT_EQ(b.cs.size(), 0u);
    EXPECT_EQ(b.count, 3);
    dk::Net c;
    c = std::move(b);
    EXPECT_EQ(c.rs.size(), 2u);
    EXPECT_EQ(c.names.at("y"), 3);
}

}  // namespace
