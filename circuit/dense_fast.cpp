#include <cmath>
#include <cstddef>
#include <utility>

#include <immintrin.h>

#include "circuit/cpu.h"
#include "circuit/dense.h"

namespace dk {

namespace {

// Solve form: Lt (n rows of padded(n)): row k holds column k of L in entries k+1 ...
// n-1; Ut (n rows): row i holds column i of U in entries 0 ... i-1; then the n
// reciprocal pivots 1/U[i][i]. Every other entry is zero.

void lusPlain(int32_t n, const double* sf, const int32_t* piv, double* b) noexcept {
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

// The same solve four entries at a time with fused multiply-adds; the zeros of the
// solve form let every update start and end on whole vectors.
__attribute__((target("avx2,fma"))) void lusFma(int32_t n, const double* sf, const int32_t* piv,
                                                double* b) noexcept {
    const int32_t s = padded(n);
    const double* lt = sf;
    const double* ut = sf + std::size_t(n) * s;
    const double* rd = ut + std::size_t(n) * s;
    for (int32_t k = 0; k < n; ++k)
        if (piv[k] != k) std::swap(b[k], b[piv[k]]);
    for (int32_t k = n; k < s; ++k) b[k] = 0.0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        const __m256d bk = _mm256_set1_pd(b[k]);
        const double* r = lt + std::size_t(k) * s;
        for (int32_t j = (k + 1) & ~3; j < s; j += 4)
            _mm256_storeu_pd(b + j, _mm256_fnmadd_pd(_mm256_loadu_pd(r + j), bk, _mm256_loadu_pd(b + j)));
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        const double bi = b[i] * rd[i];
        b[i] = bi;
        const __m256d bv = _mm256_set1_pd(bi);
        const double* r = ut + std::size_t(i) * s;
        for (int32_t j = 0; j < i; j += 4)
            _mm256_storeu_pd(b + j, _mm256_fnmadd_pd(_mm256_loadu_pd(r + j), bv, _mm256_loadu_pd(b + j)));
    }
}

// LU factorisation straight into solve form. The matrix is copied into padded rows W;
// column k is eliminated below the pivot with the multipliers written to row k of Lt
// and the column cleared, so that the rows of W hold zeros left of their diagonal and
// every row update can run over whole vectors from the one holding column k. Row
// interchanges also exchange the multipliers already stored (as luAny does). W ends as
// U, copied by columns into Ut.
// Four doubles as one value; the instructions are chosen where the body is inlined.
typedef double V4 __attribute__((vector_size(32), aligned(32), may_alias));

template <bool WIDE>
__attribute__((always_inline)) inline bool luFormBody(int32_t n, const double* a, int32_t* piv, double* sf) noexcept {
    const int32_t s = padded(n);
    double* lt = sf;
    double* ut = sf + std::size_t(n) * s;
    double* rd = ut + std::size_t(n) * s;
    alignas(32) double w[32 * 32];
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) w[i * s + j] = a[std::size_t(i) * n + j];
        for (int32_t j = n; j < s; ++j) w[i * s + j] = 0.0;
    }
    for (int32_t k = 0; k < n * s; ++k) lt[k] = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t p = k;
        double best = std::fabs(w[k * s + k]);
        for (int32_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(w[i * s + k]);
            if (v > best) {
                best = v;
                p = i;
            }
        }
        if (best < 1e-300) return false;
        piv[k] = p;
        if (p != k) {
            for (int32_t j = k & ~3; j < s; ++j) std::swap(w[k * s + j], w[p * s + j]);
            for (int32_t c = 0; c < k; ++c) std::swap(lt[c * s + k], lt[c * s + p]);
        }
        const double r = 1.0 / w[k * s + k];
        rd[k] = r;
        const double* wk = w + k * s;
        double* lk = lt + std::size_t(k) * s;
        const int32_t j0 = k & ~3;
        for (int32_t i = k + 1; i < n; ++i) {
            double* wi = w + i * s;
            const double l = wi[k] * r;
            lk[i] = l;
            wi[k] = 0.0;
            if (l == 0.0) continue;
            if constexpr (WIDE) {
                const V4 lv = {l, l, l, l};
                for (int32_t j = j0; j < s; j += 4)
                    *reinterpret_cast<V4*>(wi + j) -= lv * *reinterpret_cast<const V4*>(wk + j);
            } else {
                for (int32_t j = k + 1; j < s; ++j) wi[j] -= l * wk[j];
            }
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

bool luFormPlain(int32_t n, const double* a, int32_t* piv, double* sf) noexcept {
    return luFormBody<false>(n, a, piv, sf);
}

// The row updates four columns at a time in AVX2 registers.
__attribute__((target("avx2,fma"))) bool luFormFma(int32_t n, const double* a, int32_t* piv,
                                                   double* sf) noexcept {
    return luFormBody<true>(n, a, piv, sf);
}

using LusFn = void (*)(int32_t, const double*, const int32_t*, double*) noexcept;
const LusFn LUS_FAST = hasFma() ? &lusFma : &lusPlain;
using LuFormFn = bool (*)(int32_t, const double*, int32_t*, double*) noexcept;
const LuFormFn LU_FORM = hasFma() ? &luFormFma : &luFormPlain;

}  // namespace

bool luFast(int32_t n, const double* a, int32_t* piv, double* sf) noexcept { return LU_FORM(n, a, piv, sf); }

void lusFast(int32_t n, const double* sf, const int32_t* piv, double* b) noexcept { LUS_FAST(n, sf, piv, b); }

}  // namespace dk
