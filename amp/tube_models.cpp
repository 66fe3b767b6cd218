#include "amp/tube_models.h"

#include <cmath>
#include <type_traits>

#include <immintrin.h>

#include "amp/tube_laws.h"
#include "amp/tube_tables.h"
#include "circuit/cpu.h"

namespace zel {

static_assert(std::is_same_v<decltype(&devFn), dk::DevFn>);
static_assert(std::is_same_v<decltype(&devFnFast), dk::DevFn>);
static_assert(std::is_same_v<decltype(&devBatchFast), dk::DevBatchFn>);

using namespace tube;

namespace {

// Softplus S(x) = log1p(exp(x)) and its derivative σ(x); for x > 35 exactly x and 1.
inline void softplus(double x, double& s, double& sig) noexcept {
    if (x > 35) {
        s = x;
        sig = 1;
        return;
    }
    const double e = std::exp(x);
    s = std::log1p(e);
    sig = e / (1 + e);
}

// a / b, or on the fast path a times the reciprocal inv_b (the last bits differ; a
// division costs several multiplies). The reference arithmetic is always a / b.
template <bool FAST>
inline double over(double a, double b, double inv_b) noexcept {
    if constexpr (FAST)
        return a * inv_b;
    else
        return a / b;
}

// Grid current Ig = IG_K·(S(IG_SCALE·Vgk)/IG_SCALE)^IG_EXP and dIg/dVgk.
template <bool FAST>
inline void gridLaw(double vgk, double& ig, double& g) noexcept {
    const double x = IG_SCALE * vgk;
    if (x < -20) {
        ig = 0;
        g = 0;
    } else if (x <= 35) {
        double y, yp;
        if (FAST)
            b15::tabGrid().evalFast(x, y, yp);
        else
            b15::tabGrid().eval(x, y, yp);
        ig = IG_TAB * y;
        g = IG_TAB_D * yp;
    } else {  // beyond the table, or NaN
        double L, s;
        softplus(x, L, s);
        const double w = L / IG_SCALE;
        const double q = std::pow(w, IG_POW);
        ig = IG_K * q * w;
        g = IG_D * q * s;
    }
}

// 12AX7: grid current on port 0, plate current on port 1 with amplification factor 100
// and a knee exp(-Vpk) towards Vpk = 0. FAST multiplies by 1/mu instead of dividing
// and reads the table without its division (results differ in the last bits). The
// plate current's Jacobian row goes to J + ROW: 2 for the device's own 2 x 2 block,
// dk::JROW for the runner's rows (dk::DevBatchFn).
template <bool FAST, int ROW = 2>
inline void triode(const double* v, double* i, double* J) noexcept {
    double* J1 = J + ROW;  // the plate current's row
    constexpr double INV_MU = 1 / TRIODE_MU;
    const double vgk = v[0], vpk = v[1];
    gridLaw<FAST>(vgk, i[0], J[0]);
    J[1] = 0;

    if (vpk <= 0) {
        i[1] = 0;
        J1[0] = J1[1] = 0;
        return;
    }
    const double d = (over<FAST>(vpk, TRIODE_MU, INV_MU) + vgk) * IP_SCALE;
    double g, h;  // plate law and its derivative with respect to Vgk
    if (d < -40) {
        i[1] = 0;
        J1[0] = J1[1] = 0;
        return;
    } else if (d <= 35) {
        double y, yp;
        if (FAST)
            b15::tabPhi126().evalFast(d, y, yp);
        else
            b15::tabPhi126().eval(d, y, yp);
        g = IP_TAB * y;
        h = IP_TAB_D * yp;
    } else {  // beyond the table, or NaN
        double L, s;
        softplus(d, L, s);
        const double w = L / IP_SCALE;
        const double q = std::exp(IP_POW * std::log(w));
        g = IP_K * q * w;
        h = IP_D * q * s;
    }
    if (vpk > 38) {
        i[1] = g;
        J1[0] = h;
        J1[1] = over<FAST>(h, TRIODE_MU, INV_MU);
    } else {
        const double m = std::exp(-vpk);
        i[1] = g * (1 - m);
        J1[0] = h * (1 - m);
        J1[1] = over<FAST>(h, TRIODE_MU, INV_MU) * (1 - m) + m * g;
    }
}

// Above this plate voltage Jx = exp(-(JX_K·Va)^1.5) is below 1e-18: 1 + 8.1·Jx and
// 1 - Jx round to 1, so the fast variant takes Jx and its derivative as 0 there.
constexpr double JX_NEGLIGIBLE_VA = 175;

// tanh of the knee; the fast variant reads it from its table inside [-20, 20], where
// outside tanh is +-1 to within 1e-17.
template <bool FAST>
inline double knee(double x) noexcept {
    if (FAST && x >= -20 && x <= 20) {
        double t, dt;
        b15::tabTanh().evalFast(x, t, dt);
        return t;
    }
    return std::tanh(x);
}

// 6L6GC: cathode current E1^X split between screen and plate, with the plate-to-screen
// shift at low plate voltage (Jx) and the tanh knee around Vk (the law above SLOPE).
// FAST reads the softplus from its table, skips Jx where it cannot matter and
// multiplies by reciprocals instead of dividing; the currents then differ from the
// closed form in the last bits only. The results are kept in locals and stored once,
// already scaled by the tube count: storing and reloading them stalls on store
// forwarding. Jacobian row r goes to J + ROW r: 3 for a device's own 3 x 3 block,
// dk::JROW for the runner's rows (dk::DevBatchFn).
template <bool FAST, int ROW = 3>
inline void pentode(const dk::Dev& dev, const double* v, double* i, double* J) noexcept {
    constexpr double INV_KP = 1 / KP, INV_KG2 = 1 / KG2, INV_KNEE = 1 / KNEE_VG2;
    const double vg1 = v[0], vg2 = v[1], c = v[2];

    double ig, jg;
    gridLaw<FAST>(vg1, ig, jg);
    double i1 = 0, i2 = 0, j3 = 0, j4 = 0, j5 = 0, j6 = 0, j7 = 0, j8 = 0;

    const double m = vg2 < 1 ? 1.0 : vg2;  // screen voltage clamped at 1 V; NaN passes
    const bool screenLive = vg2 > 1;
    const double o = std::sqrt(m * m + KVB);
    const double io = FAST ? 1 / o : 0.0;  // the reciprocal the fast variant multiplies by
    const double u = (over<FAST>(vg1, o, io) + INV_PENTODE_MU) * KP;
    if (!(u < -40)) {
        double su, w;
        if (FAST && u <= 35)
            b15::tabSoftplus().evalFast(u, su, w);
        else
            softplus(u, su, w);
        const double e1 = over<FAST>(m, KP, INV_KP) * su;
        const double b = std::exp(X * std::log(e1));  // E1^X
        const double ep = X * b / e1;                 // d(E1^X)/dE1
        const double d = over<FAST>(m * w, o, io);    // dE1/dVg1
        const double g = screenLive ? over<FAST>(su, KP, INV_KP) - over<FAST>(w * vg1 * m * m, o * o * o, io * io * io)
                                    : 0.0;  // dE1/dVg2

        const double vk = over<FAST>(m, KNEE_VG2, INV_KNEE) - KNEE_VG1 * vg1 + KNEE_V;
        double K, E, D, Q, H, G, F, dJx;
        if (c > 0) {
            double jx = 0;
            dJx = 0;
            if (!FAST || !(c > JX_NEGLIGIBLE_VA)) {
                const double I = JX_K * c;
                jx = std::exp(-I * std::sqrt(I));
                dJx = -JX_D * std::sqrt(I) * jx;
            }
            K = knee<FAST>(-KNEE_SLOPE * (c - vk));
            E = SHIFT_K * c;
            D = (1 - K * K) * E * KNEE_SLOPE;
            Q = SHIFT_K * (K + 1) - D;
            H = JX_SCREEN * jx + 1;
            if constexpr (FAST)
                G = SLOPE * c + JX_PLATE * (1 - jx);
            else
                G = SLOPE_K * c / SLOPE_V + JX_PLATE * (1 - jx);
            F = JX_SCREEN * dJx + Q;
        } else {  // plate taken as being at 0 V
            K = knee<FAST>(-KNEE_SLOPE * (0 - vk));
            E = 0;
            D = 0;
            Q = 0;
            H = JX_SCREEN + 1;  // Jx = 1
            G = 0;
            F = 0;
            dJx = 0;
        }
        const double f = screenLive ? over<FAST>(D, KNEE_VG2, INV_KNEE) : 0.0;

        const double a = over<FAST>(H + E * (K + 1), KG2, INV_KG2);
        const double gp = G - over<FAST>(E * (K + 1), KG2, INV_KG2);
        i1 = b * a;
        i2 = b * gp;

        const double kd = over<FAST>(KNEE_VG1 * D * b, KG2, INV_KG2);
        const double kf = over<FAST>(f * b, KG2, INV_KG2);
        j3 = a * ep * d - kd;
        j4 = a * ep * g + kf;
        j5 = over<FAST>(F * b, KG2, INV_KG2);
        j6 = gp * ep * d + kd;
        j7 = gp * ep * g - kf;
        j8 = b * ((c > 0 ? SLOPE : 0) - JX_PLATE * dJx - over<FAST>(Q, KG2, INV_KG2));
    }

    const double n = dev.mult;
    i[0] = ig * GRID_SHARE * n;
    i[1] = i1 * n;
    i[2] = i2 * n;
    double* r0 = J;
    double* r1 = J + ROW;
    double* r2 = J + 2 * ROW;
    r0[0] = jg * GRID_SHARE * n;
    r0[1] = r0[2] = 0;
    r1[0] = j3 * n;
    r1[1] = j4 * n;
    r1[2] = j5 * n;
    r2[0] = j6 * n;
    r2[1] = j7 * n;
    r2[2] = j8 * n;
}

}  // namespace

void devFn(const dk::Dev& d, const double* v, double* i, double* J) {
    if (d.kind == KIND_TRIODE)
        triode<false>(v, i, J);
    else
        pentode<false>(d, v, i, J);
}

void devFnFast(const dk::Dev& d, const double* v, double* i, double* J) {
    if (d.kind == KIND_TRIODE)
        triode<true>(v, i, J);
    else
        pentode<true>(d, v, i, J);
}

namespace {

// Tab1::evalFast on four abscissae at once, with the same operations in the same order
// (AVX2 without FMA: nothing is fused), so every lane is bit for bit the scalar result.
// Out-of-range or NaN lanes read sample 0 and give values the caller discards.
__attribute__((target("avx2"), always_inline)) inline void evalFast4(const b15::Tab1& t, __m256d x, __m256d& v,
                                                                     __m256d& dv) noexcept {
    const __m256d u = _mm256_mul_pd(_mm256_sub_pd(x, _mm256_set1_pd(t.x0)), _mm256_set1_pd(t.perUnit));
    __m128i k = _mm256_cvttpd_epi32(u);  // INT32_MIN when out of range, as the scalar reader
    k = _mm_max_epi32(_mm_min_epi32(k, _mm_set1_epi32(t.count - 2)), _mm_setzero_si128());
    const __m256d tt = _mm256_sub_pd(u, _mm256_cvtepi32_pd(k));
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), k);
    const double* ym = t.ym.data();
    // Per lane (y0, m0, y1, m1), then transposed into one register per quantity.
    const __m256d r0 = _mm256_loadu_pd(ym + 2 * std::ptrdiff_t(at[0]));
    const __m256d r1 = _mm256_loadu_pd(ym + 2 * std::ptrdiff_t(at[1]));
    const __m256d r2 = _mm256_loadu_pd(ym + 2 * std::ptrdiff_t(at[2]));
    const __m256d r3 = _mm256_loadu_pd(ym + 2 * std::ptrdiff_t(at[3]));
    const __m256d ya = _mm256_unpacklo_pd(r0, r1), ma = _mm256_unpackhi_pd(r0, r1);
    const __m256d yb = _mm256_unpacklo_pd(r2, r3), mb = _mm256_unpackhi_pd(r2, r3);
    const __m256d y0 = _mm256_permute2f128_pd(ya, yb, 0x20), y1 = _mm256_permute2f128_pd(ya, yb, 0x31);
    const __m256d m0 = _mm256_permute2f128_pd(ma, mb, 0x20), m1 = _mm256_permute2f128_pd(ma, mb, 0x31);
    const __m256d two = _mm256_set1_pd(2), three = _mm256_set1_pd(3);
    const __m256d dyv = _mm256_sub_pd(y1, y0);
    const __m256d c2 = _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(three, dyv), _mm256_mul_pd(two, m0)), m1);
    const __m256d c3 = _mm256_sub_pd(_mm256_add_pd(m0, m1), _mm256_mul_pd(two, dyv));
    v = _mm256_add_pd(
        y0, _mm256_mul_pd(tt, _mm256_add_pd(m0, _mm256_mul_pd(tt, _mm256_add_pd(c2, _mm256_mul_pd(tt, c3))))));
    const __m256d inner = _mm256_add_pd(_mm256_mul_pd(two, c2), _mm256_mul_pd(_mm256_mul_pd(tt, three), c3));
    dv = _mm256_mul_pd(_mm256_add_pd(m0, _mm256_mul_pd(tt, inner)), _mm256_set1_pd(t.perUnit));
}

