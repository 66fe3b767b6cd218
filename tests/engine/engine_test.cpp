// The amp engine: resampling filters and their lengths, the split arrangement at 4x,
// latency at every factor, input limiting, knob smoothing, blow-up recovery, the
// crossfades, the tap scaling, settling, copies and a sound check at the defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "amp/amp.h"

namespace {

using zel::Amp;
using zel::Setting;

constexpr double PI = 3.141592653589793;
// Rate of the latency engines: low enough to keep the 16x build short.
constexpr double LOW_RATE = 12000;

Setting clean() {
    Setting s;
    s.switches.overdrive = false;  // normal channel, clean: the most linear path
    return s;
}

// Settled engines are expensive to build (one second of circuit time), so every test
// copies from one cache. `cleanCh` selects the clean setting instead of the defaults.
const Amp& built(double fs, int os, bool cleanCh) {
    static std::map<std::tuple<double, int, bool>, std::unique_ptr<Amp>> cache;
    auto& slot = cache[{fs, os, cleanCh}];
    if (!slot) {
        slot = std::make_unique<Amp>();
        slot->init(fs, os, zel::Parts{}, cleanCh ? clean() : Setting{}, nullptr);
    }
    return *slot;
}

// An engine with every warm-up skipped: the arrangement and the filters, cheaply.
Amp unsettled(double fs, int os) {
    const std::atomic<bool> cancel{true};
    Amp a;
    a.init(fs, os, zel::Parts{}, Setting{}, &cancel);
    return a;
}

// Magnitude of the frequency response of h at f cycles per sample.
double gainAt(const std::vector<double>& h, double f) {
    double re = 0, im = 0;
    for (std::size_t k = 0; k < h.size(); ++k) {
        re += h[k] * std::cos(2 * PI * f * double(k));
        im -= h[k] * std::sin(2 * PI * f * double(k));
    }
    return std::hypot(re, im);
}

TEST(EngineFilters, BesselSeriesMatchesLibrary) {
    for (double x : {0.0, 0.5, 1.0, 5.0, 9.0, 20.0})
        EXPECT_NEAR(zel::besselI0(x), std::cyl_bessel_i(0.0, x), 1e-14 * std::cyl_bessel_i(0.0, x)) << x;
}

TEST(EngineFilters, KaiserLowPass) {
    // The three designs the engine uses: 2x down-sampler, 4x split decimator, 4x final.
    struct Case {
        int n;
        double fc, passTo, stopFrom;
    };
    for (const Case c : {Case{139, 0.4583333333333333 / 2, 0.2, 0.27}, Case{25, 0.9583333333333334 / 4, 0.1, 0.38},
                         Case{127, 0.4583333333333333 / 2, 0.2, 0.27}}) {
        std::vector<double> h{1, 2, 3};
        Amp::kaiser(h, c.n, c.fc, 9);
        ASSERT_EQ(h.size(), std::size_t(c.n));
        double sum = 0;
        for (int i = 0; i < c.n; ++i) {
            sum += h[std::size_t(i)];
            EXPECT_NEAR(h[std::size_t(i)], h[std::size_t(c.n - 1 - i)], 1e-15) << "symmetric";
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
        for (double f = 0; f <= c.passTo; f += 0.005) EXPECT_NEAR(gainAt(h, f), 1.0, 2e-3) << c.n << " at " << f;
        EXPECT_NEAR(gainAt(h, c.fc), 0.5, 0.02) << "half gain at the cutoff";
        for (double f = c.stopFrom; f <= 0.5; f += 0.005) EXPECT_LT(gainAt(h, f), 1e-3) << c.n << " at " << f;
    }
    std::vector<double> h;
    Amp::kaiser(h, 1, 0.2, 9);
    EXPECT_EQ(h, std::vector<double>{1.0});
    Amp::kaiser(h, 0, 0.2, 9);
    EXPECT_TRUE(h.empty());
}

TEST(EngineFilters, LengthsAndPolyphaseTable) {
    struct Case {
        int os, up, down;
    };
    for (const Case c : {Case{2, 63, 139}, Case{4, 127, 127}, Case{8, 255, 559}}) {
        const Amp a = unsettled(LOW_RATE, c.os);
        EXPECT_EQ(int(a.upTaps.size()), c.up) << c.os;
        EXPECT_EQ(a.downLen, c.down) << c.os;
        EXPECT_EQ(int(a.downTaps.size()), c.down);
        EXPECT_EQ(int(a.downRing.size()), 2 * c.down);
        ASSERT_EQ(int(a.upPhases.size()), 32 * c.os);
        for (int p = 0; p < c.os; ++p) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) {
                const std::size_t t = std::size_t(p + k * c.os);
                const double want = t < a.upTaps.size() ? a.upTaps[t] : 0.0;
                EXPECT_EQ(a.upPhases[std::size_t(32 * p + k)], want);
                sum += want;
            }
            // Every branch passes a constant with gain 1 once scaled by os.
            EXPECT_NEAR(c.os * sum, 1.0, 1e-3) << "branch " << p << " at " << c.os << "x";
        }
    }
    const Amp one = unsettled(LOW_RATE, 1);
    EXPECT_TRUE(one.upTaps.empty());
    EXPECT_EQ(one.downLen, 0);
    EXPECT_FALSE(one.split);
}

