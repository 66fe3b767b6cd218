// zel-probe verify: the pieces of its analysis on waves of known content, one short run on
// the crunch setting of the demo (the circuit at 96 kHz, one level) whose report holds the
// tables and plots with the agreement measured at that step, and the refusals: bad
// arguments and a missing ngspice give one line and exit status 2 and make no folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "probe_run.h"
#include "tools/probe/harmonics.h"

namespace {

using namespace spicetest;

// A 440 Hz wave with a DC offset and harmonics of known peak levels and phases, sampled
// over a whole number of periods: harmonics() finds each level and nothing where there
// is none, at two rates and window lengths.
TEST(VerifyAnalysis, HarmonicsOfAWaveOfKnownContent) {
    const double LEVEL[9] = {2.0, 0.2, 0.02, 0, 0.005, 0, 0, 0, 0.001};
    const struct {
        double rate;
        int periods;
    } CASES[] = {{96000, 11}, {384000, 11}, {48000, 22}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.rate);
        const std::size_t n = std::size_t(std::lround(c.periods * c.rate / 440));
        std::vector<double> x(n, 0.3);
        for (std::size_t k = 0; k < n; ++k)
            for (int h = 1; h <= 9; ++h)
                x[k] += LEVEL[h - 1] * std::sin(2 * std::numbers::pi * 440 * h * double(k) / c.rate + 0.7 * h);
        const std::vector<double> got = probe::harmonics(x.data(), n, c.rate, 440, 9);
        ASSERT_EQ(got.size(), 9u);
        for (int h = 0; h < 9; ++h) EXPECT_NEAR(got[std::size_t(h)], LEVEL[h], 1e-9) << "H" << h + 1;
    }
}

// differenceDb: 0.1 % off is -60 dB, equal waves -300, a silent reference +300.
TEST(VerifyAnalysis, DifferenceOfTwoWaves) {
    std::vector<double> b(1000), a(1000), zero(1000, 0.0);
    for (std::size_t k = 0; k < b.size(); ++k) {
        b[k] = std::sin(0.01 * double(k));
        a[k] = 1.001 * b[k];
    }
    EXPECT_NEAR(probe::differenceDb(a.data(), b.data(), b.size()), -60, 1e-9);
    EXPECT_EQ(probe::differenceDb(b.data(), b.data(), b.size()), -300);
    EXPECT_EQ(probe::differenceDb(b.data(), zero.data(), b.size()), 300);
}

