// The amp core: idle operating point after init and after one second at rest, state kept
// across apply (pots, bassMod), small-signal response against the running circuit,
// the preamp core's output choice, copies, and the missing output node.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "amp/amp.h"
#include "amp/core.h"

namespace {

using zel::Core;
using zel::Parts;
using zel::Setting;

constexpr double RATE = 96000;
constexpr double PI = 3.141592653589793;

int32_t node(const Core& c, const char* name) { return c.net.names.at(name); }

// Index of the capacitor placed exactly from a to b.
std::size_t capIndex(const Core& c, const char* a, const char* b) {
    const int32_t ia = std::string(a) == "0" ? 0 : node(c, a);
    const int32_t ib = std::string(b) == "0" ? 0 : node(c, b);
    for (std::size_t k = 0; k < c.net.cs.size(); ++k)
        if (c.net.cs[k].a == ia && c.net.cs[k].b == ib) return k;
    ADD_FAILURE() << "no capacitor " << a << "-" << b;
    return 0;
}

void run(Core& c, const double* u, long steps) {
    std::vector<double> out(std::size_t(c.runner.sys.nOut));
    for (long n = 0; n < steps; ++n) c.runner.step(u, out.data());
}

// Complex gain from the signal input to output `o` at frequency f, measured on the
// running circuit: a small sine against a silent copy (so that slow settling cancels),
// then a DFT over whole periods after a lead-in. c is left where the sine took it.
std::complex<double> measure(Core& c, std::array<double, 3> u, int32_t o, double f, double amp) {
    const long period = std::lround(c.fs / f);
    const long lead = 10 * period, span = 20 * period;
    Core quiet = c;
    std::vector<double> out(std::size_t(c.runner.sys.nOut)), still(out.size());
    std::complex<double> acc = 0.0;
    for (long n = 0; n < lead + span; ++n) {
        const double ph = 2 * PI * f * double(n) / c.fs;
        u[0] = 0.0;
        quiet.runner.step(u.data(), still.data());
        u[0] = amp * std::sin(ph);
        c.runner.step(u.data(), out.data());
        if (n >= lead) acc += (out[std::size_t(o)] - still[std::size_t(o)]) * std::polar(1.0, -ph);
    }
    // A sine of amplitude A has DFT coefficient A / (2j) per sample.
    return acc * 2.0 / double(span) * std::complex<double>(0.0, 1.0) / amp;
}

// The analog frequency that the trapezoidal rule maps to the digital frequency f.
double warped(double f, double fs) { return fs / PI * std::tan(PI * f / fs); }

// The plot's curve: dB relative to 1 kHz at 20 Hz ... 20 kHz after applying s.
std::vector<double> curve(Core& c, const Setting& s) {
    c.apply(s);
    const double r = std::max(std::abs(c.response(1000.0)), 1e-30);
    std::vector<double> out(120);
    for (int k = 0; k < 120; ++k)
        out[std::size_t(k)] =
            20 * std::log10(std::max(std::abs(c.response(20 * std::pow(1000.0, k / 119.0))) / r, 1e-12));
    return out;
}

// One whole amplifier at 96 kHz, defaults, run for one second at rest: built once for
// the binary (one second of circuit time is the expensive part).
class Settled : public ::testing::Test {
protected:
    static const Core& core() {
        static const Core c = [] {
            Core k;
            k.init(RATE, Parts{}, Setting{});
            const auto u = k.restInputs();
            run(k, u.data(), long(k.fs));
            return k;
        }();
        return c;
    }
};

TEST(CoreInit, PortsStartAtTheIdleTable) {
    // (mode, stage, expected port voltages from the idle table)
    struct Case {
        int32_t mode;
        zel::Stage stage;
        std::vector<double> v;
    };
    const std::vector<Case> cases = {
        {zel::MODE_WHOLE, zel::ST_V1B, {-1.465, 172.199}},  // input triode
        {zel::MODE_WHOLE, zel::ST_PI, {41.645 - 43.024, 251.865 - 43.024}},
        {zel::MODE_WHOLE, zel::ST_OUT1, {-58.103, 494.126, 495.248}},  // to ground
        {zel::MODE_PREAMP, zel::ST_V1B, {-1.465, 172.199}},
        {zel::MODE_PREAMP, zel::ST_V4B, {-1.766, 203.107 - 1.766}},
        {zel::MODE_POWER, zel::ST_OUT2, {-58.103, 494.126, 495.244}},
    };
    for (const Case& t : cases) {
        Core c;
        c.mode = t.mode;
        c.init(RATE, Parts{}, Setting{});
        ASSERT_TRUE(c.runner.sys.ready);
        const int32_t p0 = c.built.stage[t.stage];
        for (std::size_t k = 0; k < t.v.size(); ++k)
            EXPECT_NEAR(c.runner.p[std::size_t(p0) + k], t.v[k], 1e-9) << "mode " << t.mode << " stage " << t.stage;
        EXPECT_EQ(c.runner.pPrev, c.runner.p);
    }
}

TEST(CoreInit, CapacitorStatesHoldTheirIdleVoltage) {
    Core c;
    c.init(RATE, Parts{}, Setting{});
    const auto& x = c.runner.x;
    const auto& G = c.runner.sys.capG;
    // Cathode bypass of the input stage, the grid coupling of the first output pair
    // (pa to c5), and a capacitor with both ends outside the table (0 V).
    const std::size_t k1 = capIndex(c, "k1", "0"), c5 = capIndex(c, "pa", "c5"), tb = capIndex(c, "ts", "tb");
    EXPECT_NEAR(x[k1], -G[k1] * 1.465, 1e-12);
    EXPECT_NEAR(x[c5], -G[c5] * (251.865 + 58.103), 1e-9);
    EXPECT_NEAR(x[tb], -G[tb] * 203.924, 1e-9);
    EXPECT_DOUBLE_EQ(G[k1], 2 * 1e-6 * RATE);
    // Inductor states start at zero.
    for (std::size_t k = c.runner.sys.capG.size(); k < x.size(); ++k) EXPECT_EQ(x[k], 0.0);
}

TEST(CoreInit, InitStartsAFreshTunedRunner) {
    Core c;
    c.init(48000, Parts{}, Setting{});
    c.runner.maxIter = 3;
    c.runner.reuseBig = false;
    const auto u = c.restInputs();
    run(c, u.data(), 100);
    c.init(RATE, Parts{}, Setting{});
    EXPECT_EQ(c.fs, RATE);
    EXPECT_EQ(c.runner.maxIter, 12);
    EXPECT_TRUE(c.runner.reuseBig);
    EXPECT_TRUE(c.runner.dampFirst);
    EXPECT_EQ(c.runner.reuseRatio, 0.1);
    EXPECT_EQ(c.runner.sys.T, 1.0 / RATE);
    EXPECT_NEAR(c.runner.p[std::size_t(c.built.stage[zel::ST_V1B])], -1.465, 1e-9);
}

TEST_F(Settled, EveryIdleNodeSettlesAtItsTabledVoltage) {
    const Core& c = core();
    const auto u = c.restInputs();
    const std::vector<double> v = zel::nodeVoltages(c, u.data());
    ASSERT_EQ(v.size(), std::size_t(c.net.count) + 1);
    double worst = 0;
    std::string worstName;
    for (const zel::IdleV& e : zel::IDLE) {
        const double got = zel::nodeV(c, v, std::string(e.node));
        const double dev = std::abs(got - e.v);
        const double tol = std::abs(e.v) < 10 ? 0.05 : 0.005 * std::abs(e.v);
        EXPECT_LE(dev, tol) << e.node << ": " << got << " V, table " << e.v << " V";
        if (dev / std::abs(e.v) > worst) worst = dev / std::abs(e.v), worstName = e.node;
    }
    std::printf("largest relative deviation from the idle table: %.4f %% at %s\n", 100 * worst, worstName.c_str());
    // At rest the speaker carries no signal.
    EXPECT_LT(std::abs(zel::nodeV(c, v, "s8")), 1e-3);
}

TEST_F(Settled, PotApplyKeepsEveryStateAndCompilesIncrementally) {
    Core c = core();
    const auto x = c.runner.x, p = c.runner.p, i = c.runner.i;
    const int32_t updates = c.compiler.updates;
    const dk::Net before = c.net;

    Setting s = c.setting;
    s[zel::K_BASS] = 0.9;
    s[zel::K_TREBLE] = 0.1;
    s[zel::K_PREAMP_OVERDRIVE] = 0.8;
    s[zel::K_MASTER_OVERDRIVE] = 0.6;
    c.apply(s);

    EXPECT_EQ(c.setting, s);
    EXPECT_NE(c.net.rs, before.rs);
    EXPECT_EQ(c.net.cs, before.cs);
    EXPECT_EQ(c.compiler.updates, updates + 1);  // incremental
    EXPECT_EQ(c.runner.x, x);
    EXPECT_EQ(c.runner.p, p);
    EXPECT_EQ(c.runner.i, i);

    // The circuit runs on from where it stood: only the small settling residue, now
    // amplified differently, reaches the speaker.
    std::vector<double> out(std::size_t(c.runner.sys.nOut));
    const auto u = c.restInputs();
    for (int n = 0; n < 960; ++n) {
        c.runner.step(u.data(), out.data());
        ASSERT_LT(std::abs(out[0]), 0.1) << n;
    }
}

TEST_F(Settled, BassModKeepsTheCathodeCapacitorVoltages) {
    Core c = core();
    const std::vector<std::string> taps = {"k1", "k2", "k4", "k5"};
    c.taps = &taps;
    c.apply(c.setting);  // adds the four outputs; full compilation, state kept
    ASSERT_EQ(c.runner.sys.nOut, 7);

    const auto u = c.restInputs();
    std::vector<double> before(7), after(7);
    c.runner.step(u.data(), before.data());

    const std::size_t k1 = capIndex(c, "k1", "0");
    const double g1 = c.runner.sys.capG[k1];
    for (bool on : {true, false}) {
        Setting s = c.setting;
        s.switches.bassMod = on;
        c.apply(s);
        EXPECT_DOUBLE_EQ(c.runner.sys.capG[k1], 2 * (on ? 3.9e-6 : 1e-6) * RATE);
        c.runner.step(u.data(), after.data());
        // Without the rescaling the cathodes would jump by about a volt.
        for (int o = 3; o < 7; ++o)
            EXPECT_NEAR(after[std::size_t(o)], before[std::size_t(o)], 2e-3)
                << taps[std::size_t(o - 3)] << " bassMod " << on;
        EXPECT_LT(std::abs(after[0]), 0.01);
    }
    EXPECT_DOUBLE_EQ(c.runner.sys.capG[k1], g1);
}

TEST_F(Settled, ResponseMatchesTheRunningCircuit) {
    // The linearised response at the speaker terminals against a small sine through
    // the circuit itself; output 1 is the effects send.
    Core c = core();
    const auto u = c.restInputs();
    for (double f : {200.0, 1000.0, 4800.0}) {  // whole periods at 96 kHz
        Core k = c;
        const std::complex<double> h = k.response(warped(f, RATE));
        const std::complex<double> m = measure(k, u, 0, f, 1e-5);
        EXPECT_LT(std::abs(m - h), 0.005 * std::abs(h)) << f << " Hz: measured " << m << ", response " << h;
    }
}

TEST_F(Settled, EqualSettingsGiveEqualCurvesAndTheKnobsShapeThem) {
    Core c = core();
    Setting half = c.setting;
    half[zel::K_MASTER_OVERDRIVE] = half[zel::K_MASTER_NORMAL] = 0.5;
    const std::vector<double> ref = curve(c, half);

    Setting other = half;
    other[zel::K_TREBLE] = 1.0;
    other[zel::K_BASS] = 0.0;
    const std::vector<double> moved = curve(c, other);
    EXPECT_EQ(curve(c, half), ref);

    // 20 Hz is index 0, 10 kHz index 106.
    EXPECT_LT(moved[0], ref[0] - 3.0);      // less bass
    EXPECT_GT(moved[100], ref[100] + 1.0);  // more treble
}

TEST_F(Settled, SpeakerFilterMultipliesTheResponse) {
    Core c = core();
    c.speaker.design(spkv::vintage30(), 48000);
    for (double f : {100.0, 1000.0, 3000.0}) {
        c.speakerOn = false;
        const std::complex<double> h = c.response(f);
        c.speakerOn = true;
        const std::complex<double> hs = c.response(f);
        const std::complex<double> want = h * c.speaker.responseAt(f);
        EXPECT_NEAR(hs.real(), want.real(), 1e-9 * std::abs(want));
        EXPECT_NEAR(hs.imag(), want.imag(), 1e-9 * std::abs(want));
    }
}

TEST_F(Settled, PreampCoreReadsTheSendOrThePhaseInverterGrid) {
    // The preamp core as the plot prepares it: supplies and starting voltages from the
    // settled whole amplifier.
    const Core& whole = core();
    const auto rest = whole.restInputs();
    const std::vector<double> V = zel::nodeVoltages(whole, rest.data());
    auto at = [&](const char* n) { return zel::nodeV(whole, V, n); };
    const std::array<double, 3> u = {0.0, at("B2"), (at("B3") - at("pa")) / 82000 + (at("B3") - at("pb")) / 100000};

    Core pre;
    double vB2 = 0, iB3 = 0;
    ASSERT_TRUE(zel::preampTap(whole, Parts{}, Setting{}, pre, vB2, iB3));
    EXPECT_EQ(vB2, u[1]);
    EXPECT_EQ(iB3, u[2]);
    EXPECT_EQ(pre.fs, RATE);
    // The tubes start at the whole amplifier's port voltages.
    const std::size_t v1b = std::size_t(pre.built.stage[zel::ST_V1B]);
    EXPECT_EQ(pre.runner.p[v1b], at("g1") - at("k1"));
    EXPECT_EQ(pre.runner.p[v1b + 1], at("p1") - at("k1"));
    run(pre, u.data(), 4800);
    ASSERT_EQ(pre.runner.sys.nOut, 4);  // f2, send, B3, ga

    const double f = 1000, fa = warped(f, RATE);
    // Outputs 1 and 3 of the preamp circuit are "send" and "ga".
    Core m = pre;
    const std::complex<double> mSend = measure(m, u, 1, f, 1e-5);
    m = pre;
    const std::complex<double> mGa = measure(m, u, 3, f, 1e-5);
    Core w = whole;
    const std::complex<double> wholeSend = measure(w, rest, 1, f, 1e-5);

    pre.responseGain = 1.0;
    pre.plotAtSend = true;
    const std::complex<double> hSend = pre.response(fa);
    EXPECT_LT(std::abs(hSend - mSend), 0.005 * std::abs(mSend));
    EXPECT_LT(std::abs(hSend - wholeSend), 0.005 * std::abs(wholeSend));
    pre.plotAtSend = false;
    const std::complex<double> hGa = pre.response(fa);
    EXPECT_LT(std::abs(hGa - mGa), 0.005 * std::abs(mGa));

    pre.responseGain = 11.6549;
    pre.plotAtSend = true;
    const std::complex<double> g = pre.response(fa);
    EXPECT_NEAR(std::abs(g - 11.6549 * hSend), 0.0, 1e-12 * std::abs(g));
    // The whole amplifier ignores responseGain.
    Core k = whole;
    const std::complex<double> h0 = k.response(f);
    k.responseGain = 3.0;
    EXPECT_EQ(k.response(f), h0);
}

TEST_F(Settled, CopiesAreIndependentCircuitsInTheSameState) {
    const Core& src = core();
    const auto x = src.runner.x;
    Core a = src, b = src;
    std::array<double, 3> u = src.restInputs();
    std::vector<double> oa(3), ob(3);
    for (int n = 0; n < 500; ++n) {
        u[0] = 0.1 * std::sin(2 * PI * 220 * n / RATE);
        a.runner.step(u.data(), oa.data());
        b.runner.step(u.data(), ob.data());
        ASSERT_EQ(oa, ob) << n;
    }
    EXPECT_GT(std::abs(oa[0]), 0.0);
    EXPECT_EQ(src.runner.x, x);
    Setting bassUp;
    bassUp[zel::K_BASS] = 0.9;
    a.apply(bassUp);
    EXPECT_EQ(src.setting, Setting{});
    EXPECT_EQ(src.net, b.net);
}

TEST(CoreResponse, MissingOutputNodeIsOutOfRange) {
    Core none;  // no netlist yet
    try {
        none.response(1000);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
    // A preamp netlist has no speaker node.
    Core pre;
    pre.mode = zel::MODE_PREAMP;
    pre.init(48000, Parts{}, Setting{});
    EXPECT_NO_THROW(pre.response(1000));
    pre.mode = zel::MODE_WHOLE;
    EXPECT_THROW(pre.response(1000), std::out_of_range);
}

}  // namespace
