// dk::LowRank against a dense solve of the Newton matrix it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "circuit/cpu.h"
#include "circuit/dense.h"
#include "circuit/lowrank.h"

namespace {

// A group as the runner hands it over: devices with their global port ranges (with gaps
// between them, so that global and group port numbers differ), the Jacobian rows filed
// 16 per global port, and the group's columns of K.
struct Group {
    std::vector<dk::PortRange> devices;
    int32_t m = 0;
    std::vector<double> J;      // 16 per global port
    std::vector<double> kCols;  // m x m, kCols[j m + r] = K(r, j)

    Group(const std::vector<int32_t>& sizes, std::mt19937_64& rng, double kScale = 0.3) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        int32_t port = 1;
        for (int32_t n : sizes) {
            devices.push_back({port, n});
            port += n + 2;
            m += n;
        }
        J.assign(std::size_t(16 * port), 0.0);
        for (const dk::PortRange& d : devices)
            for (int32_t a = 0; a < d.n; ++a)
                for (int32_t c = 0; c < d.n; ++c) J[std::size_t(16 * (d.port0 + a) + c)] = u(rng);
        kCols.resize(std::size_t(m) * std::size_t(m));
        for (double& x : kCols) x = kScale * u(rng);
    }

    double& jac(int32_t device, int32_t a, int32_t c) {
        return J[std::size_t(16 * (devices[std::size_t(device)].port0 + a) + c)];
    }

    // A^-1 b by a dense solve of A = I - K J, with J's rows as filed now.
    std::vector<double> denseStep(const std::vector<double>& b) const {
        const std::size_t ms = std::size_t(m);
        std::vector<double> A(ms * ms, 0.0);
        int32_t off = 0;
        for (const dk::PortRange& d : devices) {
            for (int32_t c = 0; c < d.n; ++c)
                for (std::size_t r = 0; r < ms; ++r) {
                    double s = 0;
                    for (int32_t a = 0; a < d.n; ++a)
                        s += kCols[std::size_t(off + a) * ms + r] * J[std::size_t(16 * (d.port0 + a) + c)];
                    A[r * ms + std::size_t(off + c)] = (int32_t(r) == off + c ? 1.0 : 0.0) - s;
                }
            off += d.n;
        }
        std::vector<double> x(b.begin(), b.begin() + m);
        EXPECT_TRUE(dk::solveDense(m, A.data(), x.data()));
        return x;
    }
};

std::vector<double> randomVector(int32_t m, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(std::size_t(dk::padded(m)), 0.0);
    for (int32_t k = 0; k < m; ++k) b[std::size_t(k)] = u(rng);
    return b;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    double scale = 0;
    for (double x : want) scale = std::max(scale, std::fabs(x));
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-11 * scale) << what << " entry " << k;
}

