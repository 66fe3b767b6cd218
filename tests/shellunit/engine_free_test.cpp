// No engine is ever freed on the audio thread: every engine the audio thread gives up
// (factor hand-overs, circuit rebuilds, resets, offline rendering and the return from
// it) goes to the main thread. Engines are told apart from other memory by their size;
// only frees inside the process calls are counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "alloc_counter.h"
#include "amp/amp.h"
#include "linked.h"
#include "shell/plugin.h"

namespace {

struct Host {
    zh::Host host;
    const clap_plugin_t* plugin = nullptr;
    Plugin* pl = nullptr;
    zh::Buffers buf;
    zh::InputEvents events;
    uint64_t pos = 0;
    long engineFrees = 0;  // engines freed inside process calls
    long allocs = 0;       // allocations and frees of any kind inside process calls
    long anyFrees = 0;
    const clap_plugin_render_t* render = nullptr;

    Host() {
        plugin = createLinked(host);
        pl = Plugin::of(plugin);
        render = static_cast<const clap_plugin_render_t*>(plugin->get_extension(plugin, CLAP_EXT_RENDER));
    }
    ~Host() {
        if (pl->active.load()) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    // One block; with two channels, the right one an octave above the left.
    void play(double level = 0.3) {
        for (uint32_t c = 0; c < buf.ins[0].channels; ++c)
            for (uint32_t i = 0; i < 256; ++i)
                buf.in32(c)[i] =
                    static_cast<float>(level * std::sin(2 * M_PI * 196 * (c + 1) * double(pos + i) / 11025));
        pos += 256;
        const clap_process_t& p = buf.process(256, events.list(), nullptr);
        watchedFrees = 0;
        allocations = 0;
        frees = 0;
        countHere = true;
        plugin->process(plugin, &p);
        countHere = false;
        engineFrees += watchedFrees.load();
        allocs += allocations.load();
        anyFrees += frees.load();
        events.clear();
    }
    // Plays blocks, pumping the main thread, until cond holds; false after 300 s.
    bool until(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host.pump();
            play();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST(EngineFrees, NoEngineIsFreedOnTheAudioThread) {
    watchSize = sizeof(zel::Amp);
    Host h;
    ASSERT_TRUE(h.plugin->activate(h.plugin, 11025, 1, 256));
    ASSERT_TRUE(h.plugin->start_processing(h.plugin));
    h.buf = zh::Buffers(1, 1, 256);
    for (int b = 0; b < 10; ++b) h.play();

    // A live factor change: the worker's engines swap in under fades, the old ones retire.
    h.events.addParam(12, 0);
    ASSERT_TRUE(h.until([&] { return h.pl->osNow.load() == 1 && !h.pl->pending && h.pl->fadeDir == 0; }));
    // A reset copies the reference engine into the running one.
    EXPECT_EQ(h.engineFrees, 0) << "factor change";
    h.plugin->reset(h.plugin);
    h.play();
    // A knob held still: the worker re-settles the reference engine, which replaces it.
    zel::Amp* oldProto = h.pl->proto.get();
    h.events.addParam(2, 7);
    ASSERT_TRUE(h.until([&] { return h.pl->proto.get() != oldProto && !h.pl->rebuildInFlight.load(); }));
    EXPECT_EQ(h.engineFrees, 0) << "reset and circuit rebuild";

    // Offline at another factor: built in place, the live engines parked; back to live
    // playing they are restored. Then the same again before the main thread ran: the
    // engines of the first return still wait for it, and nothing is freed here.
    for (int round = 0; round < 2; ++round) {
        h.events.addParam(15, round == 0 ? 1 : 2);
        ASSERT_TRUE(h.render->set(h.plugin, CLAP_RENDER_OFFLINE));
        h.play();
        ASSERT_EQ(h.pl->osNow.load(), round == 0 ? 8 : 16);
        ASSERT_TRUE(h.render->set(h.plugin, CLAP_RENDER_REALTIME));
        h.play();
        if (round == 0) {
            EXPECT_EQ(h.pl->osNow.load(), 1);
            EXPECT_FALSE(h.pl->parkedL);  // restored, not rebuilt
        }
        ASSERT_TRUE(h.until([&] { return h.pl->osNow.load() == 1 && !h.pl->pending && h.pl->fadeDir == 0; }));
        EXPECT_EQ(h.engineFrees, 0) << "offline and back, round " << round;
    }
    // Offline while a live factor change is on its way: the worker's result is dropped.
    h.host.pump();
    h.events.addParam(12, 1);
    h.play();
    h.host.pump();
    ASSERT_TRUE(h.until([&] { return h.pl->factorResult.load() || h.pl->pending; }));
    h.events.addParam(15, 1);
    ASSERT_TRUE(h.render->set(h.plugin, CLAP_RENDER_OFFLINE));
    h.play();
    ASSERT_EQ(h.pl->osNow.load(), 8);
    // Offline again at another factor: the running offline engines are given up.
    h.events.addParam(15, 2);
    h.play();
    ASSERT_EQ(h.pl->osNow.load(), 16);
    EXPECT_EQ(h.engineFrees, 0) << "offline over a factor change";
    ASSERT_TRUE(h.render->set(h.plugin, CLAP_RENDER_REALTIME));
    ASSERT_TRUE(h.until([&] { return h.pl->osNow.load() == 2 && !h.pl->pending && h.pl->fadeDir == 0; }));
    for (int b = 0; b < 5; ++b) h.play();

    EXPECT_EQ(h.engineFrees, 0) << "back to live playing";

    // The count does see engines being freed: the main thread frees the retired ones.
    watchedFrees = 0;
    countHere = true;
    h.host.pump();
    h.plugin->stop_processing(h.plugin);
    h.plugin->deactivate(h.plugin);
    countHere = false;
    EXPECT_GE(watchedFrees.load(), 3);
    watchSize = 0;
}

// Stereo with different channels across a live factor change: the hand-over brings a
// right-channel engine of the new factor along, so the channels part again by copying
// between engines of one size, without allocating on the audio thread.
TEST(EngineFrees, StereoFactorChangeAllocatesNothingOnTheAudioThread) {
    Host h;
    ASSERT_TRUE(h.plugin->activate(h.plugin, 11025, 1, 256));
    ASSERT_TRUE(h.plugin->start_processing(h.plugin));
    h.buf = zh::Buffers(2, 2, 256);
    for (int b = 0; b < 10; ++b) h.play();  // the activation's reset
    h.allocs = h.anyFrees = 0;
    for (int b = 0; b < 10; ++b) h.play();
    ASSERT_FALSE(h.pl->linked);
    for (const int factor : {0, 2, 1}) {
        h.events.addParam(12, factor);
        const int want = 1 << factor;
        ASSERT_TRUE(h.until([&] { return h.pl->osNow.load() == want && !h.pl->pending && h.pl->fadeDir == 0; }));
        for (int b = 0; b < 10; ++b) h.play();
        EXPECT_FALSE(h.pl->linked);
        ASSERT_TRUE(h.pl->ampR);
        EXPECT_EQ(h.pl->ampR->os, h.pl->ampL->os);
        EXPECT_EQ(h.allocs, 0) << "factor " << want << "x";
        EXPECT_EQ(h.anyFrees, 0) << "factor " << want << "x";
    }
}

}  // namespace
