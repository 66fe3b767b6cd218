// Transport information changes nothing in an amp (only a playing transport that jumps between
// two blocks resets the engines, tests/timeline; these random records never describe such a pair);
// latency is 50 samples at every factor.
#include "strict.h"

namespace {

clap_event_transport_t randomTransport(std::mt19937& rng, uint32_t time) {
    clap_event_transport_t t{};
    t.header = {sizeof t, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    // Any mix of the low eight flag bits, so a field may hold a value whether or not its flag is
    // set.
    t.flags = rng() & 0xFF;
    // Seven entries, matching the % 7 below; zero, negative, NaN and infinite tempos are included
    // on purpose.
    const double tempos[] = {120, 0, -60, 1e9, NAN, std::numeric_limits<double>::infinity(), 97.3};
    t.tempo = tempos[rng() % 7];
    t.tempo_inc = tempos[rng() % 7];
    // Cannot overflow: the draw is below 2^32 and the shift at most 31, so the result stays below
    // 2^63.
    t.song_pos_beats = static_cast<int64_t>(rng()) << (rng() % 32);
    t.song_pos_seconds = -static_cast<int64_t>(rng());
    t.loop_start_beats = static_cast<int64_t>(rng());
    // The difference of two draws can be negative, so a loop may end before it starts.
    t.loop_end_beats = static_cast<int64_t>(rng()) - static_cast<int64_t>(rng());
    t.loop_start_seconds = static_cast<int64_t>(rng());
    t.loop_end_seconds = INT64_MIN;
    t.bar_start = INT64_MAX;
    t.bar_number = static_cast<int32_t>(rng());
    t.tsig_num = static_cast<uint16_t>(rng());
    t.tsig_denom = static_cast<uint16_t>(rng() % 3 == 0 ? 0 : rng());
    return t;
}

TEST(Transport, NullAndRandomTransportChangeNothing) {
    struct Step {
        uint32_t n;
        zh::InputEvents ev;
        clap_event_transport_t record;
        bool withRecord;
    };
    // All random choices are made before either run, so both runs see the same block lengths.
    std::vector<Step> steps(24);
    std::mt19937 rng(4);
    for (size_t k = 0; k < steps.size(); ++k) {
        Step& st = steps[k];
        // 64 + (0 to 448) gives 64 to 512 samples, never more than the 512 that start and the
        // block are given.
        st.n = 64 + rng() % 449;
        for (int e = rng() % 4; e > 0; --e) {
            const clap_event_transport_t t = randomTransport(rng, rng() % st.n);
            st.ev.addBytes(&t, sizeof t);
        }
        st.record = randomTransport(rng, 0);
        // Steps 0, 3, 6 and so on pass a null transport, 8 of the 24; their event lists can still
        // carry transport events.
        st.withRecord = k % 3 != 0;
    }
    // Each run starts its own instance, so no state passes from one to the other. The plain run
    // gets neither events nor a record.
    auto run = [&](bool transport, std::vector<double>& values) {
        cf::Strict s;
        EXPECT_TRUE(s.start(48000, 1, 512));
        cf::Block<float> b(2, 2, 512, false);
        std::vector<float> y;
        uint64_t pos = 0;
        for (Step& st : steps) {
            // pos counts the samples already played, so a step asks for the same stretch of input
            // in both runs.
            cf::fillGuitar(b, st.n, 48000, pos);
            const clap_process_status status =
                transport ? s.process(b, st.n, st.ev.list(), nullptr, st.withRecord ? &st.record : nullptr)
                          : s.process(b, st.n);
            EXPECT_EQ(b.fault(st.n, status), "") << "block at " << pos;
            cf::appendOutput(y, b, st.n);
            pos += st.n;
        }
        values = s.values();
        return y;
    };
    std::vector<double> plainValues, movingValues;
    const std::vector<float> plain = run(false, plainValues), moving = run(true, movingValues);
    ASSERT_EQ(plain.size(), moving.size());
    // Compares bytes, so even 0.0 against -0.0 would fail. The size check above keeps memcmp
    // inside both buffers.
    EXPECT_EQ(std::memcmp(plain.data(), moving.data(), plain.size() * sizeof(float)), 0);
    EXPECT_EQ(plainValues, movingValues);
}

TEST(Latency, FiftySamplesAtEveryFactorBeforeAndAfterProcessing) {
    struct Factor {
        const char* name;
        double live, offlineChoice;
        bool offline;
    };
    const Factor factors[] = {
        {"1x live", 0, 1, false},   {"2x live", 1, 1, false},    {"4x live", 2, 1, false},
        {"8x offline", 1, 1, true}, {"16x offline", 1, 2, true},
    };
    std::mt19937 rng(8);
    for (const Factor& f : factors) {
        cf::Strict s;
        // The factor choices and the render mode below are set before start, so the instance
        // starts with them. The offline rows keep the live choice at 1 and vary only the offline
        // one.
        s.set({{12, f.live}, {15, f.offlineChoice}});
        if (f.offline) {
            ASSERT_TRUE(s.inst.render()->set(s.inst.plugin, CLAP_RENDER_OFFLINE)) << f.name;
        }
        ASSERT_TRUE(s.start(8000, 1, 256)) << f.name;
        const auto* lat = s.inst.latency();
        ASSERT_NE(lat, nullptr);
        EXPECT_EQ(lat->get(s.inst.plugin), 50u) << f.name << ", before processing";
        const auto y = cf::play(s, 2048, 256, 1, 0, [&](zh::InputEvents& e, uint64_t) {
            for (int k = rng() % 3; k > 0; --k) {
                const clap_id id = rng() % cf::N_PARAMS;
                // Parameters 12 and 15 hold the factor choices and must stay as set for the row. A
                // draw that hits them is dropped, so a block may get fewer than k events.
                if (id != 12 && id != 15) e.addParam(id, (rng() % 1000) / 100.0);
            }
        });
        EXPECT_EQ(y.size(), 2048u) << f.name;
        EXPECT_EQ(lat->get(s.inst.plugin), 50u) << f.name << ", after processing";
        // The latency is the same before and after, so the host must not have been told of a
        // change.
        EXPECT_EQ(s.host->latencyChanges.load(), 0) << f.name;
        s.stop();
    }
}

}  // namespace
