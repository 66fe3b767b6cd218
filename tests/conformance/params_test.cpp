// Parameters as a strict host uses them: texts both ways for every parameter, defaults, flush
// against process events, events that are not ours, and fuzzing while playing.
#include <limits>
#include <set>

#include "strict.h"

namespace {

struct Info {
    clap_id id;
    double min, max, def;
    bool stepped;
    std::string name;
};

// Reads the list by index, 0 to count - 1; all other calls in these tests address a parameter by
// the id found here.
std::vector<Info> infos(const cf::Strict& s) {
    std::vector<Info> r;
    const uint32_t n = s.params()->count(s.inst.plugin);
    for (uint32_t k = 0; k < n; ++k) {
        // Zeroed first, so a failed get_info leaves an empty name and zero bounds instead of stale
        // memory.
        clap_param_info_t i{};
        EXPECT_TRUE(s.params()->get_info(s.inst.plugin, k, &i));
        r.push_back({i.id, i.min_value, i.max_value, i.default_value, (i.flags & CLAP_PARAM_IS_STEPPED) != 0, i.name});
    }
    return r;
}

std::string text(const cf::Strict& s, clap_id id, double v) {
    char buf[256];
    // The filler has no zero byte, so the memchr below finds one only if the plug-in terminated
    // its text.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_TRUE(s.params()->value_to_text(s.inst.plugin, id, v, buf, sizeof buf));
    EXPECT_NE(std::memchr(buf, 0, sizeof buf), nullptr);
    return buf;
}

TEST(Parameters, DefaultsAndInfoAgree) {
    cf::Strict s;
    const auto all = infos(s);
    ASSERT_EQ(all.size(), cf::N_PARAMS);
    std::set<clap_id> ids;
    for (const Info& i : all) {
        // insert() reports false in second when the id is already in the set.
        EXPECT_TRUE(ids.insert(i.id).second) << "duplicate id " << i.id;
        EXPECT_FALSE(i.name.empty()) << i.id;
        EXPECT_TRUE(std::isfinite(i.min) && std::isfinite(i.max) && std::isfinite(i.def)) << i.id;
        EXPECT_LT(i.min, i.max) << i.id;
        EXPECT_TRUE(i.def >= i.min && i.def <= i.max) << i.id;
        EXPECT_EQ(s.get(i.id), i.def) << i.id;
        if (i.stepped) {
            EXPECT_EQ(i.min, std::round(i.min)) << i.id;
            EXPECT_EQ(i.max, std::round(i.max)) << i.id;
            EXPECT_EQ(i.def, std::round(i.def)) << i.id;
        }
    }
    // Still the defaults once active and playing.
    ASSERT_TRUE(s.start(48000, 1, 256));
    cf::play(s, 1024, 256);
    // No events were sent, so activation and four processed blocks must leave each value exactly
    // at its default.
    for (const Info& i : all) EXPECT_EQ(s.get(i.id), i.def) << i.id;
}

// Min, default, max, every step of a stepped parameter and a spread of values in between.
std::vector<double> probeValues(const Info& i, std::mt19937& rng) {
    std::vector<double> v = {i.min, i.def, i.max};
    // Whole bounds, checked in DefaultsAndInfoAgree, let k land exactly on max.
    if (i.stepped)
        for (double k = i.min; k <= i.max; k += 1) v.push_back(k);
    // Inner points at fortieths of the range: for 0 to 10 that is 0.25, 0.5 and so on up to 9.75.
    for (int k = 1; k < 40; ++k) v.push_back(i.min + (i.max - i.min) * k / 40.0);
    std::uniform_real_distribution<double> u(i.min, i.max);
    for (int k = 0; k < 40; ++k) v.push_back(u(rng));
    // The nearest doubles inside each bound: their text may round to the bound, but must not read
    // back beyond it.
    v.push_back(std::nextafter(i.max, i.min));
    v.push_back(std::nextafter(i.min, i.max));
    return v;
}

TEST(Parameters, TextRoundTripsForEveryParameter) {
    cf::Strict s;
    std::mt19937 rng(3);
    for (const Info& i : infos(s)) {
        for (double v : probeValues(i, rng)) {
            const std::string shown = text(s, i.id, v);
            // If the call succeeds without writing a value, the NaN fails both comparisons of the
            // range check.
            double back = NAN;
            ASSERT_TRUE(s.params()->text_to_value(s.inst.plugin, i.id, shown.c_str(), &back))
                << i.name << ": '" << shown << "' (from " << v << ") is refused";
            EXPECT_TRUE(back >= i.min && back <= i.max) << i.name << ": '" << shown << "' gives " << back;
            // The text may round v, so back need not equal v. What must hold is that back shows
            // the same text again; otherwise a host that stores the text would see the display
            // drift.
            EXPECT_EQ(text(s, i.id, back), shown)
                << i.name << ": value " << v << " shows '" << shown << "', which reads back as " << back;
            if (i.stepped) {
                // A stepped parameter snaps to the nearest step, halves away from zero: on a range
                // of 0 to 4 the probe 0.5 must read back as 1.
                EXPECT_EQ(back, std::round(v)) << i.name << " at " << v;
            }
        }
    }
}

TEST(Parameters, TextRefusedOrClampedForEveryParameter) {
    cf::Strict s;
    // Several of these, such as "nan", "0x10" and "1e999", are forms that strtod accepts, so a
    // plain strtod call would not pass here.
    const char* const refused[] = {"",      " ",      "abc",  "nan",   "NAN", "-nan", "inf",  "-inf", "+Infinity",
                                   "1e999", "-1e999", "0x10", "0X1p3", "--5", "5 5",  "5..5", "\x01", "."};
    struct Clamp {
        const char* text;
        bool toMax;
    };
    // 1e308 still fits a double and is clamped to the bound, while 1e999 above overflows and is
    // refused. Blanks around a number are allowed.
    const Clamp clamps[] = {{"1e308", true}, {"-1e308", false}, {"99999", true}, {"-99999", false}, {" 1e10 ", true}};
    for (const Info& i : infos(s)) {
        for (const char* t : refused) {
            // A marker value: a refused text must leave the caller's variable as it was.
            double v = -777;
            EXPECT_FALSE(s.params()->text_to_value(s.inst.plugin, i.id, t, &v)) << i.name << ": '" << t << "'";
            EXPECT_EQ(v, -777) << i.name << ": '" << t << "'";
        }
        for (const Clamp& c : clamps) {
            double v = NAN;
            ASSERT_TRUE(s.params()->text_to_value(s.inst.plugin, i.id, c.text, &v)) << i.name << ": '" << c.text << "'";
            EXPECT_EQ(v, c.toMax ? i.max : i.min) << i.name << ": '" << c.text << "'";
        }
    }
}

// The same values reach the plug-in through flush and through process events, and sound the same.
TEST(Parameters, FlushAndProcessEventsGiveTheSameValuesAndSound) {
    std::mt19937 rng(9);
    cf::Strict a, b;
    const auto all = infos(a);
    // Inactive: flush on the main thread against a process block's events.
    std::vector<std::pair<clap_id, double>> set;
    // Reaches one unit past each end: for 0 to 10 a draw of 0 gives -1 and a draw of 999 gives 11,
    // so both routes have to treat values outside the range alike.
    for (const Info& i : all) set.push_back({i.id, i.min - 1 + (i.max - i.min + 2) * (rng() % 1000) / 999.0});
    zh::InputEvents ev;
    for (auto [id, v] : set) ev.addParam(id, v);
    a.params()->flush(a.inst.plugin, ev.list(), nullptr);
    ASSERT_TRUE(b.start(48000, 1, 256));
    // The callback copies the whole list into the block's events, so b gets in one process call
    // what a got from flush.
    cf::play(b, 256, 256, 1, 0, [&](zh::InputEvents& e, uint64_t) { e = ev; });
    EXPECT_EQ(a.values(), b.values());
    b.stop();

    // Active: flush on the audio thread between blocks against the next block's events. The
    // oversampling choices are left out: their engines arrive from a worker, in their own time.
    std::vector<zh::InputEvents> changes(40);
    // Blocks 2, 10, 18, 26 and 34 carry changes, about a third of the parameters each. The lists
    // are built before either run, so both play the same ones.
    for (size_t k = 2; k < changes.size(); k += 8)
        for (const Info& i : all)
            if (i.id != 12 && i.id != 15 && rng() % 3 == 0)
                changes[k].addParam(i.id, i.min + (i.max - i.min) * (rng() % 1000) / 999.0, rng() % 256);
    // Plays all 40 blocks on a fresh instance, sending each list by one route only: with flush
    // set, process gets a null event list so that nothing is applied twice.
    auto run = [&](bool flush, std::vector<std::vector<double>>& values) {
        cf::Strict s;
        EXPECT_TRUE(s.start(48000, 1, 256));
        cf::Block<float> b(2, 2, 256, false);
        std::vector<float> y;
        uint64_t pos = 0;
        for (zh::InputEvents& e : changes) {
            if (flush) s.audio.run([&] { s.params()->flush(s.inst.plugin, e.list(), nullptr); });
            cf::fillGuitar(b, 256, 48000, pos);
            EXPECT_EQ(b.fault(256, s.process(b, 256, flush ? nullptr : e.list())), "") << "block at " << pos;
            // Values are kept after every block, so a change that arrives a block late shows up
            // even if the final values agree.
            values.push_back(s.values());
            cf::appendOutput(y, b, 256);
            pos += 256;
        }
        return y;
    };
    std::vector<std::vector<double>> flushedValues, eventValues;
    const std::vector<float> flushed = run(true, flushedValues), evented = run(false, eventValues);
    EXPECT_EQ(flushedValues, eventValues);
    ASSERT_EQ(flushed.size(), evented.size());
    // Compares bits, which is stricter than ==: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(flushed.data(), evented.data(), flushed.size() * sizeof(float)), 0);
}

TEST(Parameters, EventsOfOtherSpacesAndUnknownIdsAreIgnored) {
    auto paramEvent = [](uint16_t space, uint16_t type, clap_id id, double value) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, 0, space, type, 0};
        e.param_id = id;
        // In CLAP -1 is the wildcard for note, port, channel and key, so the event addresses the
        // parameter as a whole.
        e.note_id = e.port_index = e.channel = e.key = -1;
        e.value = value;
        return e;
    };
    zh::InputEvents foreign;
    // Space 0 is CLAP's core space. Apart from the space these are well-formed changes of
    // parameter 2 to 9, so a plug-in that looks only at the type would apply them and differ from
    // b.
    for (uint16_t space : {uint16_t(1), uint16_t(7), uint16_t(0xFFFF)}) {
        const auto e = paramEvent(space, CLAP_EVENT_PARAM_VALUE, 2, 9);
        foreign.addBytes(&e, sizeof e);
    }
    for (clap_id id : {19u, 20u, 1000u, 0x7FFFFFFFu, CLAP_INVALID_ID}) foreign.addParam(id, 1);
    const auto mod = paramEvent(0, CLAP_EVENT_PARAM_MOD, 2, 4);  // not modulatable
    foreign.addBytes(&mod, sizeof mod);
    foreign.addGesture(2, true);
    foreign.addGesture(2, false);
    foreign.addNoteOn(60, 1.0);
    foreign.addRaw(0, CLAP_EVENT_MIDI, 24);
    foreign.addRaw(0, 999, 64);
    foreign.addRaw(42, 3, 16);

    cf::Strict a, b;
    ASSERT_TRUE(a.start(48000, 1, 512));
    ASSERT_TRUE(b.start(48000, 1, 512));
    // Each of the eight blocks gets the full list again. The second instance plays the same blocks
    // without events and is the reference for sound and values.
    const auto withForeign = cf::play(a, 4096, 512, 2, 0, [&](zh::InputEvents& e, uint64_t) { e = foreign; });
    const auto plain = cf::play(b, 4096, 512, 2);
    EXPECT_EQ(withForeign, plain);
    EXPECT_EQ(a.values(), b.values());
    // The same list once more by the other route; b still holds the values to compare with.
    a.params()->flush(a.inst.plugin, foreign.list(), nullptr);
    EXPECT_EQ(a.values(), b.values());
}

