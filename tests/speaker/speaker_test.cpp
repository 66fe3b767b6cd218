// Speaker response filter: normalisation, pass-through, section switches, band edge,
// bilinear mapping, and agreement of the per-sample run with the frequency response.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "amp/speaker.h"

namespace {

using cd = std::complex<double>;
constexpr double PI = 3.141592653589793;

// The result is z^-1 on the unit circle, not z, because the minus sign is already in the exponent.
// At f = fs/4 it is -j. The response() calls in these tests take this value, so 1.0 stands for DC
// and -1.0 for Nyquist.
cd zAt(double f, double fs) { return std::exp(cd(0.0, -2.0 * PI * f / fs)); }

// The analog prototype of a second-order section at s.
cd analog2(const double* num, const double* den, cd s) {
    // Coefficients run in ascending powers of s, the constant term first. The arrays handed to
    // spkv::bilinear below use the same order.
    return (num[0] + num[1] * s + num[2] * s * s) / (den[0] + den[1] * s + den[2] * s * s);
}

TEST(SpeakerParams, DefaultsAndVintage30) {
    const spkv::Params d;
    EXPECT_EQ(d.re, 6.3);
    EXPECT_EQ(d.le, 0.001);
    EXPECT_EQ(d.r2, 20);
    EXPECT_EQ(d.f0, 40);
    EXPECT_EQ(d.qms, 5.0);
    EXPECT_EQ(d.qes, 0.55);
    EXPECT_EQ(d.vas, 280);
    EXPECT_EQ(d.vb, 85);
    EXPECT_EQ(d.lpFreq, 3000);
    EXPECT_EQ(d.lpQ, 0.7);
    EXPECT_TRUE(d.bands.empty());
    EXPECT_EQ(d.hpFreq, 0);
    EXPECT_EQ(d.hpQ, 0.7);

    const spkv::Params v = spkv::vintage30();
    EXPECT_EQ(v.re, 7.3);
    EXPECT_EQ(v.le, 0.0006724);
    EXPECT_EQ(v.r2, 5.0);
    EXPECT_EQ(v.f0, 75.0);
    EXPECT_EQ(v.qms, 3.0);
    EXPECT_EQ(v.qes, 0.3);
    EXPECT_EQ(v.vas, 50.0);
    EXPECT_EQ(v.vb, 0);
    EXPECT_EQ(v.lpFreq, 4613.0);
    EXPECT_EQ(v.lpQ, 2.901);
    EXPECT_EQ(v.hpFreq, 0);
    EXPECT_EQ(v.hpQ, 0.7);
    // Each row is centre frequency in Hz, Q and gain in dB. The order of the rows matters, since
    // the comparison goes index by index.
    const double bands[7][3] = {{106.55, 1.0734, 1.091}, {363.72, 1.9593, -3.051}, {988.91, 5.5081, 1.604},
                                {2192.5, 2.185, 7.517},  {3265.9, 1.864, 9.612},   {3577.8, 0.592, -6.971},
                                {6658.6, 1.0087, -9.503}};
    // This has to be an ASSERT: with fewer bands the loop below would index past the end of the
    // vector.
    ASSERT_EQ(v.bands.size(), 7u);
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(v.bands[k][j], bands[k][j]) << k << "," << j;
}

TEST(SpeakerFilter, NeverDesignedPassesThrough) {
    spkv::Filter f;
    EXPECT_EQ(f.main.order, 0);
    EXPECT_EQ(f.lowpass.order, 0);
    EXPECT_EQ(f.highpass.order, 0);
    EXPECT_TRUE(f.peaks.empty());
    EXPECT_EQ(f.main.a[0], 1.0);
    EXPECT_EQ(f.gain, 1.0);
    EXPECT_EQ(f.fs, 48000);
    EXPECT_EQ(f.params.re, 6.3);
    EXPECT_EQ(f.params.vb, 85);

    const double xs[] = {0.0, 1.0, -3.5, 1e-30, 12345.678, -0.25};
    // The comparison is exact, so even a rounding error in the last bit fails. The inputs span
    // 1e-30 to about 1e4 and go through one filter in sequence, so state carried from one sample
    // to the next would show up too.
    for (double x : xs) EXPECT_EQ(f.run(x), x);
    for (double hz : {0.0, 20.0, 1000.0, 12000.0, 24000.0}) {
        const cd h = f.responseAt(hz);
        EXPECT_EQ(h.real(), 1.0) << hz;
        EXPECT_EQ(h.imag(), 0.0) << hz;
    }
}

TEST(SpeakerFilter, ZeroDbAtOneKilohertzAtEveryRate) {
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        spkv::Filter f;
        f.design(spkv::vintage30(), fs);
        EXPECT_EQ(f.fs, fs);
        EXPECT_EQ(f.main.order, 3);
        EXPECT_EQ(f.lowpass.order, 2);
        EXPECT_EQ(f.highpass.order, 0);
        ASSERT_EQ(f.peaks.size(), 7u);
        EXPECT_NEAR(std::abs(f.responseAt(1000.0)), 1.0, 1e-12) << fs;
        // responseAt() takes hertz and response() takes z^-1. Both must include the normalising
        // gain, which therefore has to be worked out anew for each sample rate.
        EXPECT_NEAR(std::abs(f.response(zAt(1000.0, fs))), 1.0, 1e-12) << fs;
        // The curve is not flat: the data-sheet peak near 3.3 kHz stands well above 1 kHz.
        EXPECT_GT(20 * std::log10(std::abs(f.responseAt(3000.0))), 3.0) << fs;
        // Every denominator is normalised.
        EXPECT_EQ(f.main.a[0], 1.0);
        for (const auto& q : f.peaks) EXPECT_EQ(q.a[0], 1.0);
    }
}

