// The circuit solver's fast path against its reference arithmetic: the engine on the
// demo's guitar phrase at the demo's three settings and at 1x, 2x and 4x, with knob moves
// during the phrase, must agree to better than -60 dB (RMS of the difference against RMS
// of the signal), and the small-signal response at the settled operating point to 1e-6
// relative. zel-probe takes --exact for the reference.
//
// The operating point after one second at rest is held to 1e-5 relative (nodes of 1 V
// or more) and 1 mV (nodes below): the reference itself fixes it no better. A sample
// whose residual on entry is below the Newton tolerance (10 uV) is not iterated, so the
// rest point is any point within that band, reached along the warm-up's transient; the
// preamplifier's gain carries a band of microvolts to the output stage. Disturbing one
// state of the reference by 1e-15 moves its output-stage nodes by 1.6e-6 relative at the
// default setting at 96 kHz; the fast path, whose rounding and Newton steps differ
// everywhere, lands up to 4.9e-6 away. At the high-gain setting the amplifier is not at rest after one second
// at all (its output pair still swings by millivolts), so the operating point is compared
// at zel-probe op's default setting and at the clean and crunch settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "amp/amp.h"
#include "amp/core.h"
#include "demo_play.h"
#include "demo_settings.h"

namespace {

using fp::phrase;
using fp::play;
using fp::RATE;

struct Case {
    int demo;
    int os;
};

class FastPath : public ::testing::TestWithParam<Case> {};

TEST_P(FastPath, PhraseWithKnobMovesWithinMinus60dB) {
    const Case c = GetParam();
    ASSERT_FALSE(phrase().empty()) << "no guitar phrase (zel-riff missing?)";
    const std::vector<float> ref = play(c.demo, c.os, true);
    const std::vector<float> fast = play(c.demo, c.os, false);
    ASSERT_EQ(ref.size(), fast.size());
    double d2 = 0, s2 = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const double d = double(fast[k]) - double(ref[k]);
        d2 += d * d;
        s2 += double(ref[k]) * double(ref[k]);
    }
    ASSERT_GT(s2, 0.0) << "the reference is silent";
    ASSERT_TRUE(std::isfinite(d2));
    const double dB = d2 > 0 ? 10 * std::log10(d2 / s2) : -400.0;
    std::printf("[ fast/ref ] %s %dx: difference %.1f dB\n", demos::NAMES[c.demo], c.os, dB);
    RecordProperty("difference_dB", std::to_string(dB));
    EXPECT_LT(dB, -60.0);
}

std::vector<Case> allCases() {
    std::vector<Case> v;
    for (int d = 0; d < 3; ++d)
        for (int os : {1, 2, 4}) v.push_back({d, os});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Demo, FastPath, ::testing::ValuesIn(allCases()), [](const auto& info) {
    return std::string(demos::NAMES[info.param.demo]) + "_" + std::to_string(info.param.os) + "x";
});

// The overdrive channel with both of its gain knobs and the treble at full: on loud chords
// the output pentodes' plates swing below their knee, where the plate law falls as the
// plate voltage rises, and a sample's solution can lie beyond a fold that Newton from the
// last solution does not cross. The reference then spends its whole fallback on such a
// sample and often ends it unconverged; the fast path restarts from the network's point,
// and where that fails from the previous solution with full Newton steps, and converges
// every sample. Counted over the phrase's loudest chords at 1x (2.3 to 4 s; to 3 s in the
// sanitizer builds, which play the phrase's first three seconds only).
TEST(FastPathFold, LoudChordsAtFullGainConverge) {
    ASSERT_FALSE(phrase().empty()) << "no guitar phrase (zel-riff missing?)";
    const std::size_t from = std::size_t(2.3 * RATE), to = std::min(phrase().size(), std::size_t(4.0 * RATE));
    ASSERT_GT(to, from + std::size_t(RATE / 2)) << "the phrase is too short for its loud chords";
    zel::Setting s;
    s.switches.overdrive = true;
    s[zel::K_PREAMP_OVERDRIVE] = s[zel::K_MASTER_OVERDRIVE] = s[zel::K_TREBLE] = 1.0;
    struct Count {
        int64_t unconverged, evals;
        bool finite;
    };
    auto run = [&](bool exact) {
        auto amp = std::make_unique<zel::Amp>();
        amp->exact = exact;
        amp->init(RATE, 1, zel::Parts{}, s, nullptr);
        std::vector<float> x(phrase().begin() + long(from), phrase().begin() + long(to));
        for (std::size_t at = 0; at < x.size(); at += 256)
            amp->process(x.data() + at, int32_t(std::min<std::size_t>(256, x.size() - at)));
        const bool finite = std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
        return Count{amp->main.runner.unconverged, amp->main.runner.evalCount, finite};
    };
    const Count ref = run(true), fast = run(false);
    std::printf("[ fold     ] unconverged samples: reference %lld, fast %lld of %zu; device evaluations %.3g vs %.3g\n",
                (long long)ref.unconverged, (long long)fast.unconverged, to - from, double(ref.evals),
                double(fast.evals));
    EXPECT_TRUE(ref.finite && fast.finite);
    EXPECT_GT(ref.unconverged * 200, int64_t(to - from)) << "the passage no longer reaches the fold";
    EXPECT_EQ(fast.unconverged, 0);
    EXPECT_LT(fast.evals * 2, ref.evals);
}

