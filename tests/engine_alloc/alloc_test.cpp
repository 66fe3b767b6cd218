// The engine's per-sample path allocates nothing: global operator new and delete are
// replaced by counting ones, and a running engine processes signal with its crossfades
// moving, its knobs turning and its switches flipping.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "alloc_counter.h"
#include "amp/amp.h"

namespace {

TEST(EngineAlloc, ProcessAllocatesNothing) {
    struct Case {
        int os;
        bool tap;
    };
    // Whole amplifier at 1x and 2x, split at 4x; the tap path not split and split.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{4, false}, Case{2, true}, Case{4, true}}) {
        zel::Amp a;
        a.init(12000, c.os, zel::Parts{}, zel::Setting{}, nullptr);
        a.tapOn = c.tap;
        std::vector<float> buf(2400);
        // The tap switch resets the tap path from its settled copy (a recompilation);
        // let that and its fade finish first.
        a.process(buf.data(), 600);
        ASSERT_EQ(a.tapMix, c.tap ? 1.0 : 0.0);

        a.speakerOn = true;  // speaker crossfade
        a.tapSend = true;    // tap point crossfade (immediate while the tap is silent)
        for (std::size_t i = 0; i < buf.size(); ++i)
            buf[i] = float(0.8 * std::sin(0.3 * double(i)) * std::exp(-double(i % 800) / 300.0));
        allocations = 0;
        counting = true;
        a.process(buf.data(), int32_t(buf.size()));
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << c.os << "x, tap " << c.tap;
        EXPECT_GT(a.sampleCount, 0u);
    }
}

// Gives the engine new switches the way the plug-in does: the core in use takes them at
// once, with its own knob values; the knobs are left to the engine's smoothing.
void setSwitches(zel::Amp& a, const zel::Setting& t) {
    a.target.switches = t.switches;
    zel::Setting s = a.inUse().setting;
    s.switches = t.switches;
    if (a.tapMix >= 1)
        a.tap.apply(s);
    else
        a.applyMain(s);
}

// Every knob turned (a jump, then a drag over many blocks), every switch flipped and the
// tap, tap point and speaker requests toggled, at 1x, 2x and split 4x, with the tap heard
// and not: no allocation and no free anywhere.
TEST(EngineAlloc, KnobsAndSwitchesAllocateNothing) {
    struct Case {
        int os;
        bool tap;
    };
    constexpr double RATE = 12000;
    constexpr int32_t BLOCK = 64;
    for (const Case c : {Case{1, false}, Case{2, false}, Case{4, false}, Case{1, true}, Case{2, true}, Case{4, true}}) {
        SCOPED_TRACE(testing::Message() << c.os << "x, tap " << c.tap);
        zel::Amp a;
        a.init(RATE, c.os, zel::Parts{}, zel::Setting{}, nullptr);
        a.tapOn = c.tap;
        std::vector<float> buf(BLOCK);
        long t = 0;
        auto play = [&](int32_t samples) {
            for (int32_t done = 0; done < samples; done += BLOCK) {
                for (float& v : buf) {
                    v = float(0.8 * std::sin(0.3 * double(t)) * std::exp(-double(t % 800) / 300.0));
                    ++t;
                }
                a.process(buf.data(), BLOCK);
            }
        };
        play(640);  // the tap switch of the set-up and its fade
        ASSERT_EQ(a.tapMix, c.tap ? 1.0 : 0.0);

        allocations = 0;
        frees = 0;
        counting = true;
        for (double& knob : a.target.knobs) {
            knob = 0.9;  // a jump, smoothed by the engine
            play(2560);
            for (int step = 0; step <= 20; ++step) {  // a drag, a new value every block
                knob = 0.9 - 0.04 * step;
                play(BLOCK);
            }
            play(2560);
        }
        zel::Setting sw = a.target;
        using zel::Switches;
        for (bool Switches::*f : {&Switches::overdrive, &Switches::crunch, &Switches::bright, &Switches::bassMod,
                                  &Switches::crunch, &Switches::bright, &Switches::overdrive, &Switches::bassMod}) {
            sw.switches.*f = !(sw.switches.*f);
            setSwitches(a, sw);
            play(256);
        }
        a.speakerOn = !a.speakerOn;
        a.tapSend = !a.tapSend;
        play(640);
        a.tapOn = !a.tapOn;  // the other path starts from its settled copy
        play(640);
        a.target[zel::K_BASS] = 0.3;
        play(2560);
        a.tapOn = !a.tapOn;
        play(640);
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);

        // The knobs and switches did reach the circuit.
        zel::Setting now = a.inUse().setting;
        EXPECT_EQ(now.knobs, a.target.knobs);
        EXPECT_EQ(now[zel::K_BASS], 0.3);
        EXPECT_EQ(now.switches.overdrive, sw.switches.overdrive);
        EXPECT_TRUE(now == a.target);
        EXPECT_GT(a.sampleCount, 0u);
    }
    // The counters see an allocation and a free.
    counting = true;
    auto* probe = new std::vector<double>(8);
    delete probe;
    counting = false;
    EXPECT_GE(allocations.load(), 2);
    EXPECT_GE(frees.load(), 2);
}

}  // namespace
