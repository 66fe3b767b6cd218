// The plug-in playing in a host: activation, channels, fades, output level, idle, input
// reference and latency, all through clap_entry.
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "rig.h"
#include "shell/param_ids.h"

namespace {

auto toneAt(double rate, double level = 0.5) {
    return [rate, level](int, uint64_t i) { return tone(i, rate, level); };
}

TEST(Plays, ActivatesAtCommonRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Rig r;
        r.start(rate, 512);
        EXPECT_EQ(r.inst.latency()->get(r.inst.plugin), 50u);
        const auto y = r.playFor(static_cast<uint64_t>(0.3 * rate), 512, toneAt(rate));
        for (double v : y) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(peak(y, y.size() / 2), 0.05) << rate;  // audible amp output
        EXPECT_LT(peak(y), 20.0) << rate;
    }
}

TEST(Plays, MonoInputGivesTwoIdenticalChannels) {
    Rig r;
    r.start(48000, 256, 1, 2);
    for (int b = 0; b < 40; ++b) {
        const auto y = r.play(256, toneAt(48000));
        ASSERT_EQ(std::memcmp(y[0].data(), y[1].data(), y[0].size() * sizeof(double)), 0) << b;
    }
}

TEST(Plays, StereoChannelsLinkAndSplitWithoutAJump) {
    Rig r;
    r.start(48000, 256, 2, 2);
    bool diverged = false;
    for (int b = 0; b < 60; ++b) {
        if (b == 40) diverged = true;
        const auto y =
            r.play(256, [&](int ch, uint64_t i) { return tone(i, 48000) * (ch == 1 && diverged ? 0.8 : 1.0); });
        if (b < 40) {
            ASSERT_EQ(std::memcmp(y[0].data(), y[1].data(), 256 * sizeof(double)), 0) << b;
        } else if (b == 40) {
            // The right engine starts as a copy of the left one: what comes out first was
            // played before the channels split (the engine's latency), so it matches the left.
            const double pk = peak(y[0]);
            ASSERT_GT(pk, 0.01);
            for (int i = 0; i < 30; ++i) EXPECT_NEAR(y[1][i], y[0][i], 1e-4 * pk) << i;
        } else if (b == 59) {
            EXPECT_GT(peak(y[0]) - peak(y[1]), 0.0);  // the quieter right input now sounds on its own
        }
    }
}

// Two instances fed the same input; one of them gets a parameter change. They play block
// by block in turn: a pause of more than 0.2 s would make an instance reset its engines.
struct Twins {
    Rig a, b;
    explicit Twins(double rate) {
        a.start(rate, 2048);
        b.start(rate, 2048);
        for (int k = 0; k < static_cast<int>(0.4 * rate / 256); ++k) {
            a.play(256, toneAt(rate));
            b.play(256, toneAt(rate));
        }
    }
    // n samples after giving a the change, in short alternating blocks (sanitizer builds are slow).
    std::pair<std::vector<double>, std::vector<double>> change(clap_id id, double v, uint32_t n) {
        a.events.addParam(id, v);
        std::vector<double> ya, yb;
        for (uint32_t done = 0; done < n; done += 256) {
            const auto pa = a.play(256, toneAt(a.rate))[0];
            const auto pb = b.play(256, toneAt(b.rate))[0];
            ya.insert(ya.end(), pa.begin(), pa.end());
            yb.insert(yb.end(), pb.begin(), pb.end());
        }
        return {ya, yb};
    }
};

TEST(Plays, ChannelSwitchFadesOutMutesAndFadesIn) {
    Twins t(48000);
    const auto [a, b] = t.change(8, 0, 2048);  // to the normal channel
    const int out = 144, hold = 50, in = 192;  // 3 ms, 50 samples, 4 ms at 48 kHz
    for (int i = 0; i < out; ++i) {
        const double shape = 0.5 + 0.5 * std::cos(M_PI * i / out);  // 1 - raised cosine
        ASSERT_NEAR(a[i], b[i] * shape, 1e-6 * std::fabs(b[i]) + 1e-9) << i;
    }
    for (int i = out; i < out + hold + 1; ++i) ASSERT_EQ(a[i], 0.0) << i;  // the fade-in starts at 0 too
    EXPECT_GT(peak(a, out + hold + in / 2, out + hold + in), 0.0);
    EXPECT_GT(peak(a, out + hold + in, 2048), 0.01);
}

