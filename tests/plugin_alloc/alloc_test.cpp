// Through the plug-in boundary, as a strict host sees it: the module is loaded with dlopen
// through clap_entry, and the replaced operator new and delete of this binary (which the
// module's own calls resolve to) count every allocation and free made on the audio
// thread while a user plays, turns every knob and flips every switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "tools/host/zelhost.h"

namespace {

// One instance, 48 kHz, mono blocks of 256, parameter changes sent as events inside the
// blocks. Only the process calls are counted; the host's main-thread work between
// blocks (pump) runs uncounted, as do the plug-in's worker threads.
struct Session {
    zh::Module mod;
    zh::Host host;
    zh::Instance inst;
    zh::Buffers buf;
    zh::InputEvents events;
    zh::OutputEvents out;
    uint64_t pos = 0;
    static constexpr double RATE = 48000;
    static constexpr uint32_t BLOCK = 256;

    // Counts of the phase being measured.
    long allocs = 0, frees = 0, worst = 0;

    uint32_t channels = 1;

    explicit Session(double factorParam, uint32_t ch = 1) : channels(ch) {
        EXPECT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
        EXPECT_TRUE(inst.create(mod, host)) << inst.error();
        zh::InputEvents pre;
        pre.addParam(12, factorParam);
        inst.params()->flush(inst.plugin, pre.list(), nullptr);
        EXPECT_TRUE(inst.activate(RATE, 1, BLOCK));
        EXPECT_TRUE(inst.startProcessing());
        buf = zh::Buffers(channels, channels, BLOCK);
    }

    void play(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (uint32_t i = 0; i < BLOCK; ++i) {
                const double t = double(pos + i) / RATE;
                // A plucked note every half second; in stereo the right channel an octave up.
                for (uint32_t c = 0; c < channels; ++c)
                    buf.in32(c)[i] =
                        float(0.3 * std::sin(2 * M_PI * 196 * (c + 1) * t) * std::exp(-6 * std::fmod(t, 0.5)));
            }
            pos += BLOCK;
            const clap_process_t& p = buf.process(BLOCK, events.list(), out.list());
            allocations = 0;
            ::frees = 0;
            countHere = true;
            inst.process(p);
            countHere = false;
            allocs += allocations.load();
            frees += ::frees.load();
            worst = std::max(worst, allocations.load());
            events.clear();
            out.clear();
            host.pump();
        }
    }
    // A value event in the next block, then `blocks` blocks in all.
    void change(clap_id id, double v, int blocks) {
        events.addParam(id, v);
        play(blocks);
    }
};

struct Phase {
    std::string what;
    long allocs, frees, worst;
};

void report(const char* factor, const std::vector<Phase>& phases) {
    std::printf("audio-thread allocations and frees at %s (48 kHz, blocks of 256):\n", factor);
    for (const Phase& p : phases)
        std::printf("  %-28s allocs %6ld  frees %6ld  most in one block %5ld\n", p.what.c_str(), p.allocs, p.frees,
                    p.worst);
}

TEST(PluginAlloc, PlayingTurningAndSwitchingAllocateNothingOnTheAudioThread) {
    const char* names[8] = {"Preamp Normal", "Preamp Overdrive", "Bass",    "Middle", "Treble",
                            "Master Normal", "Master Overdrive", "Presence"};
    for (const auto& [param, label] : {std::pair{0.0, "1x"}, std::pair{1.0, "2x"}, std::pair{2.0, "4x"}}) {
        SCOPED_TRACE(label);
        Session s(param);
        s.play(20);  // the activation's reset and its fade-in
        std::vector<Phase> phases;
        auto measure = [&](const std::string& what, auto&& body) {
            s.allocs = s.frees = s.worst = 0;
            body();
            phases.push_back({what, s.allocs, s.frees, s.worst});
            EXPECT_EQ(s.allocs, 0) << what;
            EXPECT_EQ(s.frees, 0) << what;
        };
        measure("playing", [&] { s.play(40); });
        for (clap_id k = 0; k < 8; ++k) {
            // A drag over 12 blocks, then the smoothing runs out and the reference engine
            // is rebuilt in the background.
            measure(std::string("knob ") + names[k], [&] {
                for (int b = 0; b < 12; ++b) s.change(k, 5.0 + 4.0 * std::sin(0.4 * (b + 3 * k)), 1);
                s.play(30);
            });
        }
        // Channel, crunch, bright, bass-mod, the tap (preamp, send, off), the speaker, each
        // there and back.
        const std::pair<clap_id, const char*> switches[] = {
            {8, "channel"}, {9, "crunch"}, {10, "bright"}, {18, "bass-mod"}, {16, "speaker"}};
        for (const auto& [id, what] : switches) {
            measure(std::string("switch ") + what, [&] {
                const double was = id == 8 ? 1.0 : 0.0;
                s.change(id, 1.0 - was, 30);
                s.change(id, was, 30);
            });
        }
        measure("switch tap", [&] {
            s.change(17, 1, 30);
            s.change(2, 8.0, 30);  // a knob while only the tap is heard
            s.change(17, 2, 30);
            s.change(17, 0, 30);
        });
        measure("instrument level", [&] { s.change(11, 300, 20); });
        measure("output level", [&] { s.change(13, -6, 20); });
        measure("playing on", [&] { s.play(100); });
        report(label, phases);
    }
}

// Two different channels run two engines: the right one starts as a copy of the left
// one, and both follow the knobs and switches.
TEST(PluginAlloc, StereoWithDifferentChannelsAllocatesNothingOnTheAudioThread) {
    Session s(1.0, 2);
    s.play(20);
    s.allocs = s.frees = 0;
    s.play(20);  // the channels part: the right engine becomes a copy of the left one
    for (clap_id k : {2u, 7u}) {
        for (int b = 0; b < 8; ++b) s.change(k, 2.0 + b, 1);
        s.play(20);
    }
    s.change(8, 0, 20);
    s.change(18, 1, 20);
    s.change(17, 1, 30);
    s.change(17, 0, 30);
    EXPECT_EQ(s.allocs, 0);
    EXPECT_EQ(s.frees, 0);
    std::printf("stereo, different channels, 2x: allocs %ld frees %ld\n", s.allocs, s.frees);
}

}  // namespace