TEST(EngineSplit, ArrangementAt4x) {
    Amp a = unsettled(LOW_RATE, 4);
    EXPECT_TRUE(a.split);
    EXPECT_EQ(a.osPower, 2);
    EXPECT_EQ(a.splitRatio, 2);
    EXPECT_EQ(a.splitLen, 25);
    EXPECT_EQ(a.downLen, 127);
    EXPECT_EQ(a.main.mode, zel::MODE_PREAMP);
    EXPECT_EQ(a.power.mode, zel::MODE_POWER);
    EXPECT_EQ(a.main.fs, 4 * LOW_RATE);
    EXPECT_EQ(a.power.fs, 2 * LOW_RATE);
    EXPECT_EQ(a.vB2, 495.053);
    EXPECT_EQ(a.iB3, 0.002934);
    ASSERT_EQ(a.splitRing.size(), 50u);
    for (double v : a.splitRing) EXPECT_EQ(v, 203.924);
    EXPECT_EQ(a.tapRing.size(), 50u);
    EXPECT_TRUE(a.tap.withPiGrid);

    // Produced on every second call; the first power step sees the idle "f2" voltage.
    double out = 0;
    const std::size_t fIn = std::size_t(a.power.runner.sys.nS);  // input 0 inside z = [x; u; i]
    for (int call = 0; call < 8; ++call) {
        const auto [produced, value] = a.runSplit(0.0, out);
        EXPECT_EQ(produced, call % 2 == 1) << call;
        if (produced) {
            EXPECT_EQ(value, out);
        }
        if (call == 1) {
            EXPECT_NEAR(a.power.runner.z[fIn], 203.924, 1e-3);
        }
    }
    EXPECT_EQ(a.splitCount, 0);
}

