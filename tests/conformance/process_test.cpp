// Processing as a strict host does it: guarded buffers pre-filled with NaN, every layout, every
// sample rate, frame ranges and block sizes, reset and reactivation, a process thread that
// changes every block.
#include <cstdio>

#include "strict.h"

namespace {

// Asks for the port layout before activation, as a host does before it processes mono.
void configurePorts(cf::Strict& s, uint32_t inCh, uint32_t outCh) {
    // Has to run before start(), since CLAP allows this call only while the plug-in is inactive.
    const auto* cap = s.inst.configurableAudioPorts();
    ASSERT_NE(cap, nullptr);
    // Input and output go in one call, because CLAP applies the requests together or not at all.
    const clap_audio_port_configuration_request_t req[2] = {
        {true, 0, inCh, inCh == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO, nullptr},
        {false, 0, outCh, outCh == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO, nullptr},
    };
    ASSERT_TRUE(cap->apply_configuration(s.inst.plugin, req, 2));
}

// Plays blocks of the given sizes on a block of that layout; returns channel 0 of the output.
template <class T>
std::vector<double> playSizes(cf::Strict& s, cf::Block<T>& b, const std::vector<uint32_t>& sizes, const char* what) {
    std::vector<double> y;
    uint64_t pos = 0;
    for (uint32_t n : sizes) {
        // Refilled for every block: when processing in place, the output has overwritten the
        // input. pos keeps the signal continuous across blocks of different size.
        cf::fillGuitar(b, n, s.rate, pos);
        const std::string f = b.fault(n, s.process(b, n));
        EXPECT_EQ(f, "") << what << ": block of " << n << " at " << pos;
        // After a fault the rest is skipped, so one cause gives one message; the caller then gets
        // a shorter result.
        if (!f.empty()) break;
        for (uint32_t i = 0; i < n; ++i) y.push_back(b.out(0)[i]);
        pos += n;
    }
    return y;
}

double rmsOf(const std::vector<double>& y) {
    double s = 0;
    for (double v : y) s += v * v;
    // An empty result counts as silence, so a run that failed on its first block also fails the
    // loudness check instead of dividing by zero.
    return y.empty() ? 0 : std::sqrt(s / double(y.size()));
}

TEST(Processing, EveryLayoutWritesEverySampleAndNothingElse) {
    struct Layout {
        const char* name;
        uint32_t inCh, outCh;
        bool inPlace, is64;
    };
    const Layout layouts[] = {
        {"32-bit mono in place", 1, 1, true, false},        {"32-bit mono out of place", 1, 1, false, false},
        {"32-bit stereo in place", 2, 2, true, false},      {"32-bit stereo out of place", 2, 2, false, false},
        {"32-bit mono in, stereo out", 1, 2, false, false}, {"64-bit mono out of place", 1, 1, false, true},
        {"64-bit stereo in place", 2, 2, true, true},
    };
    // Single samples, odd sizes and full blocks follow each other directly, 5004 samples in all,
    // none above the maximum of 1024 given to start().
    const std::vector<uint32_t> sizes = {1, 2, 3, 64, 1024, 17, 511, 1000, 1, 1024, 333, 1024};
    for (const Layout& l : layouts) {
        cf::Strict s;
        configurePorts(s, l.inCh, l.outCh);
        ASSERT_TRUE(s.start(48000, 1, 1024)) << l.name;
        std::vector<double> y;
        // The sample type is a template argument, so the flag from the table has to pick between
        // two blocks of different type.
        if (l.is64) {
            cf::Block<double> b(l.inCh, l.outCh, 1024, l.inPlace);
            y = playSizes(s, b, sizes, l.name);
        } else {
            cf::Block<float> b(l.inCh, l.outCh, 1024, l.inPlace);
            y = playSizes(s, b, sizes, l.name);
        }
        EXPECT_GT(rmsOf(y), 1e-3) << l.name << ": no sound";
    }
}

TEST(Processing, SampleRatesFrom1kTo768k) {
    struct Rate {
        double hz;
        bool mayRefuse;
    };
    const Rate rates[] = {{8000, false},   {11025, false}, {16000, false}, {22050, false}, {32000, false},
                          {44100, false},  {48000, false}, {88200, false}, {96000, false}, {176400, false},
                          {192000, false}, {1000, true},   {768000, true}};
    for (const Rate& r : rates) {
        cf::Strict s;
        // The extreme rates run at 1x: their engine build at 2x alone would take seconds.
        if (r.mayRefuse) s.set({{12, 0}});
        if (!s.start(r.hz, 1, 512)) {
            // The two extreme rates may be refused but need not be. A refused instance is not
            // active, so the loop goes on without processing.
            EXPECT_TRUE(r.mayRefuse) << r.hz << " Hz refused";
            continue;
        }
        const std::string name = std::to_string(int(r.hz)) + " Hz";
        cf::Block<float> stereo(2, 2, 512, false);
        const auto y = playSizes(s, stereo, {512, 512, 1, 300, 512, 512}, name.c_str());
        // At an extreme rate that was accepted, only the validity of each block is checked, not
        // its loudness.
        if (!r.mayRefuse) {
            EXPECT_GT(rmsOf(y), 1e-3) << name << ": no sound";
        }
        // Switches to one channel in place without a new activation or port request, so the
        // channel count changes between two process calls. The signal starts again at position 0.
        cf::Block<float> mono(1, 1, 512, true);
        playSizes(s, mono, {512, 7, 512}, name.c_str());
        s.stop();
    }
}

TEST(Processing, FrameRangesAndBlockSizes) {
    struct Range {
        uint32_t min, max;
    };
    const Range ranges[] = {{1, 8192}, {32, 4096}, {64, 64}};
    std::mt19937 rng(11);
    for (const Range& r : ranges) {
        cf::Strict s;
        ASSERT_TRUE(s.start(48000, r.min, r.max)) << r.min << ".." << r.max;
        // For 32 to 4096 this gives 32, 4096, 33, 2064, 32, 4096. The min() keeps the third size
        // legal when the range is a single size, as with 64 to 64.
        std::vector<uint32_t> sizes = {r.min, r.max, std::min(r.min + 1, r.max), (r.min + r.max) / 2, r.min, r.max};
        if (r.min == 1)
            for (uint32_t n = 1; n <= 8; ++n) sizes.push_back(n);
        // Both ends can be drawn; for 64 to 64 the modulo is 1 and each draw gives 64.
        for (int k = 0; k < 4; ++k) sizes.push_back(r.min + rng() % (r.max - r.min + 1));
        cf::Block<float> b(2, 2, r.max, false);
        const std::string name = std::to_string(r.min) + ".." + std::to_string(r.max);
        const auto y = playSizes(s, b, sizes, name.c_str());
        EXPECT_GT(rmsOf(y), 1e-3) << name << ": no sound";
    }
}

TEST(Processing, ResetAndReactivationStartOverExactly) {
    cf::Strict s;
    s.set({{14, 1}});  // fixed input reference: no learned peak carried from one run to the next
    const std::vector<uint32_t> sizes(8, 512);
    cf::Block<float> b(1, 1, 512, false);
    ASSERT_TRUE(s.start(48000, 1, 512));
    const auto first = playSizes(s, b, sizes, "first run");
    s.reset();
    // playSizes starts its input at position 0 on each call, so the input is the same as in the
    // first run and the outputs can be compared exactly.
    EXPECT_EQ(playSizes(s, b, sizes, "after reset"), first);

    s.stop();
    // A run at another rate comes in between, so anything it left behind would show in the next 48
    // kHz run.
    ASSERT_TRUE(s.start(44100, 1, 512));
    const auto other = playSizes(s, b, sizes, "at 44.1 kHz");
    EXPECT_GT(rmsOf(other), 1e-3);
    s.stop();
    ASSERT_TRUE(s.start(48000, 1, 512));
    EXPECT_EQ(playSizes(s, b, sizes, "reactivated at 48 kHz"), first);

    // Deactivated: a process call is not allowed, but activation again from scratch is.
    s.stop();
    // Activated and stopped again without processing a block, which must not affect the run after
    // it.
    ASSERT_TRUE(s.start(48000, 1, 512));
    s.stop();
    ASSERT_TRUE(s.start(48000, 1, 512));
    EXPECT_EQ(playSizes(s, b, sizes, "after two reactivations"), first);
}

TEST(Processing, ThreadThatChangesEveryBlockSoundsLikeOneThread) {
    struct Step {
        uint32_t n;
        zh::InputEvents ev;
    };
    std::vector<Step> steps(120);
    std::mt19937 rng(5);
    for (size_t k = 0; k < steps.size(); ++k) {
        steps[k].n = 1 + rng() % 256;
        // Blocks 5, 25, 45, 65, 85 and 105 each move one of the parameters 0 to 7 to a value from
        // 0 to 10 in tenths.
        if (k % 20 == 5) steps[k].ev.addParam(static_cast<clap_id>(rng() % 8), (rng() % 101) / 10.0);
        if (k == 60) steps[k].ev.addParam(8, 0);  // a switch, under its fade
    }
    // hopping: process on a new thread every block; fixed: always on the test thread.
    auto run = [&](bool hop) {
        cf::Strict s;
        EXPECT_TRUE(s.start(48000, 1, 256));
        cf::Block<float> b(2, 2, 256, false);
        std::vector<float> y;
        // Counted from here, so runs that start() may have made do not enter the total of 120
        // checked below.
        const int runsBefore = s.audio.runs;
        uint64_t pos = 0;
        for (Step& st : steps) {
            cf::fillGuitar(b, st.n, 48000, pos);
            clap_process_status status;
            if (hop) {
                status = s.process(b, st.n, st.ev.list());
            } else {
                const clap_process_t& p = b.prepare(st.n, st.ev.list(), nullptr);
                // Lives to the end of this branch, so it covers process() but has ended before the
                // host is pumped.
                zh::AudioScope scope;
                status = s.inst.process(p);
            }
            // Pumped at the same point on both paths, after each block, so that the work it does
            // falls between the same blocks in both runs.
            s.host->pump();
            EXPECT_EQ(b.fault(st.n, status), "") << "block at " << pos;
            cf::appendOutput(y, b, st.n);
            pos += st.n;
        }
        if (hop) {
            EXPECT_EQ(s.audio.runs - runsBefore, 120);
            // One change fewer than runs means that each run after the first had a different
            // thread from the one before it. Without this check the comparison could pass with no
            // hopping at all.
            EXPECT_EQ(s.audio.changes, s.audio.runs - 1);
        }
        return y;
    };
    const std::vector<float> hopping = run(true), fixed = run(false);
    // memcmp reads as many bytes as hopping holds, so the sizes must match first.
    ASSERT_EQ(hopping.size(), fixed.size());
    EXPECT_EQ(std::memcmp(hopping.data(), fixed.data(), hopping.size() * sizeof(float)), 0);
}

}  // namespace
