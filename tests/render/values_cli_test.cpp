// How zel-render, zel-live and zel-shot read --param value texts: a choice by a unique beginning
// or word of its text, a bare number only where it names one choice, a clamped value with a
// warning. Read back through --list-params of the real module.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"

namespace {

// The row of --list-params for a parameter id.
std::string paramRow(const std::string& listing, int id) {
    std::istringstream all(listing);
    for (std::string l; std::getline(all, l);) {
        std::istringstream in(l);
        int n = -1;
        if (in >> n && n == id) return l;
    }
    return {};
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct ValueCase {
    const char* param;  // --param NAME=TEXT
    int id;             // the parameter it sets
    const char* shows;  // the value text --list-params then shows; null: refused with status 2
    const char* says;   // part of the one line on stderr (warning or error); null: stderr empty
};

const char* const TAP_TEXTS =
    "'Speaker output (whole amp)', 'After preamp (phase inverter grid, power amp not "
    "computed)' or 'FX send (before V4B and tone stack)'";

const ValueCase VALUES[] = {
    // The whole text in any case, a unique beginning, a word only one choice has.
    {"Channel=normal", 8, "Normal", nullptr},
    {"Signal tap=FX send", 17, "FX send (before V4B and tone stack)", nullptr},
    {"Signal tap=After preamp", 17, "After preamp (phase inverter grid, power amp not computed)", nullptr},
    {"Signal tap=FX", 17, "FX send (before V4B and tone stack)", nullptr},
    {"Signal tap=tone stack", 17, "FX send (before V4B and tone stack)", nullptr},
    {"Input reference=0 dBFS", 14, "0 dBFS (fixed, before this version)", nullptr},
    {"Input reference=auto", 14, "Peak of your playing (auto)", nullptr},
    {"Cathode=3.9 uF", 18, "3.9 uF (bass)", nullptr},
    {"Cathode=1 uF", 18, "1 uF (original)", nullptr},
    {"Speaker=of", 16, "Off", nullptr},
    // Several fit, or none: refused with the accepted texts listed.
    {"Signal tap=amp", 17, nullptr, TAP_TEXTS},
    {"Signal tap=before", 17, "FX send (before V4B and tone stack)", nullptr},
    {"Signal tap=cabinet", 17, nullptr, TAP_TEXTS},
    {"Speaker=o", 16, nullptr, "'o' fits 'Off' and 'On'"},
    {"Channel=", 8, nullptr, "it takes 'Normal' or 'Overdrive'"},
    // Bare numbers: a number the text shows, or the position, never two different choices.
    {"Cathode=3.9", 18, "3.9 uF (bass)", nullptr},
    {"Cathode=0", 18, "1 uF (original)", nullptr},
    {"Cathode=1", 18, nullptr, "whether '1' means '1 uF (original)' or position 1, '3.9 uF (bass)'"},
    {"Input reference=1", 14, "0 dBFS (fixed, before this version)", nullptr},
    {"Input reference=0", 14, nullptr, "whether '0' means '0 dBFS"},
    {"Oversampling (distortion)=4", 12, "4x", nullptr},
    {"Oversampling (distortion)=2", 12, nullptr, "whether '2' means '2x' or position 2, '4x'"},
    {"Oversampling when rendering offline=16", 15, "16x", nullptr},
    {"Oversampling when rendering offline=0", 15, "Same as live", nullptr},
    {"Channel=1", 8, "Overdrive", nullptr},
    {"Channel=2", 8, nullptr, "does not accept '2'; it takes 'Normal' or 'Overdrive'"},
    {"Channel=0.5", 8, nullptr, "does not accept '0.5'"},
    // Out of range: clamped, with one line saying so.
    {"Treble=11", 4, "10.0", "warning: 'Treble' 11 is outside 0 to 10: set to 10.0"},
    {"Treble=10", 4, "10.0", nullptr},
    {"Instrument level=99999", 11, "5000 mV (+13.2 dBu)", "warning: 'Instrument level (mV peak)' 99999 is outside"},
    {"Output level (dB)=-40 dB", 13, "-36.0 dB", "warning: 'Output level (dB)' -40 is outside -36 to 24"},
    {"13=99", 13, "+24.0 dB", "warning: 'Output level (dB)' 99 is outside -36 to 24: set to +24.0 dB"},
    {"Bass=loud", 2, nullptr, "does not accept 'loud' (a number from 0 to 10)"},
};

TEST(RenderValues, ChoicesNumbersAndClampingAsATable) {
    if (!rt::haveModule()) GTEST_SKIP() << "plug-in module not built yet";
    for (const ValueCase& c : VALUES) {
        SCOPED_TRACE(c.param);
        const rt::Run r = rt::zelRender({"--list-params", "--param", c.param, ZEL_MODULE_PATH});
        if (c.shows) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(endsWith(paramRow(r.out, c.id), "  " + std::string(c.shows))) << paramRow(r.out, c.id);
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        if (c.says) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("zel-render: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "") << r.err;
        }
    }
}

// The rule for bare numbers is stated where a user looks for it.
TEST(RenderValues, HelpStatesTheNumberRule) {
    const rt::Run r = rt::zelRender({"--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("A bare number names a choice only where it cannot be mistaken"), std::string::npos) << r.out;
}

}  // namespace