TEST(Plays, KnobChangeHasNoFade) {
    Twins t(48000);
    const auto [a, b] = t.change(2, 8, 1024);  // "Bass"
    const double pk = peak(b);
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(a[i], b[i], 1e-3 * pk) << i;
    int zeros = 0, longest = 0;
    for (double v : a) longest = std::max(longest, zeros = v == 0 ? zeros + 1 : 0);
    EXPECT_LT(longest, 3);
}

TEST(Plays, OutputLevelGlides) {
    Twins t(48000);
    const auto [a, b] = t.change(13, -6, 2048);
    const double target = std::pow(10.0, -6.0 / 20), k = 1 - std::exp(-1 / (0.02 * 48000));
    for (int i = 0; i < 2048; i += 97) {
        if (std::fabs(b[i]) < 1e-3) continue;
        const double g = target + (1 - target) * std::pow(1 - k, i + 1);
        EXPECT_NEAR(a[i] / b[i], g, 1e-5) << i;
    }
    EXPECT_GT(a[2047] / b[2047], target + 0.01);  // 43 ms in: still gliding
}

TEST(Plays, SilenceGoesIdleAndSoundWakesIt) {
    Rig r;
    r.start(48000, 1024);
    r.playFor(24000, 1024, toneAt(48000));
    // The tone's tail must first decay below the threshold; then two seconds of silence.
    const auto quiet = r.playFor(48000 * 3, 1024, [](int, uint64_t) { return 0.0; });
    for (size_t i = quiet.size() - 2048; i < quiet.size(); ++i) ASSERT_EQ(quiet[i], 0.0);
    const auto y = r.play(1024, toneAt(48000, 0.2))[0];
    EXPECT_GT(peak(y, 100), 0.0);
}

// The automatic input reference scales by 1/peak: an instance in automatic mode plays
// exactly like one with the fixed reference fed the scaled input.
TEST(Plays, AutomaticInputReferenceGains) {
    struct Case {
        double firstPeak, laterPeak, gain1, gain2;
    };
    const Case cases[] = {{0.5, 0.25, 2, 2}, {0.001, 0.001, 100, 100}};
    for (const Case& c : cases) {
        Rig autoRef, fixed;
        autoRef.start(48000, 512);
        fixed.start(48000, 512);
        fixed.set(14, 1);
        // A cosine starting at its peak, so the peak is known from the first sample on.
        auto sig = [](double pk) {
            return [pk](int, uint64_t i) { return static_cast<float>(pk * std::cos(2 * M_PI * 220 * i / 48000.0)); };
        };
        auto scaled = [](double pk, double g) {
            return [pk, g](int, uint64_t i) {
                const float x = static_cast<float>(pk * std::cos(2 * M_PI * 220 * i / 48000.0));
                return static_cast<float>(x * g);
            };
        };
        for (int b = 0; b < 8; ++b) {
            const bool later = b >= 4;
            const auto ya = autoRef.play(512, sig(later ? c.laterPeak : c.firstPeak))[0];
            const auto yb = fixed.play(512, scaled(later ? c.laterPeak : c.firstPeak, later ? c.gain2 : c.gain1))[0];
            ASSERT_EQ(std::memcmp(ya.data(), yb.data(), 512 * sizeof(double)), 0) << c.firstPeak << " block " << b;
        }
    }
}

// A setting away from the defaults makes the reference engine re-settle on the worker thread.
// How long that takes must not change what the amp plays: one host serves its main-thread
// callbacks between blocks (the worker runs while the amp rests in silence), the other never does
// (no worker). After the same three seconds of silence, the same phrase comes out bit for bit.
TEST(Plays, BackgroundResettleDoesNotChangeWhatPlays) {
    auto phraseAfterSilence = [](bool serveMainThread) {
        Rig r;
        r.set(Bass, 8);
        r.set(Treble, 2);
        r.start(48000, 256);
        for (int b = 0; b < 3 * 48000 / 256; ++b) {
            r.play(256, [](int, uint64_t) { return 0.0; });
            if (serveMainThread) r.host->pump();
        }
        return r.playFor(24000, 256, toneAt(48000));
    };
    const std::vector<double> served = phraseAfterSilence(true), unserved = phraseAfterSilence(false);
    ASSERT_EQ(served.size(), unserved.size());
    EXPECT_GT(peak(served), 0.01);
    size_t first = served.size();
    for (size_t i = 0; i < served.size() && first == served.size(); ++i)
        if (served[i] != unserved[i]) first = i;
    EXPECT_EQ(first, served.size()) << "they part at sample " << first << ": " << served[first] << " against "
                                    << unserved[first];
}