// triode<true> on four devices whose ports start at port[l]: currents to i + port[l],
// Jacobian rows to J + JROW port[l] and J + JROW (port[l] + 1). Lanes in the common region
// (grid law off or on its table, plate above 38 V with its law on the table, or cut
// off) are computed four at a time; any other lane, NaN included, is recomputed by the
// scalar law.
__attribute__((target("avx2"), always_inline)) inline void triodes4(const int32_t* port, const double* v, double* i,
                                                                    double* J) noexcept {
    constexpr double INV_MU = 1 / TRIODE_MU;
    const __m256d vgk = _mm256_set_pd(v[port[3]], v[port[2]], v[port[1]], v[port[0]]);
    const __m256d vpk = _mm256_set_pd(v[port[3] + 1], v[port[2] + 1], v[port[1] + 1], v[port[0] + 1]);
    const __m256d zero = _mm256_setzero_pd();

    const __m256d x = _mm256_mul_pd(_mm256_set1_pd(IG_SCALE), vgk);
    const __m256d gridOff = _mm256_cmp_pd(x, _mm256_set1_pd(-20), _CMP_LT_OQ);
    const __m256d gridTab = _mm256_cmp_pd(x, _mm256_set1_pd(35), _CMP_LE_OQ);  // with gridOff: x <= 35
    __m256d y, yp;
    evalFast4(b15::tabGrid(), x, y, yp);
    const __m256d ig = _mm256_andnot_pd(gridOff, _mm256_mul_pd(_mm256_set1_pd(IG_TAB), y));
    const __m256d gg = _mm256_andnot_pd(gridOff, _mm256_mul_pd(_mm256_set1_pd(IG_TAB_D), yp));

    const __m256d d =
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(vpk, _mm256_set1_pd(INV_MU)), vgk), _mm256_set1_pd(IP_SCALE));
    const __m256d plateOff =
        _mm256_or_pd(_mm256_cmp_pd(vpk, zero, _CMP_LE_OQ), _mm256_cmp_pd(d, _mm256_set1_pd(-40), _CMP_LT_OQ));
    const __m256d plateTab = _mm256_and_pd(_mm256_cmp_pd(vpk, _mm256_set1_pd(38), _CMP_GT_OQ),
                                           _mm256_cmp_pd(d, _mm256_set1_pd(35), _CMP_LE_OQ));
    evalFast4(b15::tabPhi126(), d, y, yp);
    const __m256d h = _mm256_mul_pd(_mm256_set1_pd(IP_TAB_D), yp);
    const __m256d ip = _mm256_andnot_pd(plateOff, _mm256_mul_pd(_mm256_set1_pd(IP_TAB), y));
    const __m256d j2 = _mm256_andnot_pd(plateOff, h);
    const __m256d j3 = _mm256_andnot_pd(plateOff, _mm256_mul_pd(h, _mm256_set1_pd(INV_MU)));

    const int common =
        _mm256_movemask_pd(_mm256_and_pd(_mm256_or_pd(gridOff, gridTab), _mm256_or_pd(plateOff, plateTab)));
    alignas(32) double a[4], b[4], c[4], e[4], f[4];
    _mm256_store_pd(a, ig);
    _mm256_store_pd(b, gg);
    _mm256_store_pd(c, ip);
    _mm256_store_pd(e, j2);
    _mm256_store_pd(f, j3);
    for (int l = 0; l < 4; ++l) {
        double* il = i + port[l];
        double* Jl = J + dk::JROW * port[l];
        if ((common >> l) & 1) {
            il[0] = a[l];
            il[1] = c[l];
            Jl[0] = b[l];
            Jl[1] = 0;
            Jl[dk::JROW] = e[l];
            Jl[dk::JROW + 1] = f[l];
        } else {
            triode<true, dk::JROW>(v + port[l], il, Jl);
        }
    }
}

