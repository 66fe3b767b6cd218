/*
 * Solves and inverts small dense row-major matrices by Gaussian elimination with row pivoting.
 * Callers either factorise once with luAny and pass the factors and pivot rows to lusAny for each
 * right-hand side, or use solveDense to eliminate a matrix and its single right-hand side
 * together. Both paths pick a size-specialised instantiation from tables filled at start-up, and
 * larger sizes run the generic loop. invert works separately, reducing the matrix to the identity
 * while the same row operations build the inverse beside it.
 */
#include "circuit/dense.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "circuit/cpu.h"
#include "circuit/pivot.h"

namespace dk {

namespace {

// The kernels are written once with the size as a template parameter: N > 0 fixes
// the size at compile time (the compiler unrolls the loops), N = 0 takes it from
// the argument. Both instantiations perform the same operations in the same order.

#define ZEL_KERNEL inline __attribute__((always_inline))

// Leaves U on and above the diagonal and the multipliers of L below it, whose unit diagonal is not
// stored. piv[k] is the row exchanged with row k at step k, so it is a sequence of swaps rather
// than a permutation vector.
template <int N>
ZEL_KERNEL bool luBody(int32_t nArg, double* a, int32_t* piv) noexcept {
    const int n = N > 0 ? N : nArg;
    for (int k = 0; k < n; ++k) {
        double best;
        const int p = pivotRow(a, n, n, k, best);
        if (best < TINY_PIVOT) return false;
        piv[k] = p;
        if (p != k) {
            double* rp = a + p * n;
            double* rk = a + k * n;
            // The swap covers the whole row, including the multipliers already stored left of
            // column k. That lets lusBody apply every interchange to b before it starts on L.
            for (int j = 0; j < n; ++j) std::swap(rp[j], rk[j]);
        }
        // The last column has no rows beneath it, but its pivot has still been tested above.
        if (k == n - 1) return true;
        const double* rk = a + k * n;
        const double r = 1.0 / rk[k];
        for (int i = k + 1; i < n; ++i) {
            double* ri = a + i * n;
            const double l = ri[k] * r;
            ri[k] = l;
            // A zero multiplier would change nothing in finite arithmetic; skipping it saves the
            // row update. A NaN multiplier compares unequal to zero and so still spreads.
            if (l != 0.0) {
                for (int j = k + 1; j < n; ++j) ri[j] -= l * rk[j];
            }
        }
    }
    return true;
}

// Example: A = [[1, 2], [3, 4]] factorises to [[3, 4], [1/3, 2/3]] with piv = {1, 1}. For b = (5,
// 11) the swap gives (11, 5), the forward pass (11, 4/3), and the backward pass x1 = 2, then x0 =
// (11 - 4 * 2) / 3 = 1.
template <int N>
ZEL_KERNEL void lusBody(int32_t nArg, const double* lu, const int32_t* piv, double* b) noexcept {
    const int n = N > 0 ? N : nArg;
    // The swaps must run in ascending k, the order in which the factorisation made them, because a
    // later one may move an entry that an earlier one placed.
    for (int k = 0; k < n; ++k) {
        if (piv[k] != k) std::swap(b[k], b[piv[k]]);
    }
    // Forward substitution by columns: b[k] is final once columns 0 to k - 1 are subtracted, and
    // needs no division because L has a unit diagonal.
    for (int k = 0; k < n - 1; ++k) {
        const double bk = b[k];
        for (int i = k + 1; i < n; ++i) b[i] -= lu[i * n + k] * bk;
    }
    for (int i = n - 1; i >= 0; --i) {
        const double* ri = lu + i * n;
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= ri[j] * b[j];
        b[i] = s / ri[i];
    }
}

// Applies each row operation to b at once, so no pivot list is needed. The multipliers are not
// kept, which is why A cannot serve a second right-hand side. With m = 0 no loop runs and the
// result is true.
template <int N>
ZEL_KERNEL bool solveBody(int32_t mArg, double* A, double* b) noexcept {
    const int m = N > 0 ? N : mArg;
    for (int k = 0; k < m; ++k) {
        double best;
        const int p = pivotRow(A, m, m, k, best);
        if (best < TINY_PIVOT) return false;
        double* rk = A + k * m;
        if (p != k) {
            double* rp = A + p * m;
            for (int j = 0; j < m; ++j) std::swap(rp[j], rk[j]);
            std::swap(b[p], b[k]);
        }
        const double r = 1.0 / rk[k];
        for (int i = k + 1; i < m; ++i) {
            double* ri = A + i * m;
            const double f = ri[k] * r;
            if (f != 0.0) {
                // Starts right of the pivot column: the entries below the diagonal keep stale
                // values, which back substitution does not read.
                for (int j = k + 1; j < m; ++j) ri[j] -= f * rk[j];
                b[i] -= f * b[k];
            }
        }
    }
    for (int i = m - 1; i >= 0; --i) {
        const double* ri = A + i * m;
        double s = b[i];
        for (int j = i + 1; j < m; ++j) s -= ri[j] * b[j];
        b[i] = s / ri[i];
    }
    return true;
}

#undef ZEL_KERNEL

// Each kernel twice: for the x86-64 baseline and for processors with AVX2, where the
// compiler may use wider vectors for the row updates. Both perform the same IEEE
// multiplies and subtractions (no FMA) in the same order, so results are identical.
template <int N>
bool luT(int32_t n, double* a, int32_t* piv) noexcept {
    return luBody<N>(n, a, piv);
}
template <int N>
void lusT(int32_t n, const double* lu, const int32_t* piv, double* b) noexcept {
    lusBody<N>(n, lu, piv, b);
}
template <int N>
bool solveT(int32_t m, double* A, double* b) noexcept {
    return solveBody<N>(m, A, b);
}
template <int N>
__attribute__((target("avx2"))) bool luTAvx2(int32_t n, double* a, int32_t* piv) noexcept {
    // The body is force-inlined, so its loops are compiled under this function's avx2 target
    // instead of the baseline one.
    return luBody<N>(n, a, piv);
}
template <int N>
__attribute__((target("avx2"))) void lusTAvx2(int32_t n, const double* lu, const int32_t* piv, double* b) noexcept {
    lusBody<N>(n, lu, piv, b);
}
template <int N>
__attribute__((target("avx2"))) bool solveTAvx2(int32_t m, double* A, double* b) noexcept {
    return solveBody<N>(m, A, b);
}

// Bounds the factor and the solve tables alike; luAny and lusAny index them with n - 1 after
// checking against it.
constexpr int LU_SIZES = 32;
constexpr int SOLVE_SIZES = 32;

using LuFn = bool (*)(int32_t, double*, int32_t*) noexcept;
using LusFn = void (*)(int32_t, const double*, const int32_t*, double*) noexcept;
using SolveFn = bool (*)(int32_t, double*, double*) noexcept;

// Jump tables: entry s - 1 is the variant for size s.
template <std::size_t... I>
constexpr std::array<LuFn, sizeof...(I)> luTable(bool avx2, std::index_sequence<I...>) {
    // The index pack 0 to 31 becomes the template sizes 1 to 32, so no entry instantiates size 0,
    // which would mean the generic loop.
    return avx2 ? std::array<LuFn, sizeof...(I)>{&luTAvx2<int(I) + 1>...}
                : std::array<LuFn, sizeof...(I)>{&luT<int(I) + 1>...};
}
template <std::size_t... I>
constexpr std::array<LusFn, sizeof...(I)> lusTable(bool avx2, std::index_sequence<I...>) {
    return avx2 ? std::array<LusFn, sizeof...(I)>{&lusTAvx2<int(I) + 1>...}
                : std::array<LusFn, sizeof...(I)>{&lusT<int(I) + 1>...};
}
template <std::size_t... I>
constexpr std::array<SolveFn, sizeof...(I)> solveTable(bool avx2, std::index_sequence<I...>) {
    return avx2 ? std::array<SolveFn, sizeof...(I)>{&solveTAvx2<int(I) + 1>...}
                : std::array<SolveFn, sizeof...(I)>{&solveT<int(I) + 1>...};
}

// AVX2 variants where the processor has them, chosen once at start-up.
const auto LU_TAB = luTable(hasAvx2(), std::make_index_sequence<LU_SIZES>{});
const auto LUS_TAB = lusTable(hasAvx2(), std::make_index_sequence<LU_SIZES>{});
const auto SOLVE_TAB = solveTable(hasAvx2(), std::make_index_sequence<SOLVE_SIZES>{});

}  // namespace

bool luLoop(int32_t n, double* a, int32_t* piv) noexcept { return luT<0>(n, a, piv); }

void lusLoop(int32_t n, const double* lu, const int32_t* piv, double* b) noexcept { lusT<0>(n, lu, piv, b); }

bool solveLoop(int32_t m, double* A, double* b) noexcept { return solveT<0>(m, A, b); }

bool luAny(int32_t n, double* a, int32_t* piv) noexcept {
    if (n <= 0) return true;
    if (n <= LU_SIZES) return LU_TAB[n - 1](n, a, piv);
    return luT<0>(n, a, piv);
}

void lusAny(int32_t n, const double* lu, const int32_t* piv, double* b) noexcept {
    if (n <= 0) return;
    if (n <= LU_SIZES) {
        LUS_TAB[n - 1](n, lu, piv, b);
        return;
    }
    lusT<0>(n, lu, piv, b);
}

bool solveDense(int32_t m, double* A, double* b) noexcept {
    // Sizes outside the table, zero included, fall through to the generic loop.
    if (m >= 1 && m <= SOLVE_SIZES) return SOLVE_TAB[m - 1](m, A, b);
    return solveT<0>(m, A, b);
}

bool invert(Mat& m) {
    std::vector<double> B;
    return invert(m, B);
}

// Example: [[0, 2], [4, 0]] swaps its rows in column 0, turning the identity into [[0, 1], [1,
// 0]]; dividing the rows by the pivots 4 and 2 leaves the inverse [[0, 0.25], [0.5, 0]]. Since the
// swaps act on both halves, no interchange has to be undone at the end.
bool invert(Mat& m, std::vector<double>& work) {
    const int n = m.rows;
    if (n < 1) {
        m.rows = n;
        m.cols = n;
        m.a.clear();
        return true;
    }
    // The two halves have different strides: rows of m are s entries apart, those of B always n.
    const int s = m.cols;
    double* M = m.a.data();
    const std::size_t nn = std::size_t(n) * n;
    if (work.size() < nn) work.resize(nn);
    double* const B = work.data();
    // work may hold the remains of an earlier inversion, so the identity is rebuilt on every call.
    std::fill(B, B + nn, 0.0);
    for (int k = 0; k < n; ++k) B[std::size_t(k) * n + k] = 1.0;

    for (int j = 0; j < n; ++j) {
        double best;
        const int p = pivotRow(M, s, n, j, best);
        if (best < TINY_PIVOT) return false;
        double* mj = M + std::size_t(j) * s;
        double* bj = B + std::size_t(j) * n;
        if (p != j) {
            double* mp = M + std::size_t(p) * s;
            double* bp = B + std::size_t(p) * n;
            for (int c = 0; c < n; ++c) std::swap(mp[c], mj[c]);
            for (int c = 0; c < n; ++c) std::swap(bp[c], bj[c]);
        }
        // Columns left of j are never read again: only the columns from j on
        // take part in the remaining pivots and multipliers.
        const double r = 1.0 / mj[j];
        for (int c = j; c < n; ++c) mj[c] *= r;
        // B needs its full width, unlike the row of M above, because the inverse can fill in on
        // both sides of column j.
        for (int c = 0; c < n; ++c) bj[c] *= r;
        // Clears column j above the pivot as well as below it, so no back substitution follows.
        for (int i = 0; i < n; ++i) {
            if (i == j) continue;
            double* mi = M + std::size_t(i) * s;
            const double f = mi[j];
            if (f == 0.0) continue;
            for (int c = j; c < n; ++c) mi[c] -= f * mj[c];
            double* bi = B + std::size_t(i) * n;
            for (int c = 0; c < n; ++c) bi[c] -= f * bj[c];
        }
    }
    m.rows = n;
    m.cols = n;
    // Only a completed inversion gets here; the inverse is stored packed, with stride n whatever
    // the stride was on entry.
    m.a.assign(B, B + nn);
    return true;
}

}  // namespace dk
