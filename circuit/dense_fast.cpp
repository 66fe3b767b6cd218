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
void formPlain(int32_t n, const double* lu, double* sf) noexcept {
    const int32_t s = padded(n);
    double* lt = sf;
    double* ut = sf + std::size_t(n) * s;
    double* rd = ut + std::size_t(n) * s;
    for (int32_t k = 0; k < n; ++k) {
        double* l = lt + std::size_t(k) * s;
        double* u = ut + std::size_t(k) * s;
        for (int32_t j = 0; j <= k; ++j) l[j] = 0.0;
        for (int32_t j = k + 1; j < n; ++j) l[j] = lu[std::size_t(j) * n + k];  // L[j][k]
        for (int32_t j = 0; j < k; ++j) u[j] = lu[std::size_t(j) * n + k];      // U[j][k]
        for (int32_t j = k; j < n; ++j) u[j] = 0.0;
        for (int32_t j = n; j < s; ++j) l[j] = u[j] = 0.0;
        rd[k] = 1.0 / lu[std::size_t(k) * n + k];
    }
    for (int32_t k = n; k < s; ++k) rd[k] = 0.0;
}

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

using LusFn = void (*)(int32_t, const double*, const int32_t*, double*) noexcept;
const LusFn LUS_FAST = hasFma() ? &lusFma : &lusPlain;

}  // namespace

void toSolveForm(int32_t n, const double* lu, double* sf) noexcept { formPlain(n, lu, sf); }

void lusFast(int32_t n, const double* sf, const int32_t* piv, double* b) noexcept { LUS_FAST(n, sf, piv, b); }

}  // namespace dk