// Device mixes the amplifier's groups have (triodes of 2 ports, pentodes of 3) and the
// other sizes a device may have, up to 16 ports in all.
const std::vector<std::vector<int32_t>> MIXES = {
    {1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 2, 2}, {4, 1, 3, 2, 4}, {2, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// With every row kept, the step is the dense solve's; rows of zeros (a grid without
// current) are left out and change nothing; rows whose terms are at most drop are left
// out, and the step is then the dense solve without them. A large K makes S far from
// the identity, so that its inversion must interchange rows.
TEST(LowRank, StepIsTheDenseSolveOfWhatItKeeps) {
    if (!dk::hasAvx2Fma()) GTEST_SKIP() << "the low-rank form needs AVX2 and FMA";
    std::mt19937_64 rng(5);
    for (const double kScale : {0.3, 3.0})
        for (const std::vector<int32_t>& mix : MIXES) {
            Group grp(mix, rng, kScale);
            dk::LowRank lr;
            lr.set(grp.m, grp.kCols.data());
            const std::vector<double> b = randomVector(grp.m, rng);

            ASSERT_TRUE(lr.factor(grp.devices.data(), int32_t(grp.devices.size()), grp.J.data(), 0.0));
            EXPECT_EQ(lr.r, grp.m);
            std::vector<double> x = b;
            lr.solve(x.data());
            expectNear({x.begin(), x.begin() + grp.m}, grp.denseStep(b), "all rows");

            // Every other device loses its first row; the last device's last row becomes tiny.
            int32_t zeroed = 0;
            for (std::size_t d = 0; d < grp.devices.size(); d += 2, ++zeroed)
                for (int32_t c = 0; c < grp.devices[d].n; ++c) grp.jac(int32_t(d), 0, c) = 0.0;
            ASSERT_TRUE(lr.factor(grp.devices.data(), int32_t(grp.devices.size()), grp.J.data(), 0.0));
            EXPECT_EQ(lr.r, grp.m - zeroed);
            x = b;
            lr.solve(x.data());
            expectNear({x.begin(), x.begin() + grp.m}, grp.denseStep(b), "zero rows");

            const int32_t last = int32_t(grp.devices.size()) - 1, lastRow = grp.devices.back().n - 1;
            if (last % 2 == 0 && lastRow == 0) continue;  // that row is zero already
            for (int32_t c = 0; c < grp.devices.back().n; ++c) grp.jac(last, lastRow, c) = 1e-9 * (c + 1);
            const double drop = 1e-6;  // |K| < 3, so the tiny row's terms stay below it
            ASSERT_TRUE(lr.factor(grp.devices.data(), int32_t(grp.devices.size()), grp.J.data(), drop));
            EXPECT_EQ(lr.r, grp.m - zeroed - 1);
            x = b;
            lr.solve(x.data());
            for (int32_t c = 0; c < grp.devices.back().n; ++c) grp.jac(last, lastRow, c) = 0.0;
            expectNear({x.begin(), x.begin() + grp.m}, grp.denseStep(b), "tiny row left out");
        }
}

// The factorisation keeps the Jacobian it was made with: rows filed later do not
// change its steps (the runner keeps a factorisation across Newton iterations).
TEST(LowRank, KeepsTheJacobianOfItsFactorisation) {
    if (!dk::hasAvx2Fma()) GTEST_SKIP() << "the low-rank form needs AVX2 and FMA";
    std::mt19937_64 rng(8);
    Group grp({2, 2, 3, 3}, rng);
    dk::LowRank lr;
    lr.set(grp.m, grp.kCols.data());
    ASSERT_TRUE(lr.factor(grp.devices.data(), int32_t(grp.devices.size()), grp.J.data(), 0.0));
    const std::vector<double> b = randomVector(grp.m, rng);
    const std::vector<double> want = grp.denseStep(b);
    for (double& j : grp.J) j *= 3.0;
    std::vector<double> x = b;
    lr.solve(x.data());
    expectNear({x.begin(), x.begin() + grp.m}, want, "after new rows were filed");
}

// Edge cases: no row left (A = I leaves b as it is), a NaN that must keep its row in
// (however small its other terms) and reach the step, a singular S.
TEST(LowRank, NoRowsNaNAndSingular) {
    if (!dk::hasAvx2Fma()) GTEST_SKIP() << "the low-rank form needs AVX2 and FMA";
    std::mt19937_64 rng(3);
    Group grp({2, 3}, rng);
    dk::LowRank lr;
    lr.set(grp.m, grp.kCols.data());
    const std::vector<double> b = randomVector(grp.m, rng);

    std::fill(grp.J.begin(), grp.J.end(), 1e-12);
    ASSERT_TRUE(lr.factor(grp.devices.data(), 2, grp.J.data(), 1e-6));
    EXPECT_EQ(lr.r, 0);
    std::vector<double> x = b;
    lr.solve(x.data());
    EXPECT_EQ(x, b);

    grp.jac(1, 2, 1) = std::numeric_limits<double>::quiet_NaN();
    lr.factor(grp.devices.data(), 2, grp.J.data(), 1e-6);
    EXPECT_EQ(lr.r, 1) << "the row with the NaN stays in";
    x = b;
    lr.solve(x.data());
    for (int32_t k = 0; k < grp.m; ++k) EXPECT_TRUE(std::isnan(x[std::size_t(k)])) << k;

    // One port with K = 1 and J = 1: S = 1 - 1 = 0.
    const double one = 1.0;
    dk::LowRank single;
    single.set(1, &one);
    std::vector<double> J(32, 0.0);
    J[16] = 1.0;
    const dk::PortRange port{1, 1};
    EXPECT_FALSE(single.factor(&port, 1, J.data(), 0.0));
}

}  // namespace
