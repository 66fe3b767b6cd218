// The parameter table, value texts, text parsing and host event intake, through clap_entry.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "loaded.h"

namespace {

// The expected description of one parameter. A row carries no id of its own: its position in TABLE
// is the id.
struct Row {
    const char* name;
    double min, max, def;
    // Selects the whole flag word expected from get_info, 0x10021 when true and 0x20 when false.
    // It is compared for equality, so an additional flag fails too.
    bool isEnum;
};

// Rows must stay in id order, because the tests look up TABLE[id] and the case lists below use
// literal ids. A row inserted in the middle would shift the ids after it, and the count of 19 in
// the next test must change along with the table.
const Row TABLE[19] = {
    {"Preamp Normal", 0, 10, 5, false},
    {"Preamp Overdrive", 0, 10, 5, false},
    {"Bass", 0, 10, 5, false},
    {"Middle", 0, 10, 5, false},
    {"Treble", 0, 10, 5, false},
    {"Master Normal", 0, 10, 3, false},
    {"Master Overdrive", 0, 10, 3, false},
    {"Presence", 0, 10, 5, false},
    {"Channel", 0, 1, 1, true},
    {"Normal channel: Clean/Crunch", 0, 1, 0, true},
    {"Normal channel: Bright", 0, 1, 0, true},
    {"Instrument level (mV peak)", 1, 5000, 100, false},
    {"Oversampling (distortion)", 0, 2, 1, true},
    {"Output level (dB)", -36, 24, 0, false},
    {"Input reference", 0, 1, 0, true},
    {"Oversampling when rendering offline", 0, 2, 1, true},
    {"Speaker (Celestion Vintage 30, data sheet curve)", 0, 1, 0, true},
    {"Signal tap", 0, 2, 0, true},
    {"Cathode caps V1B, V2A, V3B (bass mod)", 0, 1, 0, true},
};

TEST(Params, InfoForEveryParameter) {
    Loaded l;
    const auto* p = l.params();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count(l.inst.plugin), 19u);
    for (uint32_t id = 0; id < 19; ++id) {
        clap_param_info_t info;
        // Without the fill, a field the plugin forgot to set could pass by chance on stack memory
        // that happened to be zero.
        std::memset(&info, 0xAB, sizeof info);  // every byte must be rewritten
        ASSERT_TRUE(p->get_info(l.inst.plugin, id, &info));
        const Row& r = TABLE[id];
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.flags, r.isEnum ? 0x10021u : 0x20u) << id;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, r.name);
        EXPECT_STREQ(info.module, "Kestova ZEL-100");
        // STREQ stops at the first terminator, so the last byte is checked separately: "Bass"
        // needs five bytes, yet the 0xAB at the far end of the array must be gone as well.
        EXPECT_EQ(info.name[sizeof info.name - 1], 0);
        EXPECT_EQ(info.module[sizeof info.module - 1], 0);
        EXPECT_EQ(info.min_value, r.min) << id;
        EXPECT_EQ(info.max_value, r.max) << id;
        EXPECT_EQ(info.default_value, r.def) << id;
        // Nothing has been set on this instance, so its live value must agree with the advertised
        // default.
        EXPECT_EQ(l.value(id), r.def) << id;
    }
    clap_param_info_t info;
    double v;
    char text[64];
    // 19 is the first id past the table. The remaining arguments are usable, such as the plain
    // number "1", so the refusal can only come from the id.
    EXPECT_FALSE(p->get_info(l.inst.plugin, 19, &info));
    EXPECT_FALSE(p->get_value(l.inst.plugin, 19, &v));
    EXPECT_FALSE(p->value_to_text(l.inst.plugin, 19, 0, text, sizeof text));
    EXPECT_FALSE(p->text_to_value(l.inst.plugin, 19, "1", &v));
}