TEST(SpeakerFilter, DesignClearsStateAndStoresParams) {
    spkv::Filter f;
    f.design(spkv::vintage30(), 48000);
    // A non-constant input leaves the sections with non-zero state, so that the design() below has
    // something to clear.
    for (int n = 0; n < 100; ++n) f.run(n % 7 == 0 ? 1.0 : -0.3);
    spkv::Params p = spkv::vintage30();
    p.lpQ = 1.5;
    f.design(p, 44100);
    EXPECT_EQ(f.params.lpQ, 1.5);
    EXPECT_EQ(f.fs, 44100);
    // With cleared state a zero input gives exactly zero output.
    EXPECT_EQ(f.run(0.0), 0.0);

    // reset() clears state, keeps coefficients.
    spkv::Filter g;
    g.design(p, 44100);
    for (int n = 0; n < 50; ++n) g.run(1.0);
    g.reset();
    spkv::Filter h;
    h.design(p, 44100);
    // The bool converts to 1.0 for the first sample and 0.0 afterwards, which makes this an
    // impulse. Equal coefficients and equally empty state must give identical doubles, so no
    // tolerance is allowed.
    for (int n = 0; n < 20; ++n) EXPECT_EQ(g.run(n == 0), h.run(n == 0)) << n;
}

// The driver section is the bilinear image of Cmes*s*Zm / (Re + (Le||R2) + Zm).
TEST(SpeakerFilter, DriverSectionMatchesAnalogModel) {
    struct Case {
        double vb, fs;
    };
    for (Case cs : {Case{0, 48000}, Case{85, 48000}, Case{20, 96000}}) {
        spkv::Params p;  // the defaults: a different driver than the engine's
        p.vb = cs.vb;
        spkv::Filter f;
        f.design(p, cs.fs);
        // A closed box stiffens the suspension and raises both resonance and Q by k. With vas 280
        // and vb 85, k = sqrt(280/85 + 1), about 2.07, which moves 40 Hz to about 83 Hz. A vb of 0
        // means no box and must not reach the division.
        const double k = p.vb > 0 ? std::sqrt(p.vas / p.vb + 1) : 1.0;
        const double qe = p.qes * k, w0 = 2 * PI * p.f0 * k;
        // The electrical equivalents of the moving system. k cancels out of res (5 * 6.3 / 0.55,
        // about 57.3 ohms) and out of cmes, so the box acts through lces alone.
        const double res = k * p.qms * p.re / qe, cmes = qe / (w0 * p.re), lces = 1 / (w0 * w0 * cmes);
        // Zero must stay out of this list, because 1 / (s * lces) divides by s.
        for (double hz : {20.0, 60.0, 200.0, 1000.0, 5000.0, 15000.0}) {
            // The bilinear transform compresses the frequency axis, so the analog model is
            // evaluated at the warped frequency. At 15 kHz and 48 kHz, tan(0.982) is about 1.497,
            // giving about 143700 rad/s instead of the unwarped 94248.
            const cd s(0.0, 2 * cs.fs * std::tan(PI * hz / cs.fs));
            const cd zm = 1.0 / (1.0 / res + 1.0 / (s * lces) + s * cmes);
            const cd zl = 1.0 / (1.0 / (s * p.le) + 1.0 / p.r2);
            const cd want = cmes * s * zm / (p.re + zl + zm);
            // Only the main section is asked, so neither the normalising gain nor the low-pass
            // enters the comparison.
            const cd got = f.main.response(zAt(hz, cs.fs));
            EXPECT_NEAR(std::abs(got - want) / std::abs(want), 0.0, 1e-7) << cs.vb << " " << hz;
        }
    }
}

