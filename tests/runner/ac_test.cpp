#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "circuit/ac.h"
#include "runner/fixtures.h"

namespace {

using Cx = std::complex<double>;

Cx ac(const dk::Net& net, double f, int32_t P, int32_t N = 0, int32_t input = 0) {
    return dk::acResponse(net, {}, {}, f, input, P, N);
}

// 1 ohm source on "s", 1 kohm to node "1", 1 uF to ground.
dk::Net rcNet() {
    dk::Net net;
    net.src("s", 1.0, 0);
    net.r("s", "1", 1000.0);
    net.c("1", "0", 1e-6);
    return net;
}

TEST(AcResponse, RcLowPassCorner) {
    const dk::Net net = rcNet();
    const int32_t n1 = net.names.at("1");
    const Cx lf = ac(net, 0.01, n1);
    const Cx h = ac(net, 159.15, n1);
    EXPECT_NEAR(std::abs(h) / std::abs(lf), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(std::arg(h) * 180.0 / M_PI, -45.0, 0.1);
    for (double f : {0.0, 10.0, 159.15, 1e3, 1e5}) {
        const Cx want = 1.0 / (1.0 + Cx(0.0, 2.0 * M_PI * f * 1001.0 * 1e-6));
        EXPECT_NEAR(std::abs(ac(net, f, n1) - want), 0.0, 1e-12 * std::abs(want)) << f;
    }
    // No source drives input 1.
    for (double f : {0.0, 100.0, 1e4}) EXPECT_EQ(ac(net, f, n1, 0, 1), Cx(0.0, 0.0)) << f;
}

TEST(AcResponse, SeriesRlcMatchesTransferFunction) {
    // 50 ohm source, 10 mH in series, 1 uF to ground; output across the capacitor.
    const double Rs = 50.0, L = 0.01, C = 1e-6;
    dk::Net net;
    net.src("a", Rs, 0);
    net.coupled({{"a", "b"}}, dk::Mat(1, 1, {L}));
    net.c("b", "0", C);
    const int32_t a = net.names.at("a"), b = net.names.at("b");
    for (double f : {10.0, 300.0, 1591.55, 2500.0, 2e4}) {
        const Cx s(0.0, 2.0 * M_PI * f);
        const Cx want = (1.0 / (s * C)) / (Rs + s * L + 1.0 / (s * C));
        const Cx got = ac(net, f, b);
        EXPECT_LT(std::abs(got - want), 1e-9 * std::abs(want)) << f;
        // Swapped nodes negate exactly.
        EXPECT_EQ(ac(net, f, 0, b), -got) << f;
        EXPECT_EQ(ac(net, f, a, b), -ac(net, f, b, a)) << f;
    }
    EXPECT_NEAR(std::abs(ac(net, 1591.549431, b)), 2.0, 1e-6);  // resonance: Q = sqrt(L / C) / Rs
}

TEST(AcResponse, CoupledWindings) {
    // Primary across a 1 ohm source, secondary loaded by 1 Mohm: the secondary sees
    // M / L1 = 0.99 of the primary voltage where the reactance dominates.
    dk::Net net;
    net.src("p", 1.0, 0);
    net.r("s", "0", 1e6);
    net.coupled({{"p", "0"}, {"s", "0"}}, dk::Mat(2, 2, {1.0, 0.99, 0.99, 1.0}));
    const int32_t p = net.names.at("p"), s = net.names.at("s");
    for (double f : {1e3, 1e4}) {
        const Cx ratio = ac(net, f, s) / ac(net, f, p);
        EXPECT_NEAR(ratio.real(), 0.99, 2e-3) << f;
        EXPECT_NEAR(ratio.imag(), 0.0, 2e-2) << f;
    }
}

TEST(AcResponse, UnconnectedNodeAtDc) {
    // Node "2" hangs on a capacitor only: at 0 Hz it gets the tiny diagonal.
    dk::Net net = rcNet();
    net.c("1", "2", 1e-9);
    const int32_t n1 = net.names.at("1"), n2 = net.names.at("2");
    const Cx v1 = ac(net, 0.0, n1), v2 = ac(net, 0.0, n2);
    EXPECT_TRUE(std::isfinite(v2.real()) && std::isfinite(v2.imag()));
    EXPECT_NEAR(std::abs(v1 - 1.0), 0.0, 1e-12);
    EXPECT_EQ(v2, Cx(0.0, 0.0));
    EXPECT_EQ(dk::acResponse(dk::Net{}, {}, {}, 100.0, 0, 0, 0), Cx(0.0, 0.0));
}

TEST(AcResponse, PortJacobians) {
    // Input stage "in" (1 kohm source), output node "o" with 10 kohm to ground; ports
    // o-0 and in-0 form a two-port device.
    dk::Net base;
    base.src("in", 1000.0, 0);
    base.r("o", "0", 10e3);
    rt::addPort(base, "o", "0");
    rt::addPort(base, "in", "0");
    const int32_t o = base.names.at("o"), in = base.names.at("in");
    const std::vector<std::pair<int32_t, int32_t>> grp = {{0, 2}};

    // Self conductance on port 0 acts as a resistor; di0/dv1 as a VC source.
    dk::Net same = base;
    same.r("o", "0", 1.0 / 2e-4);
    same.r("in", "0", 1.0 / 1e-3);
    same.vcs.push_back(dk::Net::VC{o, 0, in, 0, 5e-3});
    const std::vector<std::vector<double>> jac = {{2e-4, 5e-3, 0.0, 1e-3}};
    for (double f : {20.0, 2e3}) {
        const Cx got = dk::acResponse(base, jac, grp, f, 0, o, 0);
        const Cx want = ac(same, f, o);
        EXPECT_LT(std::abs(got - want), 1e-12 * std::abs(want)) << f;
        // Gain: -gm * (in voltage) * (10k || 5k).
        const double vin = 1e-3 / (1e-3 + 1e-3);
        EXPECT_NEAR(got.real(), -5e-3 * vin / (1e-4 + 2e-4), 1e-9) << f;
        // A zero block leaves the ports open.
        EXPECT_EQ(dk::acResponse(base, {{0.0, 0.0, 0.0, 0.0}}, grp, f, 0, in, 0), ac(base, f, in)) << f;
    }
}

}  // namespace
