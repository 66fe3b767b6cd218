#include <cmath>
#include <cstddef>
#include <utility>

#include "circuit/dense.h"

namespace dk {

// Solve form: Lt (n rows of padded(n)): row k holds column k of L in entries k+1 ...
// n-1; Ut (n rows): row i holds column i of U in entries 0 ... i-1; then the n
// reciprocal pivots 1/U[i][i]. Every other entry is zero. The solves run down these
// contiguous rows (forward by the columns of L, back by the columns of U) and multiply
// by the reciprocal pivots instead of dividing.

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

}  // namespace dk