TEST(Params, ValueToText) {
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    // Choices are rounded to an index and then limited to the range: 1.49 becomes 1 and shows
    // "2x", 7 on a two-way switch shows its last name. The instrument level is not raised to its
    // minimum of 1 here; 0 and 1e-6 give the same text because the logarithm has a floor. The
    // exact tie 6.25 prints as 6.2.
    const Case cases[] = {
        {8, 0.4, "Normal"},
        {8, 0.6, "Overdrive"},
        {8, -3, "Normal"},
        {8, 7, "Overdrive"},
        {8, 0.5, "Overdrive"},  // halves round away from zero
        {9, 1, "Crunch"},
        {10, 1, "Bright"},
        {12, 0, "1x"},
        {12, 1.49, "2x"},
        {12, 2, "4x"},
        {14, 0, "Peak of your playing (auto)"},
        {14, 1, "0 dBFS (fixed, before this version)"},
        {15, 0, "Same as live"},
        {15, 1, "8x"},
        {15, 2, "16x"},
        {16, 0, "Off"},
        {16, 1, "On"},
        {17, 0, "Speaker output (whole amp)"},
        {17, 1, "After preamp (phase inverter grid, power amp not computed)"},
        {17, 2, "FX send (before V4B and tone stack)"},
        {18, 0, "1 uF (original)"},
        {18, 1, "3.9 uF (bass)"},
        {11, 100, "100 mV (-20.8 dBu)"},
        {11, 0, "0 mV (-180.8 dBu)"},
        {11, 5000, "5000 mV (+13.2 dBu)"},
        {11, 1e-6, "0 mV (-180.8 dBu)"},
        {13, 0, "+0.0 dB"},
        {13, -36, "-36.0 dB"},
        {13, 6.25, "+6.2 dB"},
        {0, 5, "5.0"},
        {7, 3.14159, "3.1"},
        {5, 10, "10.0"},
    };
    Loaded l;
    for (const Case& c : cases) {
        char text[256];
        ASSERT_TRUE(l.params()->value_to_text(l.inst.plugin, c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text) << "id " << c.id << " value " << c.value;
    }
    // Truncation to the caller's buffer, always terminated.
    char small[6] = "xxxxx";
    // Six bytes hold five characters and the terminator. A cut text still counts as success.
    ASSERT_TRUE(l.params()->value_to_text(l.inst.plugin, 17, 0, small, sizeof small));
    EXPECT_STREQ(small, "Speak");
}

TEST(Params, TextToValue) {
    struct Case {
        clap_id id;
        const char* text;
        double value;
    };
    // Names are tried before numbers, which matters where they disagree: for id 12 "2x" is index
    // 1, but a bare "2" would be index 2. Letter case, blanks around the text and a closing remark
    // in brackets do not count. Numbers are clamped but not rounded, so 0.7 on a switch stays 0.7.
    const Case cases[] = {
        {15, "8x", 1},
        {15, "16x", 2},
        {15, "2", 2},  // "2" matches no name: parsed as a number
        {16, "On", 1},
        {16, "On (extra)", 1},
        {16, "Off", 0},
        {16, "on", 1},
        {16, "OFF", 0},
        {8, "Overdrive", 1},
        {8, "Normal", 0},
        {8, "normal", 0},
        {8, "overdrive", 1},
        {8, " Overdrive", 1},
        {12, "4x", 2},
        {12, "1x", 0},
        {12, "2x", 1},
        {12, "2X", 1},
        {17, "FX send (before V4B and tone stack)", 2},
        {0, "7.5", 7.5},
        {0, "5", 5},
        {0, "5.0", 5},
        {0, " 7 ", 7},
        {0, "\t3.25\n", 3.25},
        {0, ".5", 0.5},
        {13, "-12 dB", -12},
        {13, "-6 dB", -6},
        {13, "+3.5 dB", 3.5},
        {13, "+3.5db", 3.5},
        {13, "-6", -6},
        {11, "250 mV", 250},
        {11, "200 mv", 200},
        {11, "152 mV (-17.1 dBu)", 152},
        {11, "100", 100},
        // Out of range: clamped.
        {0, "42", 10},
        {0, "-1", 0},
        {0, "1e308", 10},
        {8, "99999", 1},
        {11, "0", 1},
        {13, "+100 dB", 24},
        {12, "7", 2},
        {8, "0.7", 0.7},
    };
    Loaded l;
    for (const Case& c : cases) {
        // No case expects -1, so an output left unwritten fails the comparison below.
        double v = -1;
        ASSERT_TRUE(l.params()->text_to_value(l.inst.plugin, c.id, c.text, &v)) << "id " << c.id << " text " << c.text;
        EXPECT_EQ(v, c.value) << "id " << c.id << " text " << c.text;
    }
}

TEST(Params, TextThatIsNotANumberIsRefused) {
    struct Case {
        clap_id id;
        const char* text;
    };
    // Overflow is not clamped: "1e999" is refused, while the finite "1e308" above becomes 10.
    // Hexadecimal and infinities are refused although strtod would read them. A unit must belong
    // to the parameter, so "5 dB" fails for id 0, and a bracketed remark must be complete.
    const Case cases[] = {
        {0, ""},
        {0, "   "},
        {0, "abc"},
        {0, "junk"},
        {0, "nan"},
        {0, "NaN"},
        {0, "inf"},
        {0, "-inf"},
        {0, "infinity"},
        {0, "1e999"},
        {0, "0x10"},
        {0, "-0X1p3"},
        {0, "5abc"},
        {0, "+"},
        {0, "."},
        {0, "5 dB"},
        {8, "nan"},
        {8, ""},
        {8, "abc"},
        {8, "Overdrivx"},
        {8, "0x1"},
        {11, ""},
        {11, "abc"},
        {11, "inf mV"},
        {11, "200 mV (abc)"},
        {11, "200 mV (-17.1 dBu"},
        {11, "200 dB"},
        {13, "dB"},
        {13, "-6 mV"},
        {13, "nan dB"},
        {13, "6 dB extra"},
        {12, "3x"},
        {15, "32x"},
        {16, "o"},
    };
    Loaded l;
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_FALSE(l.params()->text_to_value(l.inst.plugin, c.id, c.text, &v))
            << "id " << c.id << " text '" << c.text << "'";
        EXPECT_EQ(v, -1) << "a refused text leaves the output alone: id " << c.id << " text '" << c.text << "'";
    }
    double v = -1;
    // A null text is refused like an unreadable one, even with a valid id.
    EXPECT_FALSE(l.params()->text_to_value(l.inst.plugin, 0, nullptr, &v));
}

