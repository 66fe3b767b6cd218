// At high gain the amplifier carries any tiny difference of the fast path's arithmetic to
// the output, so there the fast path is also held to the sound the reference makes: the
// third-octave band levels of the demo phrase, and the harmonics and the largest other
// component of steady sines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "amp/amp.h"
#include "demo_play.h"
#include "demo_settings.h"
#include "tools/probe/harmonics.h"

namespace {

using fp::RATE;

constexpr int HIGH_GAIN = 2;  // demos::NAMES

// Energy of x in dB in the third-octave bands centred on 40 Hz · 2^(k/3) up to 16 kHz: each
// band a second-order band-pass (bandwidth one third of an octave, 0 dB at its centre), the
// same filters for every signal compared.
std::vector<double> bandLevels(const std::vector<float>& x) {
    std::vector<double> out;
    const double q = std::sqrt(std::pow(2.0, 1.0 / 3)) / (std::pow(2.0, 1.0 / 3) - 1);  // 4.32
    for (int k = 0;; ++k) {
        const double fc = 40.0 * std::pow(2.0, k / 3.0);
        if (fc > 16500) break;
        const double w = 2 * std::numbers::pi * fc / RATE, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        const double b0 = alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, e = 0;
        for (float v : x) {
            const double y = b0 * (double(v) - x2) - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            e += y * y;
        }
        out.push_back(10 * std::log10(e + 1e-300));
    }
    return out;
}

TEST(FastPathSound, HighGainPhraseBandLevelsWithinAQuarterDecibel) {
    ASSERT_FALSE(fp::phrase().empty()) << "no guitar phrase (zel-riff missing?)";
    const int os = 2;
    const std::vector<double> ref = bandLevels(fp::play(HIGH_GAIN, os, true));
    const std::vector<double> fast = bandLevels(fp::play(HIGH_GAIN, os, false));
    ASSERT_EQ(ref.size(), 27u);  // 40 Hz to 16 kHz
    double worst = 0;
    for (std::size_t b = 0; b < ref.size(); ++b) {
        const double fc = 40.0 * std::pow(2.0, double(b) / 3);
        worst = std::max(worst, std::fabs(fast[b] - ref[b]));
        EXPECT_NEAR(fast[b], ref[b], 0.25) << os << "x, band " << fc << " Hz";
    }
    std::printf("[ bands    ] high gain %dx: largest band level difference %.4f dB\n", os, worst);
}

// The engine at the high-gain setting at 2x, at rest, fast or exact; each sine plays
// through a copy.
const zel::Amp& atRest(bool exact) {
    static std::unique_ptr<zel::Amp> made[2];
    std::unique_ptr<zel::Amp>& e = made[exact ? 1 : 0];
    if (!e) {
        e = std::make_unique<zel::Amp>();
        e->exact = exact;
        e->inputGain = 0.1;  // 100 mV peak at full scale
        e->init(RATE, 2, zel::Parts{}, demos::setting(HIGH_GAIN), nullptr);
    }
    return *e;
}

// A steady sine of f hertz and peak a (full scale 1) through the engine at rest: the last
// 0.1 s of 0.4 s.
std::vector<double> sine(double f, double a, bool exact) {
    auto amp = std::make_unique<zel::Amp>(atRest(exact));
    const std::size_t n = std::size_t(0.4 * RATE), keep = std::size_t(0.1 * RATE);
    std::vector<float> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = float(a * std::sin(2 * std::numbers::pi * f * double(k) / RATE));
    for (std::size_t at = 0; at < n; at += 256)
        amp->process(x.data() + at, int32_t(std::min<std::size_t>(256, n - at)));
    return std::vector<double>(x.end() - long(keep), x.end());
}

// Hann-windowed amplitudes of y at the bins of its length (10 Hz apart here): those
// probe::harmonics gives at the bin frequencies, from one table of the window's cosines and
// sines instead of a complex exponential per sample and bin.
std::vector<double> binAmplitudes(const std::vector<double>& y) {
    const std::size_t n = y.size();
    std::vector<double> c(n), s(n);
    for (std::size_t k = 0; k < n; ++k) {
        c[k] = std::cos(2 * std::numbers::pi * double(k) / double(n));
        s[k] = std::sin(2 * std::numbers::pi * double(k) / double(n));
    }
    std::vector<double> yw(n);
    for (std::size_t k = 0; k < n; ++k) yw[k] = y[k] * (0.5 - 0.5 * c[k]);
    std::vector<double> out(n / 2);
    for (std::size_t b = 0; b < n / 2; ++b) {
        double re = 0, im = 0;
        for (std::size_t k = 0, at = 0; k < n; ++k) {
            re += yw[k] * c[at];
            im -= yw[k] * s[at];
            at += b;  // k b modulo n
            if (at >= n) at -= n;
        }
        out[b] = 4 * std::hypot(re, im) / double(n);  // the window's mean is 1/2
    }
    return out;
}

// The largest component away from f's harmonics and DC (more than 3 bins from any), in dB
// of the fundamental's amplitude.
double largestOther(const std::vector<double>& amplitudes, double binHz, double f, double fundamental) {
    double worst = 0;
    for (std::size_t b = 4; b < amplitudes.size(); ++b) {
        const double h = std::round(double(b) * binHz / f);
        if (h >= 1 && std::fabs(double(b) - h * f / binHz) <= 3) continue;
        worst = std::max(worst, amplitudes[b]);
    }
    return probe::dB(worst / fundamental);
}

TEST(FastPathSound, HighGainSinesKeepTheirHarmonicsAndNoNewComponents) {
    double worstHarmonic = 0, worstOther = -1e9;
    for (double f : {110.0, 440.0, 1318.0}) {
        for (double a : {0.05, 0.3, 1.0}) {
            const std::vector<double> ref = sine(f, a, true), fast = sine(f, a, false);
            const int count = int(RATE / 2 / f);
            const std::vector<double> hr = probe::harmonics(ref.data(), ref.size(), RATE, f, count);
            const std::vector<double> hf = probe::harmonics(fast.data(), fast.size(), RATE, f, count);
            ASSERT_GT(hr[0], 0.01) << f << " Hz at " << a;
            int compared = 0;
            for (int h = 0; h < count; ++h) {
                const double dbcRef = probe::dB(hr[std::size_t(h)] / hr[0]);
                if (dbcRef < -80) continue;
                const double d = probe::dB(hf[std::size_t(h)] / hf[0]) - dbcRef;
                worstHarmonic = std::max(worstHarmonic, std::fabs(d));
                EXPECT_LE(std::fabs(d), 0.3) << f << " Hz at " << a << ": harmonic " << h + 1;
                ++compared;
            }
            EXPECT_GT(compared, 3) << f << " Hz at " << a << ": the amp distorts at high gain";
            const double binHz = RATE / double(ref.size());
            const double otherRef = largestOther(binAmplitudes(ref), binHz, f, hr[0]);
            const double otherFast = largestOther(binAmplitudes(fast), binHz, f, hf[0]);
            worstOther = std::max(worstOther, otherFast - otherRef);
            EXPECT_LE(otherFast, otherRef + 1.0) << f << " Hz at " << a;
        }
    }
    std::printf(
        "[ sines    ] high gain 2x: harmonics above -80 dBc within %.4f dB; largest other component at most %.3f dB "
        "above the reference's\n",
        worstHarmonic, worstOther);
}

}  // namespace