TEST(EngineLatency, FiftyHostSamplesAtEveryFactor) {
    // A band-limited signal (40 sines from 100 Hz to 2 kHz) at 1 mV into the clean
    // channel; the silent response of a copy is subtracted to remove slow settling.
    const int n = int(0.15 * LOW_RATE);
    std::vector<float> sig(std::size_t(n), 0.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> phase(0, 2 * PI);
    for (int k = 0; k < 40; ++k) {
        const double f = 100 + 1900.0 * k / 39, ph = phase(rng);
        for (int i = 0; i < n; ++i) sig[std::size_t(i)] += float(std::sin(2 * PI * f * i / LOW_RATE + ph) / 40);
    }
    auto response = [&](int os) {
        Amp a = built(LOW_RATE, os, true), quiet = a;
        a.inputGain = quiet.inputGain = 0.001;
        std::vector<float> y = sig, z(sig.size(), 0.0f);
        a.process(y.data(), n);
        quiet.process(z.data(), n);
        std::vector<double> d(y.size());
        for (std::size_t i = 0; i < y.size(); ++i) d[i] = double(y[i]) - double(z[i]);
        return d;
    };
    const std::vector<double> ref = response(1);
    for (int os : {2, 4, 8, 16}) {
        const std::vector<double> d = response(os);
        std::vector<double> cc(101);
        for (int lag = 0; lag <= 100; ++lag)
            for (int i = 200; i + lag < n; ++i) cc[std::size_t(lag)] += d[std::size_t(i + lag)] * ref[std::size_t(i)];
        const auto peak = std::max_element(cc.begin(), cc.end()) - cc.begin();
        EXPECT_EQ(peak, 50) << os << "x";
    }
}

TEST(Engine, FreshEngineOutputsZeros) {
    Amp a;
    std::vector<float> buf(256, 0.5f);
    buf[3] = NAN;
    a.process(buf.data(), int32_t(buf.size()));
    for (float v : buf) EXPECT_EQ(v, 0.0f);
}

TEST(Engine, InputIsScaledAndLimited) {
    struct Case {
        double gain;
        float in;
        double enters;
    };
    const Case cases[] = {{1.0, 30.0f, 20.0},   {1.0, -30.0f, -20.0},  {0.1, 0.5f, 0.05},    {1.0, NAN, 0.0},
                          {1.0, INFINITY, 0.0}, {1.0, -INFINITY, 0.0}, {1000.0, 3e37f, 20.0}};
    for (const Case& c : cases) {
        Amp a = built(LOW_RATE, 1, true);
        a.inputGain = c.gain;
        float x = c.in;
        a.process(&x, 1);
        // At 1x the circuit's input 0 is the scaled sample itself (z = [x; u; i]).
        EXPECT_DOUBLE_EQ(a.main.runner.z[std::size_t(a.main.runner.sys.nS)], c.enters) << c.in;
    }
}

TEST(Engine, KnobJumpConvergesEvery64Samples) {
    Amp a = built(LOW_RATE, 1, true);
    a.target[zel::K_BASS] = 0.2;
    a.applyMain(a.target);
    a.smoothCount = 0;
    a.target[zel::K_BASS] = 0.8;

    const double u = std::exp(-64.0 / (0.015 * LOW_RATE));
    // 0.6 * u^n <= 1e-4 first after n steps; the next step snaps to the target.
    const int n = int(std::ceil(std::log(0.6 / 1e-4) / (64.0 / (0.015 * LOW_RATE))));
    double prev = a.main.setting[zel::K_BASS];
    int steps = 0, landedAt = -1;
    float x = 0;
    for (int i = 0; i < 64 * (n + 2); ++i) {
        a.process(&x, 1);
        const double b = a.main.setting[zel::K_BASS];
        if (b == prev) continue;
        EXPECT_EQ(i % 64, 0) << "moved between smoothing steps at " << i;
        ++steps;
        if (b == 0.8) {
            EXPECT_LE(0.8 - prev, 1e-4) << "snapped while still far";
            landedAt = i;
            break;
        }
        EXPECT_GT(0.8 - prev, 1e-4);
        EXPECT_NEAR((0.8 - b) / (0.8 - prev), u, 1e-9) << "first-order step with the 15 ms time constant";
        prev = b;
    }
    EXPECT_EQ(steps, n + 1);
    EXPECT_EQ(landedAt, n * 64);
    // The circuit runs the new pot value: bass resistor A(0.8) * P51 between "tb" and "tbb".
    const int32_t tb = a.main.net.names.at("tb"), tbb = a.main.net.names.at("tbb");
    bool found = false;
    for (const auto& r : a.main.net.rs)
        if (r.a == tb && r.b == tbb) {
            EXPECT_DOUBLE_EQ(r.v, zel::audioTaper(0.8) * 1000000);
            found = true;
        }
    EXPECT_TRUE(found);
    for (int i = 0; i < 200; ++i) a.process(&x, 1);
    EXPECT_EQ(a.main.setting[zel::K_BASS], 0.8);
}

TEST(Engine, BlowUpMutesAndResetsOncePerTenthOfASecond) {
    Amp a = built(LOW_RATE, 2, true);
    const int hold = int(0.1 * LOW_RATE);
    std::vector<float> buf(std::size_t(hold), 0.0f);
    auto poison = [&] { a.main.runner.x[0] = NAN; };

    poison();
    float x = 0;
    a.process(&x, 1);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(a.holdCount, hold) << "first blow-up resets at once";
    EXPECT_EQ(a.main.runner.x, a.mainSaved.runner.x);
    for (double v : a.upRing) EXPECT_EQ(v, 0.0);
    for (double v : a.downRing) EXPECT_EQ(v, 0.0);

    poison();
    a.process(buf.data(), hold);
    for (float v : buf) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(a.holdCount, 0);
    EXPECT_TRUE(std::isnan(a.main.runner.x[0])) << "no second reset within 0.1 s";

    a.process(&x, 1);
    EXPECT_EQ(a.holdCount, hold) << "second reset once the hold-off has run out";
    EXPECT_FALSE(std::isnan(a.main.runner.x[0]));
    std::fill(buf.begin(), buf.end(), 0.0f);
    a.process(buf.data(), 480);
    for (int i = 0; i < 480; ++i) EXPECT_LT(std::fabs(buf[std::size_t(i)]), 1e-3f);
    EXPECT_EQ(a.holdCount, hold - 480);
}

TEST(Engine, CrossfadesTake20Milliseconds) {
    const double fs = LOW_RATE;
    const int len = int(0.02 * fs);
    for (const bool tapFade : {true, false}) {
        Amp a = built(fs, 1, true);
        bool& request = tapFade ? a.tapOn : a.speakerOn;
        const double& mix = tapFade ? a.tapMix : a.speakerMix;
        for (const bool on : {true, false}) {
            request = on;
            double prev = mix;
            int count = 0;
            float x = 0;
            while (mix != (on ? 1.0 : 0.0) && count < 2 * len) {
                a.process(&x, 1);
                ++count;
                EXPECT_TRUE(on ? mix > prev : mix < prev);
                prev = mix;
            }
            EXPECT_GE(count, len) << (tapFade ? "tap " : "speaker ") << on;
            EXPECT_LE(count, len + 1) << (tapFade ? "tap " : "speaker ") << on;
        }
    }
}

TEST(Engine, TapPointChangesAtOnceOnlyWhileSilent) {
    Amp a = built(LOW_RATE, 1, true);
    float x = 0;
    a.tapSend = true;  // tap silent: immediate
    a.process(&x, 1);
    EXPECT_EQ(a.sendMix, 1.0);
    a.tapSend = false;
    a.tapOn = true;
    std::vector<float> buf(1000, 0.0f);
    a.process(buf.data(), 1000);
    ASSERT_EQ(a.tapMix, 1.0);
    EXPECT_EQ(a.sendMix, 0.0);
    a.tapSend = true;  // tap audible: 20 ms crossfade
    const int half = int(0.01 * LOW_RATE);
    a.process(buf.data(), half);
    EXPECT_NEAR(a.sendMix, 0.5, 1.0 / (2 * half) + 1e-12);
    a.process(buf.data(), half + 1);
    EXPECT_EQ(a.sendMix, 1.0);
}

TEST(Engine, TapOutputIsTheScaledPreampNode) {
    struct Case {
        bool send;
        double gain;
        std::size_t output;  // tap core outputs: "f2", "send", "B3", "ga"
    };
    for (const Case c : {Case{false, 1.8117, 3}, Case{true, 11.6549, 1}}) {
        Amp a = built(LOW_RATE, 1, true);
        a.tapOn = true;
        a.tapSend = c.send;
        std::vector<float> buf(1000, 0.0f);
        a.process(buf.data(), 1000);
        ASSERT_EQ(a.tapMix, 1.0);
        float x = 0.5f;
        a.process(&x, 1);
        // The outputs of the step just taken: csrY applied to the runner's [x; u; i].
        const dk::Runner& r = a.tap.runner;
        std::vector<double> y(std::size_t(r.sys.nOut));
        r.sys.csrY.apply(r.z.data(), y.data());
        EXPECT_NEAR(x, c.gain * y[c.output] / 100, 1e-6 * std::fabs(x) + 1e-12) << c.send;
        EXPECT_NE(x, 0.0f);
    }
}

TEST(Engine, SettleAppliesTargetAndKeepsItAsResetState) {
    Amp a = built(LOW_RATE, 1, true);
    a.target[zel::K_TREBLE] = 0.9;
    a.target.switches.bright = true;
    a.settle(nullptr);
    EXPECT_TRUE(a.main.setting == a.target);
    EXPECT_TRUE(a.mainSaved.setting == a.target);
    EXPECT_EQ(a.main.runner.x, a.mainSaved.runner.x);
    std::vector<float> buf(512, 0.0f);
    a.process(buf.data(), 512);
    for (float v : buf) EXPECT_LT(std::fabs(v), 1e-3f) << "settled: silence stays quiet";
    EXPECT_TRUE(a.main.setting == a.target) << "nothing left to smooth";
}

TEST(Engine, CopyContinuesBitIdentically) {
    // Split engine with a pending knob move and a tap crossfade half-way.
    Amp a = built(LOW_RATE, 4, true);
    std::vector<float> in(1200);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(0.5 * std::sin(0.13 * double(i)) + 0.2 * std::sin(0.031 * double(i)));
    std::vector<float> buf(in.begin(), in.begin() + 300);
    a.process(buf.data(), 300);
    a.target[zel::K_TREBLE] = 0.9;
    a.tapOn = true;
    a.speakerOn = true;
    buf.assign(in.begin() + 300, in.begin() + 400);
    a.process(buf.data(), 100);
    ASSERT_GT(a.tapMix, 0.0);
    ASSERT_LT(a.tapMix, 1.0);

    Amp b = a;
    std::vector<float> ya(in.begin() + 400, in.end()), yb = ya;
    a.process(ya.data(), int32_t(ya.size()));
    b.process(yb.data(), int32_t(yb.size()));
    EXPECT_EQ(0, std::memcmp(ya.data(), yb.data(), ya.size() * sizeof(float)));
    EXPECT_EQ(a.sumSq, b.sumSq);
    EXPECT_EQ(a.drive, b.drive);
}

TEST(Engine, SoundAtDefaults) {
    // 1 kHz at full scale (100 mV at the jack) through the overdrive channel at 48 kHz, 2x.
    Amp a = built(48000, 2, false);
    EXPECT_NEAR(a.idle[0], -1.465, 0.01) << "V1B rests 1.465 V below its cathode";
    EXPECT_NEAR(a.idle[5], -58.103, 0.1) << "output pairs rest at the bias voltage";
    EXPECT_NEAR(a.idle[6], -58.103, 0.1);
    const int lead = 2400, span = 9600;  // 50 ms lead-in, 200 ms measured
    std::vector<float> buf(std::size_t(lead + span));
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = float(std::sin(2 * PI * 1000 * double(i) / 48000));
    a.process(buf.data(), lead);
    a.clearMeters();
    a.process(buf.data() + lead, span);
    double ss = 0;
    for (std::size_t i = lead; i < buf.size(); ++i) {
        ASSERT_TRUE(std::isfinite(buf[i]));
        ss += double(buf[i]) * buf[i];
    }
    EXPECT_GT(std::sqrt(ss / span), 0.05);
    ASSERT_EQ(a.sampleCount, 2u * uint64_t(span));
    const double watts = a.sumSq / double(a.sampleCount) * 0.125;  // mean square into 8 ohm
    EXPECT_GT(watts, 10);
    EXPECT_LT(watts, 60);
    std::array<double, 7> d{};
    for (int k = 0; k < 7; ++k)
        d[std::size_t(k)] = a.drive[std::size_t(k)] / std::max(std::fabs(a.idle[std::size_t(k)]), 0.1);
    for (double v : d) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 3.0);
    }
    EXPECT_GT(d[1], 0.3) << "the overdrive stage is driven hard";
    EXPECT_LT(d[0], d[1]) << "the input stage less than the overdrive stage";
    EXPECT_GT(a.peakOut, std::sqrt(watts * 8)) << "peak above the RMS voltage";
}

// The engine and the plug-in compare settings with ==: every knob and every switch counts,
// and a NaN knob never equals itself, so a setting holding one is always applied again.
TEST(Engine, SettingsCompareKnobsAndSwitches) {
    const Setting s;
    Setting knob = s, sw = s, nan = s;
    knob[zel::K_MIDDLE] = 0.51;
    sw.switches.bassMod = true;
    nan[zel::K_PRESENCE] = NAN;
    EXPECT_TRUE(s == s);
    EXPECT_FALSE(s == knob);
    EXPECT_FALSE(s == sw);
    EXPECT_FALSE(nan == nan);
}

}  // namespace
