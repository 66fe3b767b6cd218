// An audio thread plays random blocks with random parameter events while the main thread
// runs the main-thread callback, parameter flushes, state loads and factor changes.
// Meant for ThreadSanitizer; in the other builds it still checks for crashes and NaNs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "tools/host/zelhost.h"

namespace {

TEST(Stress, AudioAndMainThreadsTogether) {
    zh::Module mod;
    ASSERT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
    zh::Host host;
    zh::Instance inst;
    ASSERT_TRUE(inst.create(mod, host)) << inst.error();
    const double rate = 8000;
    ASSERT_TRUE(inst.activate(rate, 1, 4096));
    ASSERT_TRUE(inst.startProcessing());

    std::atomic<bool> stop{false};
    std::atomic<int> nans{0}, blocks{0};
    std::thread audio([&] {
        std::mt19937 rng(1);
        zh::Buffers layouts[4];  // mono/stereo x 32/64 bit
        for (int k = 0; k < 4; ++k) {
            const uint32_t ch = k & 1 ? 2 : 1;
            layouts[k].addInput(ch, k & 2);
            layouts[k].addOutput(ch, k & 2);
            layouts[k].setFrames(4096);
        }
        zh::InputEvents ev;
        zh::OutputEvents out;
        uint64_t pos = 0;
        while (!stop.load()) {
            zh::Buffers& b = layouts[rng() % 4];
            // Mostly short blocks (more hand-overs per second), now and then up to 4096 frames.
            const uint32_t n = 1 + (rng() % 8 == 0 ? rng() % 4096 : rng() % 128);
            const double level = (rng() % 4) * 0.3;
            for (uint32_t c = 0; c < b.ins[0].channels; ++c)
                for (uint32_t i = 0; i < n; ++i) {
                    const double v = level * std::sin(0.05 * (pos + i) + c);
                    if (b.ins[0].is64)
                        b.in64(c)[i] = v;
                    else
                        b.in32(c)[i] = static_cast<float>(v);
                }
            ev.clear();
            for (int e = rng() % 4; e > 0; --e) {
                const clap_id id = rng() % 19;
                if (id == 12 || id == 15) continue;  // factors change on the main thread
                ev.addParam(id, (rng() % 1000) / 100.0 - 1.0, static_cast<uint32_t>(rng() % n));
            }
            out.clear();
            inst.process(b.process(n, ev.list(), out.list()));
            for (uint32_t c = 0; c < b.outs[0].channels; ++c)
                for (uint32_t i = 0; i < n; ++i)
                    if (!std::isfinite(b.out(c, i))) nans.fetch_add(1);
            pos += n;
            blocks.fetch_add(1);
        }
    });

    std::mt19937 rng(2);
    // At least six seconds and 300 blocks (sanitizer builds run far slower), at most a minute.
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    while (elapsed() < 60 && (elapsed() < 6 || blocks.load() < 300)) {
        host.pump();
        const int what = rng() % 4;
        if (what == 0) {
            zh::InputEvents in;
            in.addParam(12, rng() % 3);  // 1x, 2x or 4x
            inst.params()->flush(inst.plugin, in.list(), nullptr);
        } else if (what == 1) {
            zh::MemOStream saved;
            inst.state()->save(inst.plugin, saved.stream());
            zh::MemIStream in(saved.text() + "2=" + std::to_string(rng() % 11) + "\n");
            inst.state()->load(inst.plugin, in.stream());
        } else if (what == 2) {
            zh::InputEvents in;
            in.addParam(rng() % 19, (rng() % 100) / 10.0);
            inst.params()->flush(inst.plugin, in.list(), nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.store(true);
    audio.join();
    host.pump();
    EXPECT_EQ(nans.load(), 0);
    EXPECT_GE(blocks.load(), 300);
}

}  // namespace
