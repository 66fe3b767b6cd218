/*
 * Checks the dense factorisation, solve and inversion routines, first on small matrices worked out
 * by hand, then on random ones. luAny factors a row-major matrix in place and records its row
 * interchanges, which lusAny needs together with the factors to turn a right-hand side into the
 * solution. solveDense does both steps in one call. Because the exact routines work in place, the
 * tests keep an untouched copy wherever the input is needed again. Variants chosen by size must
 * equal the generic loop bit for bit, while the fast path only has to agree to rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "circuit/cpu.h"
#include "circuit/dense.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Row-major, with entries drawn from -1 to 1 and the diagonal then shifted by -0.5 at even and
// +0.5 at odd positions. Each call advances the caller's generator, so adding or reordering calls
// changes the later matrices of a test.
std::vector<double> randomMatrix(int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(std::size_t(n) * n);
    for (double& x : a) x = u(rng);
    // A moderate diagonal keeps the matrix well conditioned but leaves room for row swaps.
    for (int k = 0; k < n; ++k) a[std::size_t(k) * n + k] += 0.5 * (k % 2 ? 1 : -1);
    return a;
}

// Stricter than == in that 0.0 and -0.0 differ, yet NaNs with equal bits match. The size test
// comes first so that memcmp cannot read past the shorter vector.
bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TEST(Dense, OneByOne) {
    dk::Mat m(1, 1, {4.0});
    ASSERT_TRUE(dk::invert(m));
    EXPECT_EQ(m, dk::Mat(1, 1, {0.25}));

    // The magnitude of the pivot decides, not its sign: -1e-300 is accepted and 1e-301 below is
    // refused, so the limit lies between the two.
    dk::Mat ok(1, 1, {-1e-300});
    ASSERT_TRUE(dk::invert(ok));
    EXPECT_EQ(ok(0, 0), 1.0 / -1e-300);

    dk::Mat tiny(1, 1, {1e-301});
    EXPECT_FALSE(dk::invert(tiny));
    double a[1] = {1e-301}, b[1] = {1.0};
    int32_t piv[1];
    EXPECT_FALSE(dk::luAny(1, a, piv));
    EXPECT_FALSE(dk::solveDense(1, a, b));
}

TEST(Dense, EmptyMatrix) {
    dk::Mat m;
    EXPECT_TRUE(dk::invert(m));
    EXPECT_EQ(m.rows, 0);
    EXPECT_TRUE(m.a.empty());
    // With n = 0 no element may be touched, so null pointers are valid arguments and factorising
    // nothing counts as success.
    EXPECT_TRUE(dk::luAny(0, nullptr, nullptr));
    dk::lusAny(0, nullptr, nullptr, nullptr);
}

TEST(Dense, RowInterchange) {
    double a[4] = {0, 1, 1, 0};
    int32_t piv[2] = {-1, -1};
    ASSERT_TRUE(dk::luAny(2, a, piv));
    // piv[k] is the row exchanged with row k at step k, not a permutation. Here step 0 swaps rows
    // 0 and 1 and step 1 leaves row 1 in place, which gives {1, 1} rather than {1, 0}.
    EXPECT_EQ(piv[0], 1);
    EXPECT_EQ(piv[1], 1);
    double b[2] = {3, 5};
    dk::lusAny(2, a, piv, b);
    EXPECT_EQ(b[0], 5.0);
    EXPECT_EQ(b[1], 3.0);

    double A[4] = {0, 1, 1, 0}, c[2] = {3, 5};
    ASSERT_TRUE(dk::solveDense(2, A, c));
    EXPECT_EQ(c[0], 5.0);
    EXPECT_EQ(c[1], 3.0);

    dk::Mat m(2, 2, {0, 1, 1, 0});
    ASSERT_TRUE(dk::invert(m));
    EXPECT_EQ(m, dk::Mat(2, 2, {0, 1, 1, 0}));
}

TEST(Dense, LargestMagnitudeWinsAndUpperRowWinsTies) {
    // Equal magnitudes in column 0: no interchange, multiplier -1 stored below the diagonal.
    double a[4] = {1, 2, -1, 3};
    int32_t piv[2];
    ASSERT_TRUE(dk::luAny(2, a, piv));
    EXPECT_EQ(piv[0], 0);
    EXPECT_EQ(piv[1], 1);
    EXPECT_EQ(a[2], -1.0);
    // 3 - (-1) * 2 = 5, the trailing entry after elimination.
    EXPECT_EQ(a[3], 5.0);

    // A strictly larger lower entry is swapped up.
    double c[9] = {1, 0, 0, -3, 1, 0, 3, 0, 1};
    int32_t p3[3];
    ASSERT_TRUE(dk::luAny(3, c, p3));
    // Rows 1 and 2 hold -3 and 3, which both beat the 1 in row 0; the tie between them goes to the
    // upper one, row 1.
    EXPECT_EQ(p3[0], 1);
}

TEST(Dense, IdentityIsFixed) {
    for (int n : {1, 2, 5, 16, 17, 32, 33}) {
        dk::Mat m(n, n);
        for (int k = 0; k < n; ++k) m(k, k) = 1.0;
        dk::Mat id = m;
        ASSERT_TRUE(dk::invert(m));
        EXPECT_EQ(m, id) << n;
        std::vector<double> a = id.a, b(n);
        std::vector<int32_t> piv(n, -1);
        ASSERT_TRUE(dk::luAny(n, a.data(), piv.data()));
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(piv[k], k);
            // Half-integers are exact in binary and none of them is zero, so solving with the
            // identity must return them unchanged.
            b[k] = k - 3.5;
        }
        std::vector<double> b0 = b;
        dk::lusAny(n, a.data(), piv.data(), b.data());
        EXPECT_EQ(b, b0) << n;
    }
}

TEST(Dense, SingularFailsInLastColumn) {
    // The 2 is swapped up, the multiplier is 0.5, and 2 - 0.5 * 4 leaves a last pivot of exactly
    // 0.
    dk::Mat m(2, 2, {1, 2, 2, 4});
    EXPECT_FALSE(dk::invert(m));
    double a[4] = {1, 2, 2, 4}, b[2] = {1, 1};
    int32_t piv[2];
    EXPECT_FALSE(dk::luAny(2, a, piv));
    double A[4] = {1, 2, 2, 4};
    EXPECT_FALSE(dk::solveDense(2, A, b));
    // The same matrix at a size served by the generic loop.
    const int n = 40;
    std::mt19937_64 rng(7);
    std::vector<double> big = randomMatrix(n, rng);
    // Doubling is exact in floating point, so elimination cancels one of the twin rows to true
    // zeros. A factor that rounds could leave a small last pivot that passes the limit.
    for (int j = 0; j < n; ++j) big[std::size_t(n - 1) * n + j] = 2.0 * big[std::size_t(n - 2) * n + j];
    std::vector<double> big2 = big, rhs(n, 1.0);
    std::vector<int32_t> pv(n);
    EXPECT_FALSE(dk::luAny(n, big.data(), pv.data()));
    EXPECT_FALSE(dk::solveDense(n, big2.data(), rhs.data()));
}

TEST(Dense, ZeroMultiplierSkipsTheRow) {
    // 0 * inf would turn the lower row into NaN if the zero multiplier were applied.
    double a[4] = {1, INF, 0, 1};
    int32_t piv[2];
    ASSERT_TRUE(dk::luAny(2, a, piv));
    EXPECT_EQ(a[2], 0.0);
    EXPECT_EQ(a[3], 1.0);
    // Skipping the zero multiplier keeps b[1] at 4, so x[1] = 4 / 2 = 2. Back substitution then
    // forms inf - inf * 2, which is NaN, so b[0] is not checked.
    double A[4] = {1, INF, 0, 2}, b[2] = {INF, 4};
    ASSERT_TRUE(dk::solveDense(2, A, b));
    EXPECT_EQ(b[1], 2.0);
}

TEST(Dense, NaNPropagates) {
    dk::Mat m(2, 2, {NaN, 1, 1, 2});
    // Success only means that no pivot was found too small. A NaN is not reported as singular and
    // has to show in the result instead.
    EXPECT_TRUE(dk::invert(m));
    EXPECT_TRUE(std::isnan(m(0, 0)));
    double a[4] = {2, 1, NaN, 3};
    int32_t piv[2];
    ASSERT_TRUE(dk::luAny(2, a, piv));
    // NaN compares false with everything, so it does not displace the 2 as pivot. It becomes the
    // multiplier of row 1 instead, spoils b[1], and reaches b[0] through back substitution.
    EXPECT_EQ(piv[0], 0);
    double b[2] = {1, 1};
    dk::lusAny(2, a, piv, b);
    EXPECT_TRUE(std::isnan(b[0]) && std::isnan(b[1]));
    double A[4] = {NaN, 1, 5, 2}, c[2] = {1, 1};
    EXPECT_TRUE(dk::solveDense(2, A, c));
    EXPECT_TRUE(std::isnan(c[1]));
}

// Every size variant must reproduce the generic loop bit for bit, and solve correctly.
TEST(Dense, SizeVariantsMatchGenericLoop) {
    std::mt19937_64 rng(12345);
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        const std::vector<double> A0 = randomMatrix(n, rng);
        std::vector<double> b0(n);
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        for (double& x : b0) x = u(rng);

        std::vector<double> luV = A0, luG = A0;
        // Filled with -1, which is no row number, so an entry left unwritten by just one of the
        // two routines shows up as a mismatch.
        std::vector<int32_t> pV(n, -1), pG(n, -1);
        ASSERT_TRUE(dk::luAny(n, luV.data(), pV.data()));
        ASSERT_TRUE(dk::luLoop(n, luG.data(), pG.data()));
        EXPECT_TRUE(sameBits(luV, luG));
        EXPECT_EQ(pV, pG);

        std::vector<double> xV = b0, xG = b0;
        dk::lusAny(n, luV.data(), pV.data(), xV.data());
        dk::lusLoop(n, luG.data(), pG.data(), xG.data());
        EXPECT_TRUE(sameBits(xV, xG));

        std::vector<double> sA = A0, sB = b0, gA = A0, gB = b0;
        ASSERT_TRUE(dk::solveDense(n, sA.data(), sB.data()));
        ASSERT_TRUE(dk::solveLoop(n, gA.data(), gB.data()));
        EXPECT_TRUE(sameBits(sB, gB));
        // The overwritten matrices must match too, not just the solutions.
        EXPECT_TRUE(sameBits(sA, gA));

        // Both solutions satisfy A x = b.
        double worst = 0.0;
        for (int i = 0; i < n; ++i) {
            // Each residual starts at -b and adds the row of A times x, using A0 because the
            // working copies have been overwritten.
            double r1 = -b0[i], r2 = -b0[i];
            for (int j = 0; j < n; ++j) {
                r1 += A0[std::size_t(i) * n + j] * xV[j];
                r2 += A0[std::size_t(i) * n + j] * sB[j];
            }
            worst = std::fmax(worst, std::fmax(std::fabs(r1), std::fabs(r2)));
        }
        EXPECT_LT(worst, 1e-11);

        // A * inv(A) = I.
        dk::Mat inv(n, n, A0);
        ASSERT_TRUE(dk::invert(inv));
        double err = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += A0[std::size_t(i) * n + k] * inv(k, j);
                err = std::fmax(err, std::fabs(s - (i == j ? 1.0 : 0.0)));
            }
        EXPECT_LT(err, 1e-11);
    }
}

// One of the fast path's factorisation forms: its factor and solve, and the storage it
// needs for an n x n matrix.
struct FastForm {
    const char* name;
    // Largest n the form is tested with.
    int32_t maxN;
    // Reads the matrix, writes the pivot rows and the factored form, and returns false for a
    // singular matrix.
    bool (*factor)(int32_t, const double*, int32_t*, double*) noexcept;
    // Takes the factored form and pivot rows from factor and overwrites the right-hand side with
    // the solution.
    void (*solve)(int32_t, const double*, const int32_t*, double*) noexcept;
    // Number of doubles the factored form needs for a given n.
    int32_t (*size)(int32_t) noexcept;
};

// The fast path's factorisation and solve: the pivot rows of luAny, and solutions that
// agree with the exact routines to rounding, for every size they take (several padding
// cases) on random diagonally weighted matrices and on matrices that need row
// interchanges; the input is left alone and a singular matrix is reported.
TEST(DenseFast, MatchesLuAnyToRounding) {
    const FastForm forms[] = {
        {"solve form", 32, &dk::luFast, &dk::lusFast, &dk::solveFormSize},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const FastForm& f : forms) {
        for (int32_t n = 1; n <= f.maxN; ++n) {
            for (int kind = 0; kind < 2; ++kind) {
                std::vector<double> a(std::size_t(n * n));
                for (int32_t i = 0; i < n; ++i)
                    for (int32_t j = 0; j < n; ++j)
                        // kind 1 makes the diagonal small so that rows must be interchanged
                        a[std::size_t(i * n + j)] = u(rng) + (i == j ? (kind == 0 ? 4.0 : 0.01) : 0.0);
                // Allocated to the padded length with zeros behind the n real entries; y is copied
                // from it and so has the same room when the fast solve runs.
                std::vector<double> b(std::size_t(dk::padded(n)), 0.0);
                for (int32_t i = 0; i < n; ++i) b[std::size_t(i)] = u(rng);

                std::vector<double> lu = a, x = b;
                // Different fill values, so a pivot entry that neither routine writes cannot pass
                // as equal.
                std::vector<int32_t> piv(std::size_t(n), 0), pivF(std::size_t(n), -1);
                ASSERT_TRUE(dk::luAny(n, lu.data(), piv.data()));
                dk::lusAny(n, lu.data(), piv.data(), x.data());

                // The storage starts out as 7.0 rather than zero, so a form that relied on cleared
                // memory would give wrong solutions.
                std::vector<double> sf(std::size_t(f.size(n)), 7.0), y = b;
                const std::vector<double> a0 = a;
                ASSERT_TRUE(f.factor(n, a.data(), pivF.data(), sf.data())) << f.name;
                EXPECT_EQ(a, a0) << f.name << " leaves its input alone";
                EXPECT_EQ(pivF, piv) << f.name << " n " << n;
                f.solve(n, sf.data(), pivF.data(), y.data());
                double scale = 0;
                // The tolerance follows the largest solution entry: with a maximum of 0.5 the
                // allowed difference is 5e-12.
                for (int32_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(x[std::size_t(i)]));
                for (int32_t i = 0; i < n; ++i)
                    EXPECT_NEAR(y[std::size_t(i)], x[std::size_t(i)], 1e-11 * scale)
                        << f.name << " n " << n << " kind " << kind;
            }
        }
        double s[4] = {1, 2, 2, 4}, sf[64];
        int32_t piv[2];
        EXPECT_FALSE(f.factor(2, s, piv, sf)) << f.name << ": singular";
    }
    if (dk::hasAvx2Fma()) {
        // 17 rows with a stride of 20, the next multiple of four doubles, which is what 32 bytes
        // hold. The matrix is the identity and thus invertible, so a refusal can only come from
        // its size.
        alignas(32) double big[17 * 20] = {};
        int32_t piv[17];
        for (int i = 0; i < 17; ++i) big[i * 20 + i] = 1.0;
        EXPECT_FALSE(dk::invRowsFast(17, big, piv)) << "the inverse form takes at most 16";
    }
}

}  // namespace
