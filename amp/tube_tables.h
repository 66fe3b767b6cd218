// Sampled characteristic curves that spare the triode model its exp/log1p/pow calls.
#pragma once

#include <cstdint>
#include <vector>

namespace b15 {

// A uniformly sampled function with its exact derivative, read by cubic Hermite
// interpolation. Outside the samples the end cubic is extrapolated.
struct Tab1 {
    double x0 = 0;       // abscissa of sample 0
    double perUnit = 1;  // samples per unit of x
    int32_t count = 0;   // number of samples (at least 2 for eval)
    std::vector<double> y;   // f(x0 + k/perUnit)
    std::vector<double> dy;  // f'(x0 + k/perUnit)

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
        v = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * d0 + (3 * t2 - 2 * t3) * y1 +
            (t3 - t2) * h * d1;
        dv = ((6 * t2 - 6 * t) * (y0 - y1) + h * d0 * (3 * t2 - 4 * t + 1) +
              h * d1 * (3 * t2 - 2 * t)) *
             perUnit;
    }
};

// S(x)^1.314 over [-30, 35], S = softplus; the triode grid-current law. Built once,
// thread-safe, lives until program exit.
const Tab1& tabGrid();
// S(x)^1.26 over [-40, 35]; the triode plate-current law.
const Tab1& tabPhi126();

}  // namespace b15
