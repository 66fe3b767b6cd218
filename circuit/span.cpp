#include "circuit/span.h"

#include <immintrin.h>

namespace dk {

// The last n % 4 entries run one at a time: a masked load waits for the stores before
// it, where a plain load of a just-stored entry is forwarded from the store.

namespace {

// Running largest magnitude and NaN lanes of a register of entries.
struct MaxAcc {
    __m256d e, nan;  // per lane
    double tail;     // over the entries taken one at a time
    bool tailNan;
};

__attribute__((target("avx2"), always_inline)) inline MaxAcc noneTaken() noexcept {
    return {_mm256_setzero_pd(), _mm256_setzero_pd(), 0.0, false};
}

__attribute__((target("avx2"), always_inline)) inline void take(MaxAcc& m, __m256d v) noexcept {
    const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    m.e = _mm256_max_pd(m.e, a);
    m.nan = _mm256_or_pd(m.nan, _mm256_cmp_pd(a, a, _CMP_UNORD_Q));
}

inline void take(MaxAcc& m, double v) noexcept {
    const double a = std::fabs(v);
    m.tail = a > m.tail ? a : m.tail;
    m.tailNan |= a != a;
}

// The largest magnitude taken, or maxAbsScan(v, n) when a NaN was seen.
__attribute__((target("avx2"), always_inline)) inline double largest(const MaxAcc& m, const double* v,
                                                                     int32_t n) noexcept {
    if (_mm256_movemask_pd(m.nan) || m.tailNan) return maxAbsScan(v, n);
    const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(m.e), _mm256_extractf128_pd(m.e, 1));
    const double e = _mm_cvtsd_f64(_mm_max_sd(h, _mm_unpackhi_pd(h, h)));
    return e > m.tail ? e : m.tail;
}

}  // namespace

__attribute__((target("avx2"))) double maxAbsAvx2(const double* v, int32_t n) noexcept {
    MaxAcc m = noneTaken();
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) take(m, _mm256_loadu_pd(v + k));
    for (; k < n; ++k) take(m, v[k]);
    return largest(m, v, n);
}

__attribute__((target("avx2"))) double residualAvx2(const double* p, const double* pk, double* res,
                                                    int32_t n) noexcept {
    MaxAcc m = noneTaken();
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(p + k), _mm256_loadu_pd(pk + k));
        _mm256_storeu_pd(res + k, d);
        take(m, d);
    }
    for (; k < n; ++k) {
        res[k] = p[k] - pk[k];
        take(m, res[k]);
    }
    return largest(m, res, n);
}

__attribute__((target("avx2"))) void stepAvx2(double* p, double scale, const double* b, int32_t n) noexcept {
    const __m256d s = _mm256_set1_pd(scale);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(p + k, _mm256_add_pd(_mm256_loadu_pd(p + k), _mm256_mul_pd(s, _mm256_loadu_pd(b + k))));
    for (; k < n; ++k) p[k] += scale * b[k];
}

}  // namespace dk
