// The engine's per-sample path allocates nothing: global operator new is replaced by a
// counting one, and a running engine processes signal with its crossfades moving.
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

}  // namespace
