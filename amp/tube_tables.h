// Sampled characteristic curves that spare the triode model its exp/log1p/pow calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace b15 {

// A uniformly sampled function with its exact derivative, read by cubic Hermite
// interpolation. Outside the samples the end cubic is extrapolated.
struct Tab1 {
    double x0 = 0;           // abscissa of sample 0
    double perUnit = 1;      // samples per unit of x
    int32_t count = 0;       // number of samples (at least 2 for eval)
    std::vector<double> y;   // f(x0 + k/perUnit)
    std::vector<double> dy;  // f'(x0 + k/perUnit)
    double step = 1;         // 1 / perUnit, for evalFast
    // y[k] and step·dy[k] side by side: one 32-byte load holds the four values evalFast
    // reads at sample k, for the four-lane reader of the triode batch. Filled by pack()
    // in the two triode tables only.
    std::vector<double> ym;

    // Fills ym from y and dy.
    void pack() {
        ym.resize(2 * y.size());
        for (std::size_t k = 0; k < y.size(); ++k) {
            ym[2 * k] = y[k];
            ym[2 * k + 1] = step * dy[k];
        }
    }

    // v = interpolated value at x, dv = exact derivative of the interpolating cubic.
    inline void eval(double x, double& v, double& dv) const noexcept {
        const double u = (x - x0) * perUnit;
        // Truncation toward zero; out of range (or NaN) gives the most negative integer.
        int32_t k = (u > -2147483649.0 && u < 2147483648.0) ? static_cast<int32_t>(u) : INT32_MIN;
        if (k >= count - 1) k = count - 2;
        if (k < 0) k = 0;
        const double t = u - k;
        const double h = 1.0 / perUnit;
        const double t2 = t * t, t3 = t2 * t;
        const double y0 = y[k], y1 = y[k + 1], d0 = dy[k], d1 = dy[k + 1];
        v = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * d0 + (3 * t2 - 2 * t3) * y1 + (t3 - t2) * h * d1;
        dv = ((6 * t2 - 6 * t) * (y0 - y1) + h * d0 * (3 * t2 - 4 * t + 1) + h * d1 * (3 * t2 - 2 * t)) * perUnit;
    }

    // The same cubic, in Horner form with the sample spacing stored instead of divided
    // out, for the solver's fast path; results differ from eval in the last bits.
    inline void evalFast(double x, double& v, double& dv) const noexcept {
        const double u = (x - x0) * perUnit;
        int32_t k = (u > -2147483649.0 && u < 2147483648.0) ? static_cast<int32_t>(u) : INT32_MIN;
        if (k >= count - 1) k = count - 2;
        if (k < 0) k = 0;
        const double t = u - k;
        const double y0 = y[std::size_t(k)], y1 = y[std::size_t(k) + 1];
        const double m0 = step * dy[std::size_t(k)], m1 = step * dy[std::size_t(k) + 1];
        // v = y0 + t (m0 + t (c2 + t c3)) with the Hermite coefficients c2, c3.
        const double dyv = y1 - y0;
        const double c2 = 3 * dyv - 2 * m0 - m1;
        const double c3 = m0 + m1 - 2 * dyv;
        v = y0 + t * (m0 + t * (c2 + t * c3));
        dv = (m0 + t * (2 * c2 + t * 3 * c3)) * perUnit;
    }
};

// S(x)^1.314 over [-30, 35], S = softplus; the triode grid-current law. Built once,
// thread-safe, lives until program exit.
const Tab1& tabGrid();
// S(x)^1.26 over [-40, 35]; the triode plate-current law.
const Tab1& tabPhi126();
// S(x) over [-40, 35] with σ(x) as its derivative, 64 samples per unit; the
// pentode's fast variant.
const Tab1& tabSoftplus();
// tanh(x) over [-20, 20], 64 samples per unit; the pentode's fast variant.
const Tab1& tabTanh();

}  // namespace b15