// onGrid on irregular times with a repeated time (as ngspice writes its first points):
// a straight line is met exactly between the points and held beyond the last.
TEST(VerifyAnalysis, OntoTheSampleGrid) {
    const std::vector<double> t = {0, 0, 0.3, 1.1, 1.1, 2.05, 2.5};
    std::vector<double> y;
    for (double v : t) y.push_back(1 + 3 * v);
    const std::vector<double> g = probe::onGrid(t, y, 2.0, 7);  // 0, 0.5, ..., 3
    const double WANT[7] = {1, 2.5, 4, 5.5, 7, 8.5, 8.5};
    ASSERT_EQ(g.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(g[k], WANT[k], 1e-12) << k;
}

// Width and height of a PNG file, or 0 x 0 when it is none.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path) {
    const std::string s = readAll(path);
    if (s.size() < 24 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    const auto be = [&](std::size_t at) {
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | uint8_t(s[at + k]);
        return v;
    };
    return {be(16), be(20)};
}

// The number after `label` in the report, or NaN.
double figure(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    return at == std::string::npos ? NAN : std::strtod(report.c_str() + at + label.size(), nullptr);
}

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The crunch setting of the demo at 96 kHz with one level: one progress line per step, the
// report's tables (every node, every tenth response point, nine harmonics), the three
// plots at 800 x 400, and the agreement found at that step: the operating point within
// 0.1 % after 1 s and 0.005 % after 4 s at rest (measured 0.023 % and 0.0008 %), the
// response within 0.001 dB (measured below 0.00005), H1 within 0.005 dB (below 0.0005),
// every harmonic within 0.2 dB (0.02) and the waveform 50 dB below the signal (57).
// Progress lines "  engine|ngspice|report: WHAT ... SECONDS s", SECONDS with one decimal.
std::size_t progressSteps(const std::string& out) {
    std::size_t steps = 0, at = 0;
    while (at < out.size()) {
        const std::size_t nl = std::min(out.find('\n', at), out.size());
        const std::string l = out.substr(at, nl - at);
        at = nl + 1;
        const bool who =
            l.rfind("  engine: ", 0) == 0 || l.rfind("  ngspice: ", 0) == 0 || l.rfind("  report: ", 0) == 0;
        const std::size_t dots = l.rfind(" ... ");
        if (!who || dots == std::string::npos || l.size() < dots + 8 || l.compare(l.size() - 2, 2, " s") != 0) continue;
        const std::string secs = l.substr(dots + 5, l.size() - 2 - dots - 5);
        const std::size_t point = secs.find('.');
        const bool digits =
            point != std::string::npos && point > 0 && point + 2 == secs.size() &&
            std::all_of(secs.begin(), secs.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
        steps += digits ? 1 : 0;
    }
    return steps;
}

TEST(Verify, ReportsTheAgreementOnOneSetting) {
    ASSERT_TRUE(haveNgspice());
    const std::string dir = scratch(), out = dir + "/crunch";
    const Result r = spicetest::probe(
        "verify --os 2 --level 100 --set overdrive=0 --set crunch=1 --set preampNormal=7 --param masterNormal=4 '" +
            out + "'",
        dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count(r.out, "\n"), 7u) << r.out;
    EXPECT_EQ(progressSteps(r.out), 6u) << r.out;
    EXPECT_NE(r.out.find("ngspice: 440 Hz at 100 mV for 30 ms (tran-100mV.cir)"), std::string::npos) << r.out;

    const std::string rep = readAll(out + "/report.md");
    EXPECT_NE(rep.find("preampNormal=7 "), std::string::npos);
    EXPECT_NE(rep.find("masterNormal=4 "), std::string::npos);
    EXPECT_NE(rep.find("| Circuit rate | 96 kHz (48 kHz x 2), time step 10.42 us |"), std::string::npos);
    EXPECT_GT(count(rep, "| p4 |") + count(rep, "| B1 |") + count(rep, "| s8 |"), 2u);
    EXPECT_GT(count(rep, " |\n"), 80u + 10 + 9) << "node, response and harmonic rows";
    for (int h = 1; h <= 9; ++h) EXPECT_EQ(count(rep, "\n| H" + std::to_string(h) + " | "), 1u) << h;
    for (const char* png : {"response.png", "waveforms.png", "harmonics.png"}) {
        EXPECT_NE(rep.find(std::string("](") + png + ")"), std::string::npos) << png;
        EXPECT_EQ(pngSize(out + "/" + png), std::make_pair(800u, 400u)) << png;
    }

    EXPECT_LT(figure(rep, "largest difference of a node above 1 V is "), 0.1);
    EXPECT_LT(figure(rep, "after 4 s, "), 0.005);
    EXPECT_LT(std::fabs(figure(rep, "the largest deviation is ")), 0.001);
    EXPECT_LT(std::fabs(figure(rep, "; H1 ")), 0.005);
    EXPECT_LT(std::fabs(figure(rep, "largest harmonic difference ")), 0.2);
    EXPECT_LT(figure(rep, "100 mV: waveform difference "), -50);
}

// Bad arguments, and no ngspice on PATH: one line on stderr starting "zel-probe: " that
// names the trouble, exit status 2, no output folder made.
TEST(Verify, RefusesWithOneLineAndStatus2) {
    const std::string dir = scratch(), out = dir + "/out";
    const struct {
        std::string args, says;
    } CASES[] = {
        {"verify", "one output folder"},
        {"verify '" + out + "' other", "one output folder"},
        {"verify --os 0 '" + out + "'", "--os: '0' is not a whole number from 1 to 16"},
        {"verify --os 2.5 '" + out + "'", "--os"},
        {"verify --level 0.5 '" + out + "'", "--level: '0.5' is not a level in millivolts peak"},
        {"verify --level '" + out + "'", "--level"},
        {"verify --set bass=11 '" + out + "'", "bass"},
        {"verify --tap send '" + out + "'", "unknown option '--tap'"},
        {"verify --exact '" + out + "'", "unknown option '--exact'"},
        {"verify --set", "needs a value"},
        {"verify -", "will not write a file named '-'"},
        {"verify '" + dir + "/stdout.txt/x'", "cannot make the folder"},
        {"verify '" + out + "'", "apt-get install ngspice"},  // run with PATH=/nonexistent below
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.args);
        const bool noPath = c.says == "apt-get install ngspice";
        const Result r = shell((noPath ? "PATH=/nonexistent '" : "'") + PROBE + "' " + c.args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("zel-probe: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "an output folder was made";
    }
}

}  // namespace
