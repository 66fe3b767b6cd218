// The AVX2 span kernels against the scalar loops they stand in for, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "circuit/cpu.h"
#include "circuit/span.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lengths across whole registers and every tail; a NaN (two payloads, so that the first
// one must be the one returned) or an infinity at the start, in a register, in the tail.
struct Case {
    int32_t n;
    int32_t special;  // index of the special entries, -1 for none
    double value;
};

const Case CASES[] = {
    {0, -1, 0},   {1, -1, 0},   {3, -1, 0},   {4, -1, 0},  {7, -1, 0},    {10, -1, 0},       {16, -1, 0},
    {10, 0, NaN}, {10, 5, NaN}, {10, 9, NaN}, {3, 1, NaN}, {16, 15, NaN}, {10, 8, INFINITY}, {10, 2, -INFINITY},
};

std::vector<double> entries(const Case& c, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    std::vector<double> v(std::size_t(c.n) + 4, 7.0);  // entries past n must not count
    for (int32_t k = 0; k < c.n; ++k) v[std::size_t(k)] = u(rng);
    if (c.special >= 0) {
        v[std::size_t(c.special)] = c.value;
        if (std::isnan(c.value) && c.special + 1 < c.n)  // a second NaN with another payload
            v[std::size_t(c.special + 1)] = -std::nan("7");
    }
    return v;
}

TEST(Span, KernelsMatchTheScalarLoopsBitForBit) {
    if (!dk::hasAvx2()) GTEST_SKIP() << "the span kernels need AVX2";
    std::mt19937_64 rng(5);
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " special at " << c.special << " = " << c.value);
        const std::vector<double> v = entries(c, rng);
        const std::vector<double> q = entries(Case{c.n, -1, 0}, rng);

        EXPECT_TRUE(sameBits(dk::maxAbsAvx2(v.data(), c.n), dk::maxAbs(v.data(), c.n)));

        // residual: p - pk into res, with its largest magnitude
        std::vector<double> res(v.size(), -1.0), want(v.size(), -1.0);
        const double e = dk::residualAvx2(v.data(), q.data(), res.data(), c.n);
        for (int32_t k = 0; k < c.n; ++k) want[std::size_t(k)] = v[std::size_t(k)] - q[std::size_t(k)];
        EXPECT_TRUE(sameBits(e, dk::maxAbs(want.data(), c.n)));
        for (std::size_t k = 0; k < v.size(); ++k) EXPECT_TRUE(sameBits(res[k], want[k])) << "res " << k;

        // step: p += scale b, nothing written past n
        std::vector<double> p = q, ref = q;
        dk::stepAvx2(p.data(), 0.37, v.data(), c.n);
        for (int32_t k = 0; k < c.n; ++k) ref[std::size_t(k)] += 0.37 * v[std::size_t(k)];
        for (std::size_t k = 0; k < p.size(); ++k) EXPECT_TRUE(sameBits(p[k], ref[k])) << "p " << k;
    }
}

// The NaN returned is the first one's magnitude, as the scalar scan returns it.
TEST(Span, FirstNaNIsReturned) {
    const double first = std::nan("3"), second = std::nan("9");
    const double v[6] = {1.0, -2.0, -first, 4.0, second, 0.5};
    const double scalar = dk::maxAbs(v, 6);
    EXPECT_TRUE(sameBits(scalar, std::fabs(first)));
    if (dk::hasAvx2()) {
        EXPECT_TRUE(sameBits(dk::maxAbsAvx2(v, 6), scalar));
    }
}

}  // namespace
