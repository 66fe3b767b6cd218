// Pauses and jumps in the host's timeline, through clap_entry as a host drives the module: a
// pause between blocks of a continuous stream (a slow bounce, a busy machine) leaves the sound
// bit for bit as without it; a jump in steady_time or in the playing transport resets the engines
// exactly as the host's own reset would.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "shell/loaded.h"
#include "tools/riff/phrase.h"

namespace {

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 512;
constexpr double SECONDS = 1.5;   // the phrase's first notes
constexpr int SWITCH_BLOCK = 70;  // where the cases pause, jump or reset

const std::vector<float>& phrase() {
    static const std::vector<float> x = [] {
        std::vector<float> s = riff::demoPhrase(std::string(ZEL_BUILD_DIR) + "/zel-riff", int(RATE)).samples;
        if (s.size() > size_t(SECONDS * RATE)) s.resize(size_t(SECONDS * RATE));
        return s;
    }();
    return x;
}

// What the host tells about its timeline in each block.
enum class Clock {
    Steady,       // steady_time counts the samples
    SteadyJump,   // ... and jumps forward by 1000 at SWITCH_BLOCK
    None,         // steady_time -1, no transport
    Seconds,      // steady_time -1, a playing transport with a seconds timeline
    SecondsJump,  // ... that locates 10 s ahead at SWITCH_BLOCK
    Restart,      // ... that starts over at 0 at SWITCH_BLOCK
    BeatsLoop,    // steady_time -1, a playing 120 bpm beats timeline whose active loop wraps at SWITCH_BLOCK
};

struct Plan {
    Clock clock;
    std::vector<std::pair<int, int>> sleeps;  // (block, milliseconds) pauses before those blocks
    bool hostReset = false;                   // the host calls reset before SWITCH_BLOCK
};

// The phrase through one instance at the defaults, mono, in blocks of BLOCK.
std::vector<float> render(const Plan& run) {
    Loaded l;
    EXPECT_TRUE(l.inst.activate(RATE, 1, BLOCK));
    EXPECT_TRUE(l.inst.startProcessing());
    const std::vector<float>& x = phrase();
    std::vector<float> y(x.size());
    zh::Buffers buf(1, 1, BLOCK);
    zh::InputEvents none;
    clap_event_transport_t tr{};
    tr.header = {sizeof tr, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    const double loopStartBeats = 1.0;  // the loop [1, 1 + SWITCH_BLOCK blocks) in beats at 120 bpm
    const double beatsPerSample = 2.0 / RATE;
    size_t pos = 0;
    for (int k = 0; pos < x.size(); ++k) {
        const uint32_t n = uint32_t(std::min<size_t>(BLOCK, x.size() - pos));
        for (const auto& [at, ms] : run.sleeps)
            if (at == k) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (run.hostReset && k == SWITCH_BLOCK) l.inst->reset(l.inst.plugin);
        std::copy(x.begin() + long(pos), x.begin() + long(pos + n), buf.in32(0));
        const bool after = k >= SWITCH_BLOCK;
        int64_t steady = -1;
        if (run.clock == Clock::Steady || run.clock == Clock::SteadyJump)
            steady = int64_t(pos) + (run.clock == Clock::SteadyJump && after ? 1000 : 0);
        clap_process_t p = buf.process(n, none.list(), nullptr, steady);
        double sec = double(pos) / RATE;
        if (run.clock == Clock::SecondsJump && after) sec += 10;
        if (run.clock == Clock::Restart && after) sec = double(pos - SWITCH_BLOCK * BLOCK) / RATE;
        tr.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        tr.song_pos_seconds = std::llround(sec * CLAP_SECTIME_FACTOR);
        if (run.clock == Clock::BeatsLoop) {
            const double loopLen = SWITCH_BLOCK * BLOCK * beatsPerSample;
            const double beats = loopStartBeats + std::fmod(double(pos) * beatsPerSample, loopLen);
            tr.flags = CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TEMPO |
                       CLAP_TRANSPORT_IS_LOOP_ACTIVE;
            tr.tempo = 120;
            tr.song_pos_beats = std::llround(beats * CLAP_BEATTIME_FACTOR);
            tr.loop_start_beats = std::llround(loopStartBeats * CLAP_BEATTIME_FACTOR);
            tr.loop_end_beats = std::llround((loopStartBeats + loopLen) * CLAP_BEATTIME_FACTOR);
        }
        if (run.clock != Clock::Steady && run.clock != Clock::SteadyJump && run.clock != Clock::None) p.transport = &tr;
        EXPECT_EQ(l.inst.process(p), CLAP_PROCESS_CONTINUE);
        std::copy(buf.out32(0), buf.out32(0) + n, y.begin() + long(pos));
        pos += n;
    }
    return y;
}

const std::vector<float>& plain() {
    static const std::vector<float> y = render({Clock::Steady, {}});
    return y;
}

const std::vector<float>& hostReset() {
    static const std::vector<float> y = render({Clock::Steady, {}, true});
    return y;
}

// The first sample where a and b differ, or their length when they agree bit for bit.
size_t firstDiff(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (i >= b.size() || a[i] != b[i]) return i;
    return a.size() == b.size() ? a.size() : b.size() - 1;
}

double rms(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(y[i]) * y[i];
    return std::sqrt(s / double(to - from));
}

TEST(Timeline, TheReferencesPlayAndTheHostsResetChangesTheSound) {
    ASSERT_FALSE(phrase().empty()) << "no guitar phrase (zel-riff missing?)";
    const size_t at = SWITCH_BLOCK * BLOCK;
    EXPECT_GT(rms(plain(), at, at + 4800), 1e-3) << "the phrase is silent where the cases switch";
    EXPECT_EQ(firstDiff(plain(), hostReset()), at) << "the host's reset did not change the sound where it came";
}

// A continuous stream: the pauses change nothing, bit for bit.
TEST(Timeline, PausesInAContinuousStreamChangeNothing) {
    ASSERT_FALSE(phrase().empty());
    struct Case {
        const char* name;
        Plan run;
    };
    const Case cases[] = {
        {"steady_time counting, pauses of 0.3, 0.6 and 1 s",
         {Clock::Steady, {{20, 300}, {SWITCH_BLOCK, 600}, {110, 1000}}}},
        {"no steady_time, transport playing on, pauses of 0.3 and 0.5 s",
         {Clock::Seconds, {{20, 300}, {SWITCH_BLOCK, 500}}}},
        {"no steady_time and no transport, a pause of 0.3 s", {Clock::None, {{SWITCH_BLOCK, 300}}}},
        {"no steady_time, a beats transport's loop wrapping", {Clock::BeatsLoop, {}}},
    };
    for (const Case& c : cases) {
        const std::vector<float> y = render(c.run);
        const size_t first = firstDiff(y, plain());
        EXPECT_EQ(first, y.size()) << c.name << ": differs from the render without pauses from sample " << first
                                   << " (block " << first / BLOCK << ")";
    }
}

// A discontinuity in the host's timeline resets the engines there, as the host's reset does.
TEST(Timeline, AJumpResetsTheEnginesAsTheHostsResetDoes) {
    ASSERT_FALSE(phrase().empty());
    struct Case {
        const char* name;
        Clock clock;
    };
    const Case cases[] = {
        {"steady_time jumps by 1000", Clock::SteadyJump},
        {"no steady_time, the transport locates 10 s ahead", Clock::SecondsJump},
        {"no steady_time, the transport starts over at 0", Clock::Restart},
    };
    for (const Case& c : cases) {
        const std::vector<float> y = render({c.clock, {}});
        const size_t first = firstDiff(y, hostReset());
        EXPECT_EQ(first, y.size()) << c.name << ": differs from the render with the host's reset from sample " << first
                                   << " (block " << first / BLOCK << ")";
    }
}

}  // namespace