TEST(SpeakerFilter, BoxVolumeZeroIgnoresVas) {
    spkv::Params a = spkv::vintage30(), b = a;
    // vas matters only through the ratio vas / vb, and vintage30() has vb at 0, so a change from
    // 50 to 500 must leave every coefficient bit for bit the same.
    b.vas = 500;
    spkv::Filter fa, fb;
    fa.design(a, 48000);
    fb.design(b, 48000);
    for (int k = 0; k <= 3; ++k) {
        EXPECT_EQ(fa.main.b[k], fb.main.b[k]);
        EXPECT_EQ(fa.main.a[k], fb.main.a[k]);
    }
    EXPECT_EQ(fa.gain, fb.gain);

    // With a box, vas moves the resonance.
    a.vb = b.vb = 40;
    // With vb at 40 the factors are sqrt(50/40 + 1) = 1.5 and sqrt(500/40 + 1), about 3.67. The 75
    // Hz resonance lands near 112 Hz in one filter and 276 Hz in the other.
    fa.design(a, 48000);
    fb.design(b, 48000);
    EXPECT_NE(fa.main.a[1], fb.main.a[1]);
    EXPECT_GT(std::abs(std::abs(fa.responseAt(100)) - std::abs(fb.responseAt(100))), 1e-3);
}

