#include "amp/speaker.h"

#include <cmath>

namespace spkv {

Params vintage30() {
    Params p;
    p.re = 7.3;
    p.le = 0.0006724;
    p.r2 = 5.0;
    p.f0 = 75.0;
    p.qms = 3.0;
    p.qes = 0.3;
    p.vas = 50.0;
    p.vb = 0;
    p.lpFreq = 4613.0;
    p.lpQ = 2.901;
    p.bands = {{106.55, 1.0734, 1.091}, {363.72, 1.9593, -3.051}, {988.91, 5.5081, 1.604}, {2192.5, 2.185, 7.517},
               {3265.9, 1.864, 9.612},  {3577.8, 0.592, -6.971},  {6658.6, 1.0087, -9.503}};
    p.hpFreq = 0;
    p.hpQ = 0.7;
    return p;
}

std::complex<double> IIR::response(std::complex<double> z) const noexcept {
    if (order <= 0) return 1.0;
    std::complex<double> B = 0.0, A = 0.0, zk = 1.0;
    for (int k = 0; k <= order; ++k) {
        B += b[k] * zk;
        A += a[k] * zk;
        zk *= z;
    }
    return B / A;
}

namespace {

// Bilinear transform of an analog section of order n (n <= 4), s = c*(1 - 1/z)/(1 + 1/z):
// b_k = sum_i num_i * c^i * [z^-k] (1 - 1/z)^i (1 + 1/z)^(n-i), a_k likewise; then / a_0.
void bilinearN(int n, const double* num, const double* den, double c, double* b, double* a) {
    for (int k = 0; k <= n; ++k) b[k] = a[k] = 0;
    double ci = 1.0;
    for (int i = 0; i <= n; ++i) {
        // poly = (1 - x)^i (1 + x)^(n - i), x = 1/z
        double poly[5] = {1, 0, 0, 0, 0};
        for (int m = 0; m < n; ++m) {
            const double sgn = m < i ? -1.0 : 1.0;
            for (int k = m + 1; k >= 1; --k) poly[k] += sgn * poly[k - 1];
        }
        for (int k = 0; k <= n; ++k) {
            b[k] += num[i] * ci * poly[k];
            a[k] += den[i] * ci * poly[k];
        }
        ci *= c;
    }
    const double a0 = a[0];
    for (int k = 0; k <= n; ++k) {
        b[k] /= a0;
        a[k] /= a0;
    }
}

void setSection(IIR& q, int n, const double* b, const double* a) {
    q = IIR{};
    q.order = n;
    for (int k = 0; k <= n; ++k) {
        q.b[k] = b[k];
        q.a[k] = a[k];
    }
}

}  // namespace

void bilinear(const double num[3], const double den[3], double fs, double b[3], double a[3]) {
    bilinearN(2, num, den, 2.0 * fs, b, a);
}

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double TAN_CAP = 14.101419947171719;  // tan(1.5): cap of a band's prewarped tangent
constexpr double GAIN_REF_HZ = 1000;            // the chain is normalised to 0 dB here
static_assert(TWO_PI * GAIN_REF_HZ == 6283.185307179586);

// Driver model into main: cone velocity ~ Cmes*s*Zm / (Re + (Le||R2) + Zm), the
// mechanical side Zm = Res || Lces || Cmes as its electrical equivalent; c = 2 fs.
void designDriver(const Params& p, double c, IIR& main) {
    // Closed box raises resonance and electrical Q by sqrt(1 + vas/vb).
    double k = 1.0, qe = p.qes, f0 = p.f0;
    if (p.vb > 0) {
        k = std::sqrt(p.vas / p.vb + 1.0);
        qe = p.qes * k;
        f0 = p.f0 * k;
    }
    const double res = k * p.qms * p.re / qe;
    const double w0 = TWO_PI * f0;
    const double cmes = qe / (w0 * p.re);
    const double lces = 1.0 / (w0 * w0 * cmes);
    const double re = p.re, le = p.le, r2 = p.r2;

    const double num[4] = {0, 0, res * lces * r2 * cmes, res * lces * le * cmes};
    const double den[4] = {r2 * re * res, res * lces * r2 + r2 * re * lces + re * res * le + res * le * r2,
                           re * lces * le + res * lces * le + le * r2 * lces + r2 * re * cmes * lces * res,
                           le * re * cmes * lces * res + le * r2 * cmes * lces * res};
    double b[5], a[5];
    bilinearN(3, num, den, c, b, a);
    setSection(main, 3, b, a);
}

// Cone roll-off: prewarped second-order low-pass, or a pass-through when off.
void designLowpass(const Params& p, double rate, IIR& lowpass) {
    const double c = 2.0 * rate;
    if (p.lpFreq > 0) {
        const double wp = c * std::tan(TWO_PI * p.lpFreq / c);
        const double num[3] = {wp * wp, 0, 0};
        const double den[3] = {wp * wp, wp / p.lpQ, 1};
        double b[3], a[3];
        bilinear(num, den, rate, b, a);
        setSection(lowpass, 2, b, a);
    } else {
        lowpass = IIR{};
    }
}

// Optional second-order high-pass, formed without prewarping.
void designHighpass(const Params& p, double rate, IIR& highpass) {
    if (p.hpFreq > 0) {
        const double w = TWO_PI * p.hpFreq;
        const double num[3] = {0, 0, 1};
        const double den[3] = {w * w, w / p.hpQ, 1};
        double b[3], a[3];
        bilinear(num, den, rate, b, a);
        setSection(highpass, 2, b, a);
    } else {
        highpass = IIR{};
    }
}

// Peaking band (centre Hz, Q, gain dB); the tangent is capped at tan(1.5) near Nyquist.
IIR peakSection(const std::array<double, 3>& band, double rate) {
    const double c = 2.0 * rate;
    const double f = band[0], q = band[1], g = band[2];
    const double wc = TWO_PI * f / c;
    const double t = wc < 1.5 ? std::tan(wc) : TAN_CAP;
    const double wp = c * t;
    const double A = std::pow(10.0, g / 40.0);
    const double num[3] = {wp * wp, wp * A / q, 1};
    const double den[3] = {wp * wp, wp / (q * A), 1};
    double b[3], a[3];
    bilinear(num, den, rate, b, a);
    IIR sec;
    setSection(sec, 2, b, a);
    return sec;
}

}  // namespace

void Filter::design(const Params& p, double rate) {
    designDriver(p, 2.0 * rate, main);
    designLowpass(p, rate, lowpass);
    designHighpass(p, rate, highpass);
    peaks.clear();
    peaks.reserve(p.bands.size());
    for (const auto& band : p.bands) peaks.push_back(peakSection(band, rate));

    params = p;
    fs = rate;

    gain = 1.0;
    const std::complex<double> z1 = std::exp(std::complex<double>(0.0, -(TWO_PI * GAIN_REF_HZ) / rate));
    gain = 1.0 / std::abs(response(z1));

    reset();
}

void Filter::reset() noexcept {
    for (double& v : main.s) v = 0;
    for (double& v : lowpass.s) v = 0;
    for (double& v : highpass.s) v = 0;
    for (IIR& q : peaks)
        for (double& v : q.s) v = 0;
}

std::complex<double> Filter::response(std::complex<double> z) const noexcept {
    std::complex<double> h = gain * main.response(z) * lowpass.response(z) * highpass.response(z);
    for (const IIR& q : peaks) h *= q.response(z);
    return h;
}

std::complex<double> Filter::responseAt(double f) const noexcept {
    return response(std::exp(std::complex<double>(0.0, -TWO_PI * f / fs)));
}

}  // namespace spkv
