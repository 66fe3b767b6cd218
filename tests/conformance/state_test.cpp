// Saved state as a strict host uses it: byte-exact reloads through streams that move little at a
// time, random and damaged states, read and write errors, and the host's rescan after a load.
#include "strict.h"

namespace {

struct Range {
    double min, max;
};

std::vector<Range> ranges(const cf::Strict& s) {
    std::vector<Range> r;
    for (clap_id id = 0; id < cf::N_PARAMS; ++id) {
        clap_param_info_t i{};
        EXPECT_TRUE(s.params()->get_info(s.inst.plugin, id, &i));
        r.push_back({i.min_value, i.max_value});
    }
    return r;
}

// The learned input peak, as the saved text holds it.
double savedPeak(const std::string& text) {
    const size_t at = text.find("\n999=");
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + 5, nullptr);
}

// Every value inside its range, and the state reloads to itself.
void expectSane(cf::Strict& s, const std::vector<Range>& r, const std::string& what) {
    for (clap_id id = 0; id < cf::N_PARAMS; ++id) {
        const double v = s.get(id);
        ASSERT_TRUE(v >= r[id].min && v <= r[id].max) << what << ": parameter " << id << " = " << v;
    }
    const std::string saved = s.save();
    const double peak = savedPeak(saved);
    ASSERT_TRUE(peak >= 0 && peak <= 1000) << what << ": input peak " << peak;
    ASSERT_TRUE(s.load(saved)) << what;
    ASSERT_EQ(s.save(), saved) << what;
}

const std::vector<std::pair<clap_id, double>> SETTING = {
    {0, 0.1}, {1, 7.25}, {2, 1.0 / 3},   {4, 9.999999999999998},     {7, 2.718281828459045},
    {8, 0},   {9, 1},    {11, 152.4848}, {13, -0.30000000000000004}, {16, 1},
    {18, 1}};

TEST(State, SaveLoadSaveGivesTheSameBytesAndSound) {
    for (uint64_t chunk : {zh::UNLIMITED, uint64_t(1), uint64_t(3), uint64_t(7)}) {
        SCOPED_TRACE("stream moving " + (chunk == zh::UNLIMITED ? std::string("everything") : std::to_string(chunk)) +
                     " bytes per call");
        cf::Strict a, b;
        for (auto [id, v] : SETTING) a.set({{id, v}});
        ASSERT_TRUE(a.start(48000, 1, 480));
        cf::play(a, 4800, 480, 2);  // learns an input peak
        const std::string text = a.save(chunk);
        ASSERT_FALSE(text.empty());
        EXPECT_GT(savedPeak(text), 0);

        ASSERT_TRUE(b.load(text, chunk));
        EXPECT_EQ(b.save(chunk), text);
        EXPECT_EQ(b.values(), a.values());

        // The same sound from here on: a from a reset, b from its first activation.
        a.reset();
        ASSERT_TRUE(b.start(48000, 1, 480));
        EXPECT_EQ(cf::play(a, 2400, 480, 2), cf::play(b, 2400, 480, 2));
    }
}

TEST(State, RandomAndDamagedStatesNeverLeaveTheRanges) {
    cf::Strict s;
    const auto r = ranges(s);
    for (auto [id, v] : SETTING) s.set({{id, v}});
    const std::string good = s.save();
    std::mt19937 rng(17);

    // A megabyte of random bytes is refused whole.
    std::string mega(1 << 20, '\0');
    for (char& c : mega) c = static_cast<char>(rng());
    EXPECT_FALSE(s.load(mega, 4096));
    EXPECT_EQ(s.save(), good);

    // Random text under the size limit, mostly made of what state lines are made of.
    for (int k = 0; k < 8; ++k) {
        std::string t(60000, '\0');
        const char alphabet[] = "0123456789=\n-+.e999naifx \r\t\x01\xff";
        for (char& c : t) c = alphabet[rng() % (sizeof alphabet - 1)];
        s.load(t, 1 + rng() % 512);
        expectSane(s, r, "random text " + std::to_string(k));
    }

    // Every truncation of a good state.
    for (size_t n = 0; n <= good.size(); ++n) {
        ASSERT_TRUE(s.load(good.substr(0, n)));
        expectSane(s, r, "truncated to " + std::to_string(n) + " bytes");
    }

    // Damaged lines.
    const char* const damaged[] = {
        "2=nan\n",
        "2=inf\n",
        "2=-inf\n",
        "2=1e999\n",
        "2=-1e999\n",
        "2=1e-320\n",
        "2=0x10\n",
        "2=\n",
        "=\n",
        "2==3\n",
        "2=3=4\n",
        "99999999999999999999=1\n",
        "-5=3\n",
        "\n\n\n",
        "2=5\r\n13=-6\r\n",
        "999=nan\n",
        "999=1e999\n",
        "999=-0\n",
        "13=1e308\n11=-1e308\n",
        "8=0.49999999999999994\n",
        "12=2.5\n15=-0.5\n",
    };
    for (const char* d : damaged) {
        s.load(d);
        expectSane(s, r, std::string("state '") + d + "'");
    }
    std::string withNul = good;
    withNul[good.size() / 2] = '\0';
    s.load(withNul);
    expectSane(s, r, "a NUL byte inside");
    std::string longLine = "2=" + std::string(65000, '7') + "\n";
    s.load(longLine);
    expectSane(s, r, "a 65000-digit value");

    // Random damage to a good state: bytes replaced, inserted and removed.
    for (int k = 0; k < 300; ++k) {
        std::string t = good;
        for (int e = 1 + rng() % 4; e > 0 && !t.empty(); --e) {
            const size_t at = rng() % t.size();
            switch (rng() % 3) {
                case 0: t[at] = static_cast<char>(rng()); break;
                case 1: t.insert(at, 1, static_cast<char>(rng())); break;
                default: t.erase(at, 1 + rng() % 8); break;
            }
        }
        s.load(t, 1 + rng() % 64);
        expectSane(s, r, "damaged state " + std::to_string(k));
    }
}

