#include "circuit/lowrank.h"

#include <cmath>
#include <cstddef>

#include <immintrin.h>

#include "circuit/dense.h"

namespace dk {

// keepRows writes one entry of v per port of the kept row's device: a device with more
// ports than V_ROW would overrun the row.
static_assert(LowRank::V_ROW >= DEV_MAX_PORTS, "LowRank::v needs a longer row for the largest device");

namespace {

// Device blocks are short (a triode has 2 ports, a pentode 3): N > 0 fixes the block
// size at compile time, N = 0 takes it from nArg.

// Keeps the rows of one device block that matter: its Jacobian rows from jb (JROW apart),
// its first group port off, the largest column magnitudes of K from kmax, the columns of
// K from kCols (stride entries each, padded(m)); appends to rows, v and u after the r
// rows kept so far and returns the new count.
template <int N>
__attribute__((target("avx2,fma"))) int32_t keepRows(const double* jb, int32_t off, int32_t nArg, const double* kmax,
                                                     const double* kCols, int32_t stride, double drop, int32_t r,
                                                     int32_t* rows, double* v, double* u) noexcept {
    const int32_t n = N > 0 ? N : nArg;
    for (int32_t a = 0; a < n; ++a) {
        const double* ja = jb + JROW * a;
        bool keep = false;
        for (int32_t c = 0; c < n; ++c) keep |= !(std::fabs(ja[c]) * kmax[off + a] <= drop);
        if (!keep) continue;
        rows[2 * r] = off;
        rows[2 * r + 1] = n;
        for (int32_t c = 0; c < n; ++c) v[LowRank::V_ROW * r + c] = ja[c];
        const double* src = kCols + std::size_t(off + a) * std::size_t(stride);
        double* dst = u + std::size_t(r) * std::size_t(stride);
        for (int32_t k = 0; k < stride; k += 4) _mm256_storeu_pd(dst + k, _mm256_loadu_pd(src + k));
        ++r;
    }
    return r;
}

// Row a of S for a kept row with Jacobian entries va on a device whose group ports
// start at uq's offset: S(a, q) = -sum over c of va[c] U(first + c, q), the identity
// added later; written as column a of S^T (rows sr apart, from sa). The columns of U
// are stride entries apart.
template <int N>
inline void rowOfS(const double* va, const double* uq, int32_t stride, int32_t r, double* sa, int32_t sr,
                   int32_t nArg = N) noexcept {
    const int32_t n = N > 0 ? N : nArg;
    for (int32_t q = 0; q < r; ++q, uq += stride) {
        double sum = va[0] * uq[0];
        for (int32_t c = 1; c < n; ++c) sum += va[c] * uq[c];
        sa[q * sr] = -sum;
    }
}

// Entry of V b for a kept row with Jacobian entries va, b at its device's first port.
template <int N>
inline double rowTimes(const double* va, const double* b, int32_t nArg = N) noexcept {
    const int32_t n = N > 0 ? N : nArg;
    double sum = va[0] * b[0];
    for (int32_t c = 1; c < n; ++c) sum += va[c] * b[c];
    return sum;
}

// b += U t over the r kept columns of STRIDE = 4 NV entries each.
template <int NV>
__attribute__((target("avx2,fma"))) void addColumns(const double* u, int32_t r, const double* t, double* b) noexcept {
    constexpr int32_t STRIDE = 4 * NV;
    __m256d acc[NV];
    for (int q = 0; q < NV; ++q) acc[q] = _mm256_loadu_pd(b + 4 * q);
    for (int32_t c = 0; c < r; ++c, u += STRIDE) {
        const __m256d tc = _mm256_set1_pd(t[c]);
        for (int q = 0; q < NV; ++q) acc[q] = _mm256_fmadd_pd(_mm256_loadu_pd(u + 4 * q), tc, acc[q]);
    }
    for (int q = 0; q < NV; ++q) _mm256_storeu_pd(b + 4 * q, acc[q]);
}

}  // namespace

void LowRank::set(int32_t ports, const double* cols) {
    m = ports;
    r = 0;
    const std::size_t ms = std::size_t(m), stride = std::size_t(padded(m));
    kCols.assign(ms * stride, 0.0);
    kColMax.assign(ms, 0.0);
    setColumns(cols);
    rows.assign(2 * ms, 0);
    v.assign(std::size_t(V_ROW) * ms, 0.0);
    u.assign(ms * stride, 0.0);
}

void LowRank::setColumns(const double* cols) noexcept {
    const std::size_t ms = std::size_t(m), stride = std::size_t(padded(m));
    for (std::size_t j = 0; j < ms; ++j) {
        double top = 0.0;
        for (std::size_t k = 0; k < ms; ++k) {
            const double x = cols[j * ms + k];
            kCols[j * stride + k] = x;
            top = std::fmax(top, std::fabs(x));
        }
        kColMax[j] = top;
    }
}

bool LowRank::factor(const PortRange* devices, int32_t nDevices, const double* J, double drop) noexcept {
    const int32_t stride = padded(m);
    const double* kc = kCols.data();
    const double* km = kColMax.data();
    int32_t* rw = rows.data();
    double* vv = v.data();
    double* uu = u.data();
    int32_t kept = 0, off = 0;
    for (int32_t d = 0; d < nDevices; ++d) {
        const PortRange& dv = devices[d];
        const double* jb = J + JROW * dv.port0;
        switch (dv.n) {
            case 1: kept = keepRows<1>(jb, off, 1, km, kc, stride, drop, kept, rw, vv, uu); break;
            case 2: kept = keepRows<2>(jb, off, 2, km, kc, stride, drop, kept, rw, vv, uu); break;
            case 3: kept = keepRows<3>(jb, off, 3, km, kc, stride, drop, kept, rw, vv, uu); break;
            default: kept = keepRows<0>(jb, off, dv.n, km, kc, stride, drop, kept, rw, vv, uu); break;
        }
        off += dv.n;
    }
    r = kept;
    if (r == 0) return true;  // A = I
    const int32_t sr = padded(r);
    for (int32_t a = 0; a < r; ++a) {
        const double* va = vv + V_ROW * a;
        const double* uq = uu + rw[2 * a];
        double* sa = w + a;
        switch (rw[2 * a + 1]) {
            case 1: rowOfS<1>(va, uq, stride, r, sa, sr); break;
            case 2: rowOfS<2>(va, uq, stride, r, sa, sr); break;
            case 3: rowOfS<3>(va, uq, stride, r, sa, sr); break;
            default: rowOfS<0>(va, uq, stride, r, sa, sr, rw[2 * a + 1]); break;
        }
        w[a * sr + a] += 1.0;
        for (int32_t q = r; q < sr; ++q) w[a * sr + q] = 0.0;
    }
    return invRowsFast(r, w, piv);
}

void LowRank::solve(double* b) const noexcept {
    if (r == 0) return;
    const int32_t* rw = rows.data();
    const double* vv = v.data();
    double t[MAX_PORTS];  // V b; only its first r entries are read
    for (int32_t a = 0; a < r; ++a) {
        const double* va = vv + V_ROW * a;
        const double* ba = b + rw[2 * a];
        switch (rw[2 * a + 1]) {
            case 1: t[a] = rowTimes<1>(va, ba); break;
            case 2: t[a] = rowTimes<2>(va, ba); break;
            case 3: t[a] = rowTimes<3>(va, ba); break;
            default: t[a] = rowTimes<0>(va, ba, rw[2 * a + 1]); break;
        }
    }
    // S^-1 t from the inverse of S^T by rows.
    alignas(32) double y[MAX_PORTS];
    invRowsSolveFast(r, w, piv, t, y);
    switch (padded(m) / 4) {
        case 1: addColumns<1>(u.data(), r, y, b); break;
        case 2: addColumns<2>(u.data(), r, y, b); break;
        case 3: addColumns<3>(u.data(), r, y, b); break;
        default: addColumns<4>(u.data(), r, y, b); break;
    }
}

}  // namespace dk
