#include <cmath>
#include <cstddef>
#include <utility>

#include <immintrin.h>

#include "circuit/dense.h"
#include "circuit/pivot.h"

namespace dk {

// Solve form: Lt (n rows of padded(n)): row k holds column k of L in entries k+1 ...
// n-1; Ut (n rows): row i holds column i of U in entries 0 ... i-1; then the n
// reciprocal pivots 1/U[i][i]. Every other entry is zero. The solves run down these
// contiguous rows (forward by the columns of L, back by the columns of U) and multiply
// by the reciprocal pivots instead of dividing.

namespace {

// Copies the n x n row-major a into rows of stride s, zero-padded.
inline void copyPadded(int32_t n, const double* a, int32_t s, double* w) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) w[i * s + j] = a[std::size_t(i) * n + j];
        for (int32_t j = n; j < s; ++j) w[i * s + j] = 0.0;
    }
}

}  // namespace

// LU factorisation straight into solve form. The matrix is copied into padded rows W;
// column k is eliminated below the pivot with the multipliers written to row k of Lt
// and the column cleared, so that W ends as U (copied by columns into Ut) with the
// reciprocal pivots beside it. Row interchanges also exchange the multipliers already
// stored, as luAny does.
bool luFast(int32_t n, const double* a, int32_t* piv, double* sf) noexcept {
    const int32_t s = padded(n);
    double* lt = sf;
    double* ut = sf + std::size_t(n) * s;
    double* rd = ut + std::size_t(n) * s;
    alignas(32) double w[32 * 32];
    copyPadded(n, a, s, w);
    for (int32_t k = 0; k < n * s; ++k) lt[k] = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        double best;
        const int32_t p = pivotRow(w, s, n, k, best);
        if (best < TINY_PIVOT) return false;
        piv[k] = p;
        if (p != k) {
            for (int32_t j = k & ~3; j < s; ++j) std::swap(w[k * s + j], w[p * s + j]);
            for (int32_t c = 0; c < k; ++c) std::swap(lt[c * s + k], lt[c * s + p]);
        }
        const double r = 1.0 / w[k * s + k];
        rd[k] = r;
        const double* wk = w + k * s;
        double* lk = lt + std::size_t(k) * s;
        for (int32_t i = k + 1; i < n; ++i) {
            double* wi = w + i * s;
            const double l = wi[k] * r;
            lk[i] = l;
            wi[k] = 0.0;
            if (l == 0.0) continue;
            for (int32_t j = k + 1; j < n; ++j) wi[j] -= l * wk[j];
        }
    }
    for (int32_t k = n; k < s; ++k) rd[k] = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double* u = ut + std::size_t(i) * s;
        for (int32_t j = 0; j < i; ++j) u[j] = w[j * s + i];  // U[j][i]
        for (int32_t j = i; j < s; ++j) u[j] = 0.0;
    }
    return true;
}

void lusFast(int32_t n, const double* sf, const int32_t* piv, double* b) noexcept {
    const int32_t s = padded(n);
    const double* lt = sf;
    const double* ut = sf + std::size_t(n) * s;
    const double* rd = ut + std::size_t(n) * s;
    for (int32_t k = 0; k < n; ++k)
        if (piv[k] != k) std::swap(b[k], b[piv[k]]);
    for (int32_t k = n; k < s; ++k) b[k] = 0.0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        const double bk = b[k];
        const double* r = lt + std::size_t(k) * s;
        for (int32_t j = k + 1; j < n; ++j) b[j] -= r[j] * bk;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        const double bi = b[i] * rd[i];
        b[i] = bi;
        const double* r = ut + std::size_t(i) * s;
        for (int32_t j = 0; j < i; ++j) b[j] -= r[j] * bi;
    }
}

