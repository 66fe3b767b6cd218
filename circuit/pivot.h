// The one pivoting rule and singularity test of the dense kernels (circuit/dense.h), shared
// by the reference routines (dense.cpp) and the fast path's (dense_fast.cpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dk {

// A winning pivot magnitude below this fails as singular.
inline constexpr double TINY_PIVOT = 1e-300;

// Row of the largest magnitude in column k among rows k ... n-1 of a (row stride s); a
// later row wins only if strictly larger, so a NaN never wins. Returns its magnitude in
// best; best < TINY_PIVOT means singular (a NaN passes and propagates).
inline int32_t pivotRow(const double* a, int32_t s, int32_t n, int32_t k, double& best) noexcept {
    int32_t p = k;
    best = std::fabs(a[std::size_t(k) * std::size_t(s) + std::size_t(k)]);
    for (int32_t i = k + 1; i < n; ++i) {
        const double v = std::fabs(a[std::size_t(i) * std::size_t(s) + std::size_t(k)]);
        if (v > best) {
            best = v;
            p = i;
        }
    }
    return p;
}

}  // namespace dk