// devBatchFast with AVX2: triodes four at a time; a last partial set repeats its final
// lane, which is then written twice.
__attribute__((target("avx2"))) void batchAvx2(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v,
                                               double* i, double* J) noexcept {
    int32_t port[4];
    int32_t lanes = 0;
    for (int32_t k = 0; k < n; ++k) {
        const dk::Dev& d = devs[list[k]];
        if (d.kind != KIND_TRIODE) {
            pentode<true, dk::JROW>(d, v + d.port0, i + d.port0, J + dk::JROW * d.port0);
            continue;
        }
        port[lanes] = d.port0;
        if (++lanes == 4) {
            triodes4(port, v, i, J);
            lanes = 0;
        }
    }
    if (lanes > 0) {
        for (int32_t l = lanes; l < 4; ++l) port[l] = port[lanes - 1];
        triodes4(port, v, i, J);
    }
}

}  // namespace

void devBatchFast(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J) {
    if (dk::hasAvx2()) {
        batchAvx2(devs, list, n, v, i, J);
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        const dk::Dev& d = devs[list[k]];
        double Jd[dk::DEV_JACOBIAN];
        devFnFast(d, v + d.port0, i + d.port0, Jd);
        dk::fileJacobian(d.port0, d.nPorts, Jd, J);
    }
}

}  // namespace zel