// Flush-to-zero and denormals-are-zero hold only inside the call: the host's mode comes back.
TEST(Plays, FloatingPointModeIsRestored) {
    Rig r;
    r.start(48000, 256);
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before & ~0x8040u);
    r.play(256, toneAt(48000));
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    _mm_setcsr(before | 0x8040u);
    r.play(256, toneAt(48000));
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    _mm_setcsr(before);
}

// 50 samples of latency at every factor: the 1x path is delayed to line up with the others.
TEST(Plays, OneTimesAndTwoTimesLineUp) {
    Rig one, two;
    one.set(12, 0);
    one.start(48000, 256);
    two.start(48000, 256);
    EXPECT_EQ(one.inst.latency()->get(one.inst.plugin), 50u);
    auto quiet = [](int, uint64_t i) {
        return 0.02 * std::sin(2 * M_PI * 300 * i / 48000.0) * std::sin(2 * M_PI * 7 * i / 48000.0);
    };
    const auto y1 = one.playFor(24000, 256, quiet);
    const auto y2 = two.playFor(24000, 256, quiet);
    int best = 0;
    double bestC = -1e300;
    for (int lag = -60; lag <= 60; ++lag) {
        double c = 0;
        for (size_t i = 12000; i < 23000; ++i) c += y1[i] * y2[i + lag];
        if (c > bestC) bestC = c, best = lag;
    }
    EXPECT_EQ(best, 0);
}

}  // namespace

namespace {

// A strummed chord of six decaying sawtooth strings (E A D G B E), peaking near full scale.
double chord(uint64_t i, double rate) {
    const double f[6] = {82.4, 110.0, 146.8, 196.0, 246.9, 329.6};
    const double t = double(i) / rate;
    double s = 0;
    for (int k = 0; k < 6; ++k) {
        if (t < 0.01 * k) continue;
        const double tt = std::fmod(t - 0.01 * k, 0.75);
        const double ph = std::fmod(f[k] * tt, 1.0);
        s += (2 * ph - 1) * std::exp(-3 * tt);
    }
    return 0.3 * s;
}

// Peak of the output in dBFS with every knob at 10, the loudest instrument level (5000 mV), the
// chosen signal tap and the channel settings given, at 0 dB output level.
double loudestPeakDb(double tap, double channel, double crunch) {
    Rig r;
    for (clap_id k = 0; k < 8; ++k) r.set(k, 10);
    r.set(8, channel);
    r.set(9, crunch);
    r.set(11, 5000);
    r.set(17, tap);
    r.start(48000, 512);
    const auto y = r.playFor(48000, 512, [](int, uint64_t i) { return chord(i, 48000); });
    return 20 * std::log10(peak(y, 4800));
}

}  // namespace

// With every knob at 10 and the loudest input, where each tap peaks highest, no tap comes out
// more than a few dB above the speaker output (whose level the taps leave alone).
TEST(Plays, TapsPeakNoMoreThanAFewDbAboveTheSpeakerOutput) {
    const char* names[3] = {"speaker output", "after preamp", "FX send"};
    for (const auto& [channel, crunch] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
        double db[3];
        for (int tap = 0; tap < 3; ++tap) db[tap] = loudestPeakDb(tap, channel, crunch);
        std::printf("all knobs at 10, %s: peaks %s %+.1f dBFS, %s %+.1f dBFS, %s %+.1f dBFS\n",
                    channel > 0.5 ? "overdrive" : "normal crunch", names[0], db[0], names[1], db[1], names[2], db[2]);
        EXPECT_GT(db[0], 2.0) << "the speaker output near its loudest";
        EXPECT_LT(db[0], 8.0);
        for (int tap = 1; tap < 3; ++tap) EXPECT_LE(db[tap], db[0] + 4.0) << names[tap] << ", channel " << channel;
    }
}
