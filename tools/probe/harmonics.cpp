/*
 * Measures harmonic amplitudes, the level of the difference between two signals, and resamples
 * unevenly timed points onto a fixed rate. The functions keep no state; onGrid gives the even
 * spacing that the other two assume, and decibel results stop at -300 so that silence stays
 * finite.
 */
#include "tools/probe/harmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace probe {

std::vector<double> harmonics(const double* x, std::size_t n, double rate, double f, int count) {
    // The Hann-windowed signal once, then one DFT bin per harmonic.
    std::vector<double> xw(n);
    double wsum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Dividing by n and not n - 1 makes the window periodic, which gives exact results over
        // whole periods.
        const double win = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(n));
        wsum += win;
        xw[k] = win * x[k];
    }
    std::vector<double> out;
    for (int h = 1; h <= count; ++h) {
        const double w = 2 * std::numbers::pi * h * f / rate;
        std::complex<double> sum = 0;
        for (std::size_t k = 0; k < n; ++k) sum += xw[k] * std::polar(1.0, -w * double(k));
        // A sine of peak A sums to A/2 times the window's total, hence the factor 2 over wsum.
        out.push_back(wsum > 0 ? 2 * std::abs(sum) / wsum : 0.0);
    }
    return out;
}

double differenceDb(const double* a, const double* b, std::size_t n) {
    double d = 0, r = 0;
    for (std::size_t k = 0; k < n; ++k) {
        d += (a[k] - b[k]) * (a[k] - b[k]);
        r += b[k] * b[k];
    }
    // Tested before r, so two silent signals count as equal.
    if (d == 0) return -300;
    if (r == 0) return 300;
    // These are sums of squares, so 10·log10 gives the rms ratio in dB: d/r = 0.0001 is -40. The
    // sample count cancels.
    return std::max(10 * std::log10(d / r), -300.0);
}

std::vector<double> onGrid(const std::vector<double>& t, const std::vector<double>& y, double rate, std::size_t n) {
    std::vector<double> out(n, 0.0);
    const std::size_t m = std::min(t.size(), y.size());
    if (m == 0) return out;
    std::size_t j = 0;  // t[j] <= tk < t[j + 1] once tk is inside
    for (std::size_t k = 0; k < n; ++k) {
        const double tk = double(k) / rate;
        while (j + 1 < m && t[j + 1] <= tk) ++j;
        if (j + 1 >= m || tk <= t[j]) {
            out[k] = tk <= t[0] ? y[0] : y[j];
            continue;
        }
        // The loop above moves past repeated times, so the divisor is above zero.
        const double a = (tk - t[j]) / (t[j + 1] - t[j]);
        out[k] = y[j] + a * (y[j + 1] - y[j]);
    }
    return out;
}

double dB(double v) { return v > 0 ? std::max(20 * std::log10(v), -300.0) : -300; }

}  // namespace probe