// The text of a value reads back to a value that shows the same text.
TEST(Params, InstrumentLevelTextRoundTrips) {
    Loaded l;
    char text[256], again[256];
    ASSERT_TRUE(l.params()->value_to_text(l.inst.plugin, 11, 152.4848, text, sizeof text));
    // The dBu figure is computed from the rounded 152, giving -17.155 and so -17.2. From the
    // unrounded 152.4848 it would be -17.127, shown as -17.1, and the text would change after
    // being read back.
    EXPECT_STREQ(text, "152 mV (-17.2 dBu)");
    double v = 0;
    ASSERT_TRUE(l.params()->text_to_value(l.inst.plugin, 11, text, &v));
    EXPECT_EQ(v, 152);
    ASSERT_TRUE(l.params()->value_to_text(l.inst.plugin, 11, v, again, sizeof again));
    EXPECT_STREQ(again, text);
}

TEST(Params, HostEventsAreClampedAndFiltered) {
    Loaded l;
    zh::InputEvents in;
    in.addParam(13, 100);                                      // clamped to 24
    in.addParam(11, -4);                                       // clamped to 1
    in.addParam(2, std::numeric_limits<double>::quiet_NaN());  // NaN becomes the maximum
    in.addParam(0, 7.25);
    in.addParam(25, 1);                                                      // no such parameter
    in.addNoteOn(60, 1.0);                                                   // not a parameter event
    in.addRaw(7, CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value_t));  // another event space
    in.addParam(0, 8.5, /*time=*/100);                                       // later in the list wins
    // flush reports no result, so what was clamped or dropped can only be seen by reading the
    // values afterwards. The instance is not activated, and there is no output list.
    l.params()->flush(l.inst.plugin, in.list(), nullptr);
    EXPECT_EQ(l.value(13), 24);
    EXPECT_EQ(l.value(11), 1);
    EXPECT_EQ(l.value(2), 10);
    EXPECT_EQ(l.value(0), 8.5);
    // Parameters that no valid event named keep their defaults, which shows that the dropped
    // events did not land on another id.
    for (clap_id id : {1u, 3u, 4u, 8u, 12u, 18u}) EXPECT_EQ(l.value(id), TABLE[id].def) << id;
}

TEST(Params, ProcessTakesEventsAtTheStartOfTheBlock) {
    Loaded l;
    // CLAP requires activation and then start_processing before process. The block of 256 frames
    // below is the largest size announced here.
    ASSERT_TRUE(l.inst.activate(44100, 1, 256));
    ASSERT_TRUE(l.inst.startProcessing());
    zh::Buffers buf(2, 2, 256);
    zh::InputEvents in;
    in.addParam(4, 1.5, 200);
    in.addParam(8, 0, 10);
    zh::OutputEvents out;
    EXPECT_EQ(l.inst.process(buf.process(256, in.list(), out.list())), CLAP_PROCESS_CONTINUE);
    // The values are read after the block, when both events must have been taken, whatever their
    // time within it.
    EXPECT_EQ(l.value(4), 1.5);
    EXPECT_EQ(l.value(8), 0);
    // Values that came from the host are not echoed back to it.
    EXPECT_EQ(out.size(), 0u);  // nothing was edited in an editor
}

}  // namespace