TEST(SpeakerFilter, LowAndHighPassSwitches) {
    spkv::Params p = spkv::vintage30();
    // Without the peaking bands only the driver section and the two switchable sections remain.
    p.bands.clear();
    spkv::Filter f;

    p.lpFreq = 0;
    f.design(p, 48000);
    EXPECT_EQ(f.lowpass.order, 0);
    EXPECT_EQ(f.lowpass.run(0.75), 0.75);
    EXPECT_EQ(f.lowpass.response(zAt(3000, 48000)), cd(1.0));
    p.lpFreq = -5;
    f.design(p, 48000);
    EXPECT_EQ(f.lowpass.order, 0);

    // Prewarped low-pass: at its corner the magnitude is exactly lpQ.
    p.lpFreq = 4613.0;
    f.design(p, 48000);
    EXPECT_EQ(f.lowpass.order, 2);
    EXPECT_NEAR(std::abs(f.lowpass.response(zAt(4613.0, 48000))), 2.901, 1e-9);
    EXPECT_NEAR(std::abs(f.lowpass.response(1.0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(f.lowpass.response(-1.0)), 0.0, 1e-12);

    EXPECT_EQ(f.highpass.order, 0);
    p.hpFreq = 100;
    p.hpQ = 0.5;
    f.design(p, 48000);
    ASSERT_EQ(f.highpass.order, 2);
    EXPECT_NEAR(std::abs(f.highpass.response(1.0)), 0.0, 1e-12);   // DC blocked
    EXPECT_NEAR(std::abs(f.highpass.response(-1.0)), 1.0, 1e-12);  // Nyquist passed
    // Formed from the plain corner: the bilinear image of s^2/(s^2 + w/Q s + w^2).
    const double w = 2 * PI * 100;
    // The middle term is w / Q, with the 0.5 repeating the hpQ set above.
    const double num[3] = {0, 0, 1}, den[3] = {w * w, w / 0.5, 1};
    for (double hz : {30.0, 100.0, 400.0}) {
        // 96000 is 2 * fs for the 48000 used in design(); the two must change together.
        const cd want = analog2(num, den, cd(0, 96000 * std::tan(PI * hz / 48000)));
        EXPECT_NEAR(std::abs(f.highpass.response(zAt(hz, 48000)) - want), 0.0, 1e-9) << hz;
    }
    // The whole filter stays normalised with the high-pass on.
    EXPECT_NEAR(std::abs(f.responseAt(1000)), 1.0, 1e-12);
}

TEST(SpeakerFilter, PeakingBandsHitTheirGainAtCentre) {
    const spkv::Params p = spkv::vintage30();
    for (double fs : {44100.0, 96000.0}) {
        spkv::Filter f;
        f.design(p, fs);
        for (size_t k = 0; k < p.bands.size(); ++k) {
            const auto& b = p.bands[k];
            // Each band is measured alone at its own centre, since neighbouring bands overlap and
            // would shift the total.
            const double db = 20 * std::log10(std::abs(f.peaks[k].response(zAt(b[0], fs))));
            EXPECT_NEAR(db, b[2], 1e-9) << fs << " band " << k;
            EXPECT_NEAR(std::abs(f.peaks[k].response(1.0)), 1.0, 1e-10);  // unity at DC
        }
    }
}

// At or above 1.5*fs/pi the tangent is replaced by tan(1.5).
TEST(SpeakerFilter, BandEdgeUsesCappedTangent) {
    const double fs = 8000;
    const double edge = 1.5 * fs / PI;  // about 3819.7 Hz
    spkv::Params p;
    p.lpFreq = 0;
    // The first band sits on the edge, the second lies between it and Nyquist (4000 Hz), and the
    // third is just below at about 3743 Hz. The first two must come out with identical
    // coefficients despite their different centres.
    p.bands = {{edge, 2.0, 6.0}, {3950.0, 2.0, 6.0}, {edge * 0.98, 2.0, 6.0}};
    spkv::Filter f;
    f.design(p, fs);
    ASSERT_EQ(f.peaks.size(), 3u);
    // The long constant is tan(1.5). A is the square root of the linear gain: the middle terms of
    // num and den differ by A * A = 10^(6/20), about 1.995, which is the 6 dB at the centre.
    const double c = 2 * fs, wp = c * 14.101419947171719, A = std::pow(10.0, 6.0 / 40.0);
    const double num[3] = {wp * wp, wp * A / 2.0, 1}, den[3] = {wp * wp, wp / (2.0 * A), 1};
    double b[3], a[3];
    spkv::bilinear(num, den, fs, b, a);
    for (int band = 0; band < 2; ++band)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(f.peaks[band].b[k], b[k], 1e-12) << band << "," << k;
            EXPECT_NEAR(f.peaks[band].a[k], a[k], 1e-12) << band << "," << k;
        }
    // Just below the edge the real tangent is used: full gain at the centre.
    EXPECT_NEAR(20 * std::log10(std::abs(f.peaks[2].response(zAt(edge * 0.98, fs)))), 6.0, 1e-9);
    // Proves that the third band did not take the capped value: its tangent is tan(1.47), about
    // 9.89, against 14.10.
    EXPECT_GT(std::abs(f.peaks[2].b[1] - b[1]), 1e-3);
}

TEST(SpeakerBilinear, MapsAnalogSectionsOntoWarpedAxis) {
    struct Case {
        double num[3], den[3], fs;
    };
    const Case cases[] = {{{1, 0, 0}, {1, 1e-3, 1e-8}, 48000},            // low-pass
                          {{0, 0, 1}, {4e6, 2000, 1}, 44100},             // high-pass
                          {{0, 3e-4, 0}, {1, 3e-4, 2e-9}, 96000},         // band-pass
                          {{2.5, 1e-3, 4e-9}, {1, 2e-3, 1e-8}, 192000}};  // general biquad
    for (const Case& cs : cases) {
        double b[3], a[3];
        spkv::bilinear(cs.num, cs.den, cs.fs, b, a);
        EXPECT_EQ(a[0], 1.0);
        spkv::IIR q;
        q.order = 2;
        for (int k = 0; k < 3; ++k) {
            q.b[k] = b[k];
            q.a[k] = a[k];
        }
        for (double hz : {0.0, 50.0, 1000.0, 0.3 * cs.fs}) {
            const cd want = analog2(cs.num, cs.den, cd(0, 2 * cs.fs * std::tan(PI * hz / cs.fs)));
            // The tolerance scales with the expected value. At 0 Hz the high-pass and band-pass
            // cases expect 0, so there the result has to be exactly zero.
            EXPECT_NEAR(std::abs(q.response(zAt(hz, cs.fs)) - want), 0.0, 1e-9 * std::abs(want)) << cs.fs << " " << hz;
        }
        // Nyquist is the image of s -> infinity.
        EXPECT_NEAR(q.response(-1.0).real(), cs.num[2] / cs.den[2], 1e-9);
    }
}

// The per-sample run is the system whose transfer function response() reports:
// the DFT of its impulse response equals H at a few frequencies.
TEST(SpeakerFilter, ImpulseResponseMatchesFrequencyResponse) {
    struct Case {
        spkv::Params p;
        double fs;
    };
    spkv::Params withHp = spkv::vintage30();
    withHp.hpFreq = 80;
    withHp.vb = 40;
    const Case cases[] = {{spkv::vintage30(), 48000}, {spkv::vintage30(), 192000}, {withHp, 44100}};
    for (const Case& cs : cases) {
        spkv::Filter f;
        f.design(cs.p, cs.fs);
        const int n = static_cast<int>(cs.fs);  // one second: decayed far below rounding
        std::vector<double> h(n);
        for (int k = 0; k < n; ++k) h[k] = f.run(k == 0 ? 1.0 : 0.0);
        // Guards the sums below: they stop after n samples, so a tail that had not died away would
        // appear as an error in the spectrum.
        EXPECT_LT(std::abs(h[n - 1]), 1e-15);
        for (double hz : {50.0, 440.0, 1000.0, 3265.9, 10000.0}) {
            const cd z = zAt(hz, cs.fs);
            cd dft = 0.0, zk = 1.0;
            for (int k = 0; k < n; ++k) {
                // zk holds z^-k, built up by repeated multiplication, so this adds h[k] * z^-k,
                // the definition of the transfer function.
                dft += h[k] * zk;
                zk *= z;
            }
            const cd want = f.response(z);
            EXPECT_NEAR(std::abs(dft - want), 0.0, 1e-9 * std::abs(want)) << cs.fs << " " << hz;
        }
        // chain() is the same run without the normalisation gain.
        spkv::Filter g;
        // A fresh filter is needed because f still carries the state of its long run. The gain is
        // applied outside here, which may round differently, hence the small tolerance.
        g.design(cs.p, cs.fs);
        for (int k = 0; k < 64; ++k) EXPECT_NEAR(g.chain(k == 0) * g.gain, h[k], 1e-15);
    }
}

}  // namespace