// The whole amplifier at rest for one second, as zel-probe op and response prepare it.
zel::Core settled(double rate, const zel::Setting& s, bool exact) {
    zel::Core c;
    c.init(rate, zel::Parts{}, s);
    c.runner.fast = !exact;
    const std::array<double, 3> u = c.restInputs();
    std::vector<double> out(std::size_t(std::max(c.runner.sys.nOut, 1)));
    for (long k = 0; k < long(rate); ++k) c.runner.step(u.data(), out.data());
    return c;
}

TEST(FastPathRest, OperatingPointWithin1e5Relative) {
    const char* const names[3] = {"defaults", demos::NAMES[0], demos::NAMES[1]};
    for (int k = 0; k < 3; ++k) {
        const zel::Setting s = k == 0 ? zel::Setting{} : demos::setting(k - 1);
        const zel::Core fast = settled(96000, s, false);
        const zel::Core ref = settled(96000, s, true);
        ASSERT_TRUE(fast.runner.fast);
        ASSERT_FALSE(ref.runner.fast);
        const std::array<double, 3> u = ref.restInputs();
        const std::vector<double> vf = zel::nodeVoltages(fast, u.data());
        const std::vector<double> vr = zel::nodeVoltages(ref, u.data());
        ASSERT_EQ(vf.size(), vr.size());
        ASSERT_GT(vr.size(), 40u);
        double worst = 0, worstNearZero = 0;
        int live = 0;
        for (const auto& [name, node] : ref.net.names) {
            const double a = vf[std::size_t(node)], b = vr[std::size_t(node)];
            if (std::fabs(b) >= 1.0) {
                const double rel = std::fabs(a - b) / std::fabs(b);
                worst = std::max(worst, rel);
                ++live;
                EXPECT_LE(rel, 1e-5) << names[k] << " node " << name << ": " << a << " vs " << b;
            } else {
                worstNearZero = std::max(worstNearZero, std::fabs(a - b));
                EXPECT_LE(std::fabs(a - b), 1e-3) << names[k] << " node " << name << ": " << a << " vs " << b;
            }
        }
        EXPECT_GT(live, 30);
        std::printf(
            "[ rest     ] %s: %d nodes at 1 V or more, largest relative difference %.3g; "
            "nodes below 1 V differ by at most %.3g V\n",
            names[k], live, worst, worstNearZero);
    }
}

TEST(FastPathRest, ResponseWithin1e6Relative) {
    // Like the plot: settled at the default setting, each curve's setting applied there.
    zel::Core fast = settled(96000, zel::Setting{}, false);
    zel::Core ref = settled(96000, zel::Setting{}, true);
    double worst = 0;
    for (int demo = 0; demo < 3; ++demo) {
        const zel::Setting s = demos::setting(demo);
        fast.apply(s);
        ref.apply(s);
        for (int k = 0; k < 120; ++k) {
            const double f = 20.0 * std::pow(1000.0, k / 119.0);
            const std::complex<double> hf = fast.response(f), hr = ref.response(f);
            ASSERT_GT(std::abs(hr), 0.0);
            const double rel = std::abs(hf - hr) / std::abs(hr);
            worst = std::max(worst, rel);
            EXPECT_LE(rel, 1e-6) << demos::NAMES[demo] << " at " << f << " Hz";
        }
    }
    std::printf("[ response ] largest relative difference %.3g\n", worst);
}

// zel-probe op (96 kHz) with and without --exact prints the same nodes with the same
// voltages, within the bounds above.
TEST(FastPathProbe, OpExactAndFastAgree) {
    auto run = [](const std::string& args) {
        std::string out;
        FILE* f = popen((std::string(ZEL_BUILD_DIR) + "/zel-probe op " + args).c_str(), "r");
        if (!f) return out;
        char buf[4096];
        std::size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
        EXPECT_EQ(pclose(f), 0) << args;
        return out;
    };
    auto parse = [](const std::string& text) {
        std::vector<std::pair<std::string, double>> v;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t nl = text.find('\n', at), eq = text.find('=', at);
            if (nl == std::string::npos || eq > nl) break;
            v.emplace_back(text.substr(at, eq - at), std::stod(text.substr(eq + 1, nl - eq - 1)));
            at = nl + 1;
        }
        return v;
    };
    const auto fast = parse(run(""));
    const auto ref = parse(run("--exact"));
    ASSERT_GT(ref.size(), 40u);
    ASSERT_EQ(fast.size(), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
        EXPECT_EQ(fast[k].first, ref[k].first);
        const double b = std::fabs(ref[k].second);
        EXPECT_NEAR(fast[k].second, ref[k].second, b >= 1.0 ? 1e-5 * b + 1e-6 : 1e-3) << ref[k].first;
    }
}

}  // namespace
