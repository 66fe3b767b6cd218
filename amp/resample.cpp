// Resampling filter design: the Blackman-windowed up-sampler, its polyphase table and the
// Kaiser-windowed down-samplers.
#include <cmath>
#include <cstddef>

#include "amp/amp.h"

namespace zel {

namespace {
constexpr double PI = 3.141592653589793;

// Up-sampler: cutoff in cycles per host sample.
constexpr double UP_CUTOFF = 0.458;
// Down-samplers: cutoff 11/24 of the host rate (22 kHz at 48 kHz), Kaiser beta 9;
// DOWN_TAPS_PER_OS taps per oversampling step less one, SPLIT_DOWN_TAPS_PER_OS per power
// step less one when split.
constexpr double DOWN_CUTOFF = 11.0 / 24;
static_assert(DOWN_CUTOFF == 0.4583333333333333);
constexpr double DOWN_BETA = 9;
constexpr int32_t DOWN_TAPS_PER_OS = 70;
constexpr int32_t SPLIT_DOWN_TAPS_PER_OS = 64;

// Ideal low-pass of cutoff fc at offset m from the centre: sin(2 pi fc m) / (pi m), 2 fc at m = 0.
double sinc(double fc, double m) noexcept { return m == 0.0 ? 2.0 * fc : std::sin(2.0 * PI * fc * m) / (PI * m); }

void normalise(std::vector<double>& h) noexcept {
    double sum = 0.0;
    for (double v : h) sum += v;
    for (double& v : h) v /= sum;
}
// n taps of the ideal low-pass around the centre, tap i weighted by window(i), normalised
// to unit sum; a single tap is 1.
template <class Window>
void windowedSinc(std::vector<double>& h, int32_t n, double fc, Window window) {
    h.assign(n > 0 ? std::size_t(n) : 0, 0.0);
    if (n <= 0) return;
    if (n == 1) {
        h[0] = 1.0;
        return;
    }
    const double c = (n - 1) / 2.0;
    for (int32_t i = 0; i < n; ++i) h[std::size_t(i)] = window(i) * sinc(fc, i - c);
    normalise(h);
}
}  // namespace

// I0(x) = 1 + sum over k >= 1 of ((x/2)^k / k!)^2; each term is the previous one times
// (x / 2k)^2. Stops once a term is below 1e-17 of the sum, or at 2k = 120.
double besselI0(double x) noexcept {
    double term = (x / 2.0) * (x / 2.0);
    double sum = 1.0 + term;
    for (int d = 4; d < 120; d += 2) {
        const double r = x / d;
        term *= r * r;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

void Amp::kaiser(std::vector<double>& h, int32_t n, double fc, double beta) {
    const double i0b = besselI0(beta);
    windowedSinc(h, n, fc, [&](int32_t i) {
        const double t = 2.0 * i / (n - 1) - 1.0;
        return besselI0(beta * std::sqrt(std::fmax(0.0, 1.0 - t * t))) / i0b;
    });
}

// w(i) = 0.42 - 0.5 cos(2 pi i/(n-1)) + 0.08 cos(4 pi i/(n-1)).
void blackman(std::vector<double>& h, int32_t n, double fc) {
    windowedSinc(h, n, fc, [&](int32_t i) {
        const double a = 2.0 * PI * i / (n - 1);
        return 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
    });
}

void Amp::designFilters() {
    const int32_t L = UP_PHASE_LEN;
    blackman(upTaps, L * os - 1, UP_CUTOFF / os);
    // Branch p holds taps p, p + os, p + 2 os, ...: the taps that meet the input samples
    // when the zero-stuffed signal is filtered at output phase p.
    upPhases.assign(std::size_t(os) * L, 0.0);
    const std::size_t nUp = upTaps.size();
    for (int32_t p = 0; p < os; ++p)
        for (int32_t k = 0; k < L; ++k) {
            const std::size_t t = std::size_t(p) + std::size_t(k) * std::size_t(os);
            upPhases[std::size_t(p) * L + std::size_t(k)] = t < nUp ? upTaps[t] : 0.0;
        }
    if (split) {
        downLen = SPLIT_DOWN_TAPS_PER_OS * osPower - 1;
        kaiser(downTaps, downLen, DOWN_CUTOFF / osPower, DOWN_BETA);
    } else {
        downLen = DOWN_TAPS_PER_OS * os - 1;  // 102 os - (32 os - 1) - 2
        kaiser(downTaps, downLen, DOWN_CUTOFF / os, DOWN_BETA);
    }
    upRing.fill(0.0);
    upPos = 0;
    downRing.assign(2 * std::size_t(downLen), 0.0);
    downPos = 0;
}

}  // namespace zel