// Inverse form: Gauss-Jordan elimination with the pivoting rule of luAny on rows padded
// to STRIDE = 4 NV entries, kept in AVX registers four entries at a time. The elimination is
// done in place: when column k is eliminated its entries are replaced by those of the
// inverse, so the row interchanges make the result the inverse of the matrix with its
// rows interchanged, (P A)^-1, and a solve undoes the interchanges. Row k is scaled by
// the reciprocal pivot, then subtracted from every other row with one fused multiply-add
// per four entries.
namespace {

alignas(32) constexpr int64_t LANE_MASK[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};

template <int NV>
__attribute__((target("avx2,fma"))) bool invertRows(int32_t n, double* w, int32_t* piv) noexcept {
    constexpr int32_t STRIDE = 4 * NV;
    const __m256d zero = _mm256_setzero_pd();
    for (int32_t k = 0; k < n; ++k) {
        double best;
        const int32_t p = pivotRow(w, STRIDE, n, k, best);
        if (best < TINY_PIVOT) return false;
        piv[k] = p;
        double* wk = w + k * STRIDE;
        if (p != k) {
            double* wp = w + p * STRIDE;
            for (int q = 0; q < NV; ++q) {
                const __m256d t = _mm256_load_pd(wk + 4 * q);
                _mm256_store_pd(wk + 4 * q, _mm256_load_pd(wp + 4 * q));
                _mm256_store_pd(wp + 4 * q, t);
            }
        }
        // Row k times the reciprocal pivot, whose own entry becomes that reciprocal.
        const __m256d r = _mm256_set1_pd(1.0 / wk[k]);
        const int32_t kq = k >> 2;
        const __m256d mk = _mm256_load_pd(reinterpret_cast<const double*>(LANE_MASK[k & 3]));
        __m256d rowK[NV];
        for (int q = 0; q < NV; ++q) rowK[q] = _mm256_mul_pd(_mm256_load_pd(wk + 4 * q), r);
        rowK[kq] = _mm256_blendv_pd(rowK[kq], r, mk);
        for (int q = 0; q < NV; ++q) _mm256_store_pd(wk + 4 * q, rowK[q]);
        // Every other row loses f times row k; its entry in column k starts from zero, so
        // it ends as -f / pivot. The blend avoids a narrow store before a wide load.
        for (int32_t i = 0; i < n; ++i) {
            double* wi = w + i * STRIDE;
            const double f = wi[k];
            if (i == k || f == 0.0) continue;
            const __m256d f4 = _mm256_set1_pd(f);
            for (int q = 0; q < NV; ++q) {
                __m256d v = _mm256_load_pd(wi + 4 * q);
                if (q == kq) v = _mm256_blendv_pd(v, zero, mk);
                _mm256_store_pd(wi + 4 * q, _mm256_fnmadd_pd(f4, rowK[q], v));
            }
        }
    }
    return true;
}

// y = the n vectors of STRIDE = 4 NV entries at v (one after the other) weighted by t[0 .. n),
// in two interleaved sums; y may be t.
template <int NV>
__attribute__((target("avx2,fma"))) void weightedSum(const double* v, int32_t n, const double* t, double* y) noexcept {
    constexpr int32_t STRIDE = 4 * NV;
    __m256d s0[NV], s1[NV];
    for (int q = 0; q < NV; ++q) s0[q] = s1[q] = _mm256_setzero_pd();
    int32_t j = 0;
    for (; j + 2 <= n; j += 2) {
        const __m256d t0 = _mm256_set1_pd(t[j]), t1 = _mm256_set1_pd(t[j + 1]);
        const double* c = v + std::size_t(j) * STRIDE;
        for (int q = 0; q < NV; ++q) {
            s0[q] = _mm256_fmadd_pd(_mm256_loadu_pd(c + 4 * q), t0, s0[q]);
            s1[q] = _mm256_fmadd_pd(_mm256_loadu_pd(c + STRIDE + 4 * q), t1, s1[q]);
        }
    }
    if (j < n) {
        const __m256d t0 = _mm256_set1_pd(t[j]);
        const double* c = v + std::size_t(j) * STRIDE;
        for (int q = 0; q < NV; ++q) s0[q] = _mm256_fmadd_pd(_mm256_loadu_pd(c + 4 * q), t0, s0[q]);
    }
    for (int q = 0; q < NV; ++q) _mm256_storeu_pd(y + 4 * q, _mm256_add_pd(s0[q], s1[q]));
}

// x = A^-1 t = P^T (STRIDE^T t) for STRIDE = (P A^T)^-1 by rows: the rows of STRIDE weighted by t, then
// the interchanges undone, last first.
template <int NV>
__attribute__((target("avx2,fma"))) void solveRows(int32_t n, const double* w, const int32_t* piv, const double* t,
                                                   double* x) noexcept {
    weightedSum<NV>(w, n, t, x);
    for (int32_t k = n - 1; k >= 0; --k)
        if (piv[k] != k) std::swap(x[k], x[piv[k]]);
}

}  // namespace

bool invRowsFast(int32_t n, double* w, int32_t* piv) noexcept {
    switch (padded(n) / 4) {
        case 1: return invertRows<1>(n, w, piv);
        case 2: return invertRows<2>(n, w, piv);
        case 3: return invertRows<3>(n, w, piv);
        case 4: return invertRows<4>(n, w, piv);
        default: return false;
    }
}

void invRowsSolveFast(int32_t n, const double* w, const int32_t* piv, const double* t, double* x) noexcept {
    switch (padded(n) / 4) {
        case 1: solveRows<1>(n, w, piv, t, x); break;
        case 2: solveRows<2>(n, w, piv, t, x); break;
        case 3: solveRows<3>(n, w, piv, t, x); break;
        case 4: solveRows<4>(n, w, piv, t, x); break;
        default: break;
    }
}

}  // namespace dk
