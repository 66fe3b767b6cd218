// The automatic input reference learns plausible peaks only, through clap_entry: one wild sample
// (a corrupt file, a broken plug-in before the amp) must not mute the amp, now or when the project
// is reopened from its saved state.
#include <cmath>
#include <string>
#include <vector>

#include "loaded.h"

namespace {

constexpr double RATE = 48000;
constexpr uint32_t BLOCK = 256;
constexpr int BLOCKS = 100;  // 0.53 s of a 196 Hz sine at 0.3
constexpr double LEVEL = 0.3;

double savedPeak(Loaded& l) {
    zh::MemOStream out;
    EXPECT_TRUE(l.inst.state()->save(l.inst.plugin, out.stream()));
    const std::string s = out.text();
    const size_t at = s.find("\n999=");
    return at == std::string::npos ? NAN : std::strtod(s.c_str() + at + 5, nullptr);
}

bool load(Loaded& l, const std::string& text) {
    zh::MemIStream in(text);
    return l.inst.state()->load(l.inst.plugin, in.stream());
}

// Plays the sine, mono, with `spike` in place of sample 100 of the third block (none when 0);
// returns the output's RMS over the last 0.2 s in dBFS.
double playDb(Loaded& l, float spike) {
    EXPECT_TRUE(l.inst.activate(RATE, 1, BLOCK));
    EXPECT_TRUE(l.inst.startProcessing());
    zh::Buffers buf(1, 1, BLOCK);
    zh::InputEvents none;
    double sum = 0;
    size_t count = 0;
    for (int k = 0; k < BLOCKS; ++k) {
        for (uint32_t i = 0; i < BLOCK; ++i)
            buf.in32(0)[i] = float(LEVEL * std::sin(2 * M_PI * 196 * double(k * BLOCK + i) / RATE));
        if (k == 2 && spike != 0) buf.in32(0)[100] = spike;
        EXPECT_EQ(l.inst.process(buf.process(BLOCK, none.list(), nullptr)), CLAP_PROCESS_CONTINUE);
        if ((BLOCKS - k) * BLOCK <= 0.2 * RATE)
            for (uint32_t i = 0; i < BLOCK; ++i, ++count) sum += buf.out(0, i) * buf.out(0, i);
    }
    l.inst.stopProcessing();
    l.inst.deactivate();
    return 10 * std::log10(sum / double(count));
}

TEST(InputPeak, ImplausibleSamplesAreNotLearned) {
    Loaded plain;
    const double ref = playDb(plain, 0);
    EXPECT_FLOAT_EQ(savedPeak(plain), float(LEVEL));
    struct Case {
        float spike;
        double learned;  // the saved peak afterwards
    };
    const Case cases[] = {
        {1e30f, LEVEL},   // the sample
        {100.0f, LEVEL},  // +40 dBFS
        {-20.0f, LEVEL},  // +26 dBFS, negative
        {15.0f, 15.0},    // +23.5 dBFS: plausible, learned
    };
    for (const Case& c : cases) {
        Loaded l;
        const double db = playDb(l, c.spike);
        EXPECT_FLOAT_EQ(savedPeak(l), float(c.learned)) << "spike " << c.spike;
        if (c.learned == LEVEL) {
            EXPECT_NEAR(db, ref, 0.1) << "spike " << c.spike << " changed the output level";
        }
    }
}

// A state saved with an implausible peak (older versions learned up to 1000) opens as one
// with no learned peak: the amp plays as a fresh instance does.
TEST(InputPeak, StoredImplausiblePeakIsIgnored) {
    Loaded fresh;
    const double ref = playDb(fresh, 0);
    for (const char* text : {"999=1000\n", "999=16\n", "999=1e300\n"}) {
        Loaded l;
        ASSERT_TRUE(load(l, text));
        EXPECT_EQ(savedPeak(l), 0.0) << text;
        EXPECT_NEAR(playDb(l, 0), ref, 1e-9) << text;
    }
    Loaded ok;
    ASSERT_TRUE(load(ok, "999=15.8\n"));  // just below +24 dBFS
    EXPECT_EQ(savedPeak(ok), 15.8);
}

}  // namespace
