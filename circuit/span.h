// Largest magnitudes and elementwise kernels over a run of ports. The runner's fast
// path uses the AVX2 kernels on groups whose ports are numbered contiguously: whole
// vectors instead of one indexed port at a time. Each entry gets the arithmetic of the
// scalar loops, and the largest magnitude is order-free, so results are bit for bit
// the same.
#pragma once

#include <cmath>
#include <cstdint>

namespace dk {

// Largest magnitude of v[0 .. n); a NaN entry makes the result NaN (the magnitude of
// the first one).
inline double maxAbsScan(const double* v, int32_t n) noexcept {
    double e = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const double a = std::fabs(v[k]);
        if (a > e || std::isnan(a)) e = a;
        if (std::isnan(e)) return e;
    }
    return e;
}

// The same result: a branch-free pass for the maximum that only notes whether a NaN
// was seen; then the scan above finds the NaN to return.
inline double maxAbs(const double* v, int32_t n) noexcept {
    double e = 0.0;
    bool nan = false;
    for (int32_t k = 0; k < n; ++k) {
        const double a = std::fabs(v[k]);
        e = a > e ? a : e;
        nan |= a != a;
    }
    return nan ? maxAbsScan(v, n) : e;
}

// The AVX2 kernels (callers check dk::hasAvx2).
// maxAbs(v, n).
double maxAbsAvx2(const double* v, int32_t n) noexcept;
// res[k] = p[k] - pk[k] for k < n; returns maxAbs(res, n).
double residualAvx2(const double* p, const double* pk, double* res, int32_t n) noexcept;
// p[k] += scale b[k] for k < n (a multiply, then an add).
void stepAvx2(double* p, double scale, const double* b, int32_t n) noexcept;

}  // namespace dk
