// Activation refuses what the plug-in cannot handle, through clap_entry: the instance stays
// usable and a later valid activation plays.
#include <cmath>
#include <limits>

#include "loaded.h"

namespace {

TEST(Activate, RefusesRatesAndSizesOutsideTheRange) {
    struct Case {
        double rate;
        uint32_t maxFrames;
    };
    const Case refused[] = {
        {std::numeric_limits<double>::quiet_NaN(), 512},
        {-48000, 512},
        {0, 512},
        {1, 512},
        {999.5, 512},  // just below 1 kHz
        {std::numeric_limits<double>::infinity(), 512},
        {768001, 512},  // just above 768 kHz
        {4e6, 512},
        {48000, 1u << 30},
        {48000, (1u << 20) + 1},  // just above 2^20 frames
    };
    Loaded l;
    for (const Case& c : refused) {
        const bool ok = l.inst.activate(c.rate, 1, c.maxFrames);
        EXPECT_FALSE(ok) << c.rate << " Hz, " << c.maxFrames << " frames accepted";
        if (ok) l.inst.deactivate();
    }

    // The same instance then activates and plays.
    ASSERT_TRUE(l.inst.activate(48000, 1, 512));
    ASSERT_TRUE(l.inst.startProcessing());
    zh::Buffers buf(1, 1, 512);
    zh::InputEvents none;
    double sum = 0;
    for (int k = 0; k < 20; ++k) {
        for (uint32_t i = 0; i < 512; ++i)
            buf.in32(0)[i] = float(0.3 * std::sin(2 * M_PI * 196 * (k * 512 + i) / 48000.0));
        ASSERT_EQ(l.inst.process(buf.process(512, none.list(), nullptr)), CLAP_PROCESS_CONTINUE);
        for (uint32_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(std::isfinite(buf.out(0, i)));
            sum += buf.out(0, i) * buf.out(0, i);
        }
    }
    EXPECT_GT(std::sqrt(sum / (20 * 512)), 1e-3) << "no sound after the refused activations";
}

}  // namespace