// Random values, bounds only, or values no parameter can take, changed every 1, 10, 100 or 1000
// samples: every block stays valid, and back at the defaults the amp still sounds.
TEST(Parameters, FuzzingKeepsOutputValidAndSounding) {
    enum Mode { RANDOM, BOUNDS, INVALID };
    const char* const modeName[] = {"random values", "bounds only", "NaN, infinite and out of range"};
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(21);
    for (Mode mode : {RANDOM, BOUNDS, INVALID}) {
        cf::Strict s;
        ASSERT_TRUE(s.start(48000, 1, 1000));
        const auto all = infos(s);
        // Draws one value for a parameter in the current mode. The random mode divides by 10000
        // after a modulo of 10001, so both bounds can come up.
        auto value = [&](const Info& i) {
            switch (mode) {
                case RANDOM: return i.min + (i.max - i.min) * (rng() % 10001) / 10000.0;
                case BOUNDS: return rng() % 2 ? i.max : i.min;
                default: {
                    // -0.0 compares equal to 0, so where a range begins at 0 it passes a check
                    // against min and goes on with its sign bit set.
                    const double bad[] = {NAN, inf, -inf, 1e300, -1e300, i.max + 1, i.min - 1, -0.0};
                    return bad[rng() % 8];
                }
            }
        };
        // Carried through all periods and the final stretch, so the instance sees one continuous
        // run.
        uint64_t pos = 0;
        for (uint32_t period : {1u, 10u, 100u, 1000u}) {
            // Gives 500 blocks of 1 sample, 200 of 10, 30 of 100 and 4 of 1000, which keeps the
            // number of process calls bounded.
            const uint64_t total = period == 1 ? 500 : period == 10 ? 2000 : period == 100 ? 3000 : 4000;
            const auto y = cf::play(s, total, period, 1, pos, [&](zh::InputEvents& e, uint64_t) {
                // One to three events per block; the draws may hit the same parameter twice.
                for (int k = 1 + rng() % 3; k > 0; --k) {
                    const Info& i = all[rng() % all.size()];
                    e.addParam(i.id, value(i));
                }
            });
            EXPECT_EQ(y.size(), total) << modeName[mode] << ", every " << period;
            pos += total;
            for (const Info& i : all) {
                const double v = s.get(i.id);
                // Written as two comparisons that must both hold, so a NaN that got through fails
                // as well.
                EXPECT_TRUE(v >= i.min && v <= i.max) << modeName[mode] << ": " << i.name << " = " << v;
            }
        }
        // Back to the defaults: the amp sounds again once the last switch fade is over.
        const auto y = cf::play(s, 4800, 960, 1, pos, [&](zh::InputEvents& e, uint64_t at) {
            // Only the first of the five blocks carries the defaults; the others let the sound
            // settle.
            if (at == pos)
                for (const Info& i : all) e.addParam(i.id, i.def);
        });
        EXPECT_GT(cf::rms(y, 2400), 1e-3) << modeName[mode] << ": silent after fuzzing";
    }
}

}  // namespace