TEST(State, ReadErrorsChangeNothing) {
    cf::Strict other;
    other.set({{2, 9}, {13, 6}, {8, 0}});
    const std::string text = other.save();
    for (uint64_t chunk : {zh::UNLIMITED, uint64_t(1), uint64_t(7)}) {
        for (uint64_t failAfter :
             {uint64_t(0), uint64_t(1), uint64_t(text.size() / 2), uint64_t(text.size() - 1), uint64_t(text.size())}) {
            cf::Strict s;
            for (auto [id, v] : SETTING) s.set({{id, v}});
            const std::string before = s.save();
            zh::MemIStream in(text);
            in.maxChunk = chunk;
            in.failAfter = failAfter;
            EXPECT_FALSE(s.state()->load(s.inst.plugin, in.stream())) << "error after " << failAfter << " bytes";
            EXPECT_EQ(s.save(), before) << "error after " << failAfter << " bytes";
            EXPECT_EQ(s.host->paramRescans.load(), 0);
        }
    }
}

TEST(State, WriteErrorsMakeSaveFail) {
    cf::Strict s;
    for (auto [id, v] : SETTING) s.set({{id, v}});
    const std::string whole = s.save();
    for (int64_t failValue : {int64_t(-1), int64_t(0)})
        for (uint64_t chunk : {zh::UNLIMITED, uint64_t(5)})
            for (uint64_t failAfter :
                 {uint64_t(0), uint64_t(1), uint64_t(whole.size() / 2), uint64_t(whole.size() - 1)}) {
                zh::MemOStream out;
                out.maxChunk = chunk;
                out.failAfter = failAfter;
                out.failValue = failValue;
                EXPECT_FALSE(s.state()->save(s.inst.plugin, out.stream()))
                    << "write returns " << failValue << " after " << failAfter << " bytes";
                EXPECT_EQ(out.text(), whole.substr(0, failAfter));
            }
    EXPECT_EQ(s.save(), whole);  // saving changes nothing
}

TEST(State, RescanRequestedExactlyWhenALoadChangedValues) {
    cf::Strict s, other;
    other.set({{2, 9}, {13, 6}});
    const std::string changed = other.save();
    struct Step {
        const char* what;
        std::string text;
        bool ok;
        int rescans;  // total so far
    };
    const Step steps[] = {
        {"its own state", s.save(), true, 0},
        {"another setting", changed, true, 1},
        {"the same setting again", changed, true, 1},
        {"only another input peak", changed + "999=0.5\n", true, 1},
        {"the empty state, back to the defaults", "", true, 2},
        {"the empty state again", "", true, 2},
        {"a state over the size limit", std::string(70000, '\n') + "2=1\n", false, 2},
    };
    ASSERT_TRUE(s.start(48000, 1, 256));
    for (const Step& st : steps) {
        cf::play(s, 512, 256);  // loads arrive while the instance plays
        EXPECT_EQ(s.load(st.text, 64), st.ok) << st.what;
        EXPECT_EQ(s.host->paramRescans.load(), st.rescans) << st.what;
        if (st.rescans > 0) {
            EXPECT_EQ(s.host->lastRescanFlags, uint32_t(CLAP_PARAM_RESCAN_VALUES)) << st.what;
        }
    }
    const auto y = cf::play(s, 4800, 480);
    EXPECT_GT(cf::rms(y), 1e-3);
}

// By design an empty state is a valid state: it loads the defaults and succeeds. A strict
// validator may expect the load of an empty stream to fail; projects saved by a host that wrote
// nothing for this plug-in open with the defaults instead of refusing to load.
TEST(State, EmptyStateLoadsTheDefaults) {
    cf::Strict s, fresh;
    for (auto [id, v] : SETTING) s.set({{id, v}});
    EXPECT_TRUE(s.load(""));
    EXPECT_EQ(s.values(), fresh.values());
    EXPECT_EQ(s.save(), fresh.save());
}

}  // namespace
