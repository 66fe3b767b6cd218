// Saved state and audio ports, through clap_entry.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "loaded.h"

namespace {

const double DEFAULTS[19] = {5, 5, 5, 5, 5, 3, 3, 5, 1, 0, 0, 100, 1, 0, 0, 1, 0, 0, 0};

std::string save(Loaded& l) {
    zh::MemOStream out;
    EXPECT_TRUE(l.inst.state()->save(l.inst.plugin, out.stream()));
    return out.text();
}

bool load(Loaded& l, const std::string& text, uint64_t chunk = zh::UNLIMITED) {
    zh::MemIStream in(text);
    in.maxChunk = chunk;
    return l.inst.state()->load(l.inst.plugin, in.stream());
}

// The learned input peak is visible only in the saved text.
double savedPeak(Loaded& l) {
    const std::string s = save(l);
    const size_t at = s.find("\n999=");
    return at == std::string::npos ? NAN : std::strtod(s.c_str() + at + 5, nullptr);
}

TEST(State, FreshInstanceText) {
    Loaded l;
    EXPECT_EQ(save(l),
              "0=5\n1=5\n2=5\n3=5\n4=5\n5=3\n6=3\n7=5\n8=1\n9=0\n10=0\n11=100\n12=1\n13=0\n14=0\n15=1\n16=0\n"
              "17=0\n18=0\n999=0\n");
}

TEST(State, RoundTripIsBitExact) {
    Loaded a;
    a.set({{0, 0.1},
           {1, 1.0 / 3},
           {2, 9.999999999999998},
           {7, 2.718281828459045},
           {11, 4999.9},
           {13, -0.30000000000000004},
           {8, 0},
           {17, 2},
           {18, 1}});
    ASSERT_TRUE(load(a, save(a) + "999=0.123456789012345678\n"));  // a learned input peak
    const std::string text = save(a);

    Loaded b;
    ASSERT_TRUE(load(b, text));
    for (clap_id id = 0; id < 19; ++id) {
        const double x = a.value(id), y = b.value(id);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << id;
    }
    EXPECT_EQ(savedPeak(b), 0.123456789012345678);
    EXPECT_EQ(save(b), text);
}

TEST(State, LoadRules) {
    struct Case {
        const char* text;
        int id;  // parameter checked, or -1 for the input peak
        double expect;
    };
    const Case cases[] = {
        {"13=100\n", 13, 24},
        {"13=nan\n", 13, 0},
        {"13=-inf\n", 13, 0},
        {"999=-1\n", -1, 0},
        {"999=inf\n", -1, 0},
        {"999=nan\n", -1, 0},
        {"999=5000\n", -1, 0},  // above +24 dBFS: no learned peak
        {"999=0.25\n", -1, 0.25},
        {"2=7", 2, 7},    // no final line feed
        {"2=7\n", 3, 5},  // unseen keys load their defaults
        {"", 2, 5},
        {"2 7\n4=1\n", 2, 5},  // a line without "=" is ignored
        {"2 7\n4=1\n", 4, 1},
        {"  +2=6abc\n", 2, 6},           // strtol/strtod: blanks, sign, trailing junk
        {"x=3\n", 0, 3},                 // a key that is not a number reads as 0
        {"2=junk\n", 2, 0},              // a value that is not a number reads as 0
        {"2=1\n2=9\n", 2, 9},            // later lines win
        {"19=1\n-1=1\n1000=1\n", 0, 5},  // unknown keys
        {"8=0.7\n", 8, 0.7},             // stored as given within range
        {"=4\n", 0, 4},
    };
    for (const Case& c : cases) {
        Loaded l;
        l.set({{3, 1}, {0, 9}});  // not the defaults, so that "back to default" shows
        ASSERT_TRUE(load(l, c.text)) << c.text;
        const double got = c.id < 0 ? savedPeak(l) : l.value(c.id);
        EXPECT_EQ(got, c.expect) << "state '" << c.text << "'";
    }
}

TEST(State, SingleLineLoadsEverythingElseAtDefaults) {
    Loaded l;
    l.set({{0, 1}, {13, -6}, {8, 0}});
    ASSERT_TRUE(load(l, "2=7\n"));
    for (clap_id id = 0; id < 19; ++id) EXPECT_EQ(l.value(id), id == 2 ? 7 : DEFAULTS[id]) << id;
}

TEST(State, StreamsDeliveringLittleAtATime) {
    Loaded a;
    a.set({{4, 0.1}, {13, 3.5}});
    const std::string text = save(a);

    Loaded b;
    ASSERT_TRUE(load(b, text, /*chunk=*/1));
    EXPECT_EQ(save(b), text);

    // A read error after some data refuses the whole state: nothing changes.
    Loaded c;
    c.set({{0, 1}, {4, 7}});
    const std::string before = save(c);
    zh::MemIStream in("4=2\n13=-3\n0=1");
    in.failAfter = 10;  // "4=2\n13=-3\n" arrives, then -1
    EXPECT_FALSE(c.inst.state()->load(c.inst.plugin, in.stream()));
    EXPECT_EQ(save(c), before);
    EXPECT_EQ(c.host->paramRescans.load(), 0);
}

TEST(State, LoadAsksForARescanOnlyWhenAValueChanged) {
    struct Case {
        const char* text;
        bool rescan;
    };
    const Case cases[] = {
        {"2=7\n", true},        {"", false},        // a fresh instance already holds the defaults
        {"999=0.5\n", false},                       // the input peak is not a parameter
        {"13=0\n8=1\n", false}, {"13=-0\n", true},  // shows as "-0.0 dB"
        {"13=nan\n", false},    {"11=100.00000000000001\n", true},
    };
    for (const Case& c : cases) {
        Loaded l;
        ASSERT_TRUE(load(l, c.text)) << c.text;
        EXPECT_EQ(l.host->paramRescans.load(), c.rescan ? 1 : 0) << "state '" << c.text << "'";
        if (c.rescan) {
            EXPECT_EQ(l.host->lastRescanFlags, uint32_t(CLAP_PARAM_RESCAN_VALUES));
        }
        EXPECT_EQ(l.host->offThreadCalls.load(), 0);
    }
    // A second load of the same text changes nothing and asks for nothing.
    Loaded l;
    ASSERT_TRUE(load(l, "2=7\n5=1\n"));
    ASSERT_TRUE(load(l, "2=7\n5=1\n"));
    EXPECT_EQ(l.host->paramRescans.load(), 1);
    // Without the host's "clap.params" nothing is asked, and the load still works.
    Loaded bare(zh::EXT_NONE);
    ASSERT_TRUE(load(bare, "2=7\n"));
    EXPECT_EQ(bare.value(2), 7);
}

TEST(State, OverlongInputChangesNothing) {
    Loaded l;
    l.set({{2, 1}});
    const std::string before = save(l);
    std::string text = "2=9\n";
    text.resize(65537, ' ');
    EXPECT_FALSE(load(l, text, 4096));
    EXPECT_EQ(save(l), before);

    text.resize(65536);  // exactly the limit is accepted
    EXPECT_TRUE(load(l, text, 4096));
    EXPECT_EQ(l.value(2), 9);
}

TEST(State, RandomBytesNeverLeaveTheRanges) {
    Loaded l;
    std::mt19937 rng(7);
    const double lo[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, -36, 0, 0, 0, 0, 0};
    const double hi[19] = {10, 10, 10, 10, 10, 10, 10, 10, 1, 1, 1, 5000, 2, 24, 1, 2, 1, 2, 1};
    for (int round = 0; round < 40; ++round) {
        std::string text(round == 0 ? 1 << 20 : 1500, '\0');
        for (char& ch : text) {
            // Mostly digits, '=', '\n' and signs, so that many lines parse.
            const char alphabet[] = "0123456789=\n-+.e999naif \x01\xff";
            ch = alphabet[rng() % (sizeof alphabet - 1)];
        }
        const bool ok = load(l, text, 1 + rng() % 300);
        EXPECT_EQ(ok, text.size() <= 65536);
        for (clap_id id = 0; id < 19; ++id) {
            const double v = l.value(id);
            ASSERT_TRUE(v >= lo[id] && v <= hi[id]) << id << " = " << v;
        }
        const double peak = savedPeak(l);
        ASSERT_TRUE(peak >= 0 && peak <= 1000) << peak;
    }
}

TEST(State, SaveWritesInPiecesAndReportsFailure) {
    Loaded l;
    const std::string whole = save(l);

    zh::MemOStream few;
    few.maxChunk = 3;
    EXPECT_TRUE(l.inst.state()->save(l.inst.plugin, few.stream()));
    EXPECT_EQ(few.text(), whole);
    EXPECT_GE(few.calls, static_cast<int>(whole.size() / 3));

    for (int64_t failValue : {int64_t(-1), int64_t(0)}) {
        zh::MemOStream failing;
        failing.maxChunk = 8;
        failing.failAfter = 16;
        failing.failValue = failValue;
        EXPECT_FALSE(l.inst.state()->save(l.inst.plugin, failing.stream())) << failValue;
        EXPECT_EQ(failing.text(), whole.substr(0, 16));
    }
}

// ---- Audio ports -------------------------------------------------------------

struct PortView {
    uint32_t channels;
    std::string type;
};

PortView port(Loaded& l, bool input) {
    clap_audio_port_info_t info;
    std::memset(&info, 0xCD, sizeof info);
    EXPECT_TRUE(l.inst.audioPorts()->get(l.inst.plugin, 0, input, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, input ? "Input" : "Output");
    EXPECT_EQ(info.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
    return {info.channel_count, info.port_type ? info.port_type : "(null)"};
}

TEST(Ports, DefaultsAndIndexes) {
    Loaded l;
    const auto* ap = l.inst.audioPorts();
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ap->count(l.inst.plugin, true), 1u);
    EXPECT_EQ(ap->count(l.inst.plugin, false), 1u);
    clap_audio_port_info_t info;
    EXPECT_FALSE(ap->get(l.inst.plugin, 1, true, &info));
    EXPECT_FALSE(ap->get(l.inst.plugin, 1, false, &info));
    for (bool input : {true, false}) {
        const PortView v = port(l, input);
        EXPECT_EQ(v.channels, 2u);
        EXPECT_EQ(v.type, "stereo");
    }
}

TEST(Ports, ConfigurationRequests) {
    using Req = clap_audio_port_configuration_request_t;
    struct Case {
        std::vector<Req> reqs;
        bool ok;
        uint32_t in, out;  // channel counts afterwards
    };
    const Case cases[] = {
        {{}, true, 2, 2},
        {{{true, 0, 1, "mono", nullptr}, {false, 0, 2, "stereo", nullptr}}, true, 1, 2},
        {{{true, 0, 1, nullptr, nullptr}, {false, 0, 1, nullptr, nullptr}}, true, 1, 1},
        {{{true, 0, 1, "mono", nullptr}, {true, 0, 2, "stereo", nullptr}}, true, 2, 2},  // later wins
        {{{true, 0, 2, "mono", nullptr}}, false, 2, 2},
        {{{false, 0, 6, nullptr, nullptr}}, false, 2, 2},
        {{{false, 0, 0, nullptr, nullptr}}, false, 2, 2},
        {{{true, 1, 1, "mono", nullptr}}, false, 2, 2},
        {{{true, 0, 1, "surround", nullptr}}, false, 2, 2},
        // A refused request later in the list leaves both counts as they were.
        {{{true, 0, 1, "mono", nullptr}, {false, 0, 1, "mono", nullptr}, {false, 0, 2, "mono", nullptr}}, false, 2, 2},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        Loaded l;
        const auto* cap = l.inst.configurableAudioPorts();
        ASSERT_NE(cap, nullptr);
        const uint32_t n = static_cast<uint32_t>(c.reqs.size());
        EXPECT_EQ(cap->can_apply_configuration(l.inst.plugin, c.reqs.data(), n), c.ok) << k;
        EXPECT_EQ(port(l, true).channels, 2u);  // asking changes nothing
        EXPECT_EQ(cap->apply_configuration(l.inst.plugin, c.reqs.data(), n), c.ok) << k;
        const PortView in = port(l, true), out = port(l, false);
        EXPECT_EQ(in.channels, c.in) << k;
        EXPECT_EQ(out.channels, c.out) << k;
        EXPECT_EQ(in.type, c.in == 1 ? "mono" : "stereo");
        EXPECT_EQ(out.type, c.out == 1 ? "mono" : "stereo");
    }
}

}  // namespace
