// Engine lifecycle inside the instance: the prototype cache, the worker's hand-overs,
// the rebuild detector, offline rendering, stalls, load and idle. This binary links the
// shell, so the instance's fields can be watched while a host drives it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "heap_bytes.h"
#include "linked.h"
#include "shell/engines.h"
#include "shell/params.h"
#include "shell/plugin.h"

namespace {

struct Player {
    zh::Host host;
    const clap_plugin_t* plugin = nullptr;
    Plugin* pl = nullptr;
    zh::Buffers buf;
    zh::InputEvents events;
    uint64_t pos = 0;
    double rate = 48000;
    uint32_t block = 256;

    Player() {
        plugin = createLinked(host);
        pl = Plugin::of(plugin);
    }
    ~Player() {
        if (pl->active.load()) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    void set(clap_id id, double v) { events.addParam(id, v); }
    void activate(double sampleRate, uint32_t block = 256) {
        rate = sampleRate;
        this->block = block;
        ASSERT_TRUE(plugin->activate(plugin, sampleRate, 1, block));
        ASSERT_TRUE(plugin->start_processing(plugin));
        buf = zh::Buffers(1, 1, block);
    }
    std::vector<float> play(uint32_t n, double level = 0.3) {
        for (uint32_t i = 0; i < n; ++i)
            buf.in32(0)[i] = static_cast<float>(level * std::sin(2 * M_PI * 196 * (pos + i) / rate));
        pos += n;
        plugin->process(plugin, &buf.process(n, events.list(), nullptr));
        events.clear();
        return std::vector<float>(buf.out32(0), buf.out32(0) + n);
    }
    // Plays blocks and pumps the main thread until cond holds; false after the limit.
    bool until(const std::function<bool()>& cond, double seconds = 300) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host.pump();
            play(block);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST(Engines, TwoInstancesShareOneCachedPrototype) {
    clearProtoCache();  // no instance lives: earlier tests' entries go
    Player a, b;
    const size_t before = protoCacheSize();
    a.activate(22050);
    EXPECT_EQ(protoCacheSize(), before + 1);
    b.activate(22050);
    EXPECT_EQ(protoCacheSize(), before + 1);  // the second activation copied the cached engine
    EXPECT_NE(a.pl->proto.get(), b.pl->proto.get());
    // Copies of one settled engine play the same.
    const auto ya = a.play(256), yb = b.play(256);
    EXPECT_EQ(ya, yb);
}

// A host that tries many sample rates: the cache keeps the PROTO_KEEP most recently used,
// the dropped engines are freed on the main thread, and the heap does not grow by an engine
// per rate (it used to keep every rate: about 2.2 MB each at 48 kHz 2x).
TEST(Engines, PrototypeCacheKeepsOnlyTheRecentRates) {
    clearProtoCache();
    const auto activateAt = [](double rate) {
        Player p;
        p.pl->par[Oversampling].exchange(0);  // 1x: the cheapest engine to build
        p.activate(rate);
        p.play(64);
    };
    const size_t empty = heapBytes();
    activateAt(8000);
    const long engine = long(heapBytes()) - long(empty);  // one cached prototype
    ASSERT_GT(engine, 100000);
    for (int k = 1; k < PROTO_KEEP; ++k) activateAt(8000 + 100 * k);
    EXPECT_EQ(protoCacheSize(), size_t(PROTO_KEEP));
    const size_t full = heapBytes();
    for (int k = PROTO_KEEP; k < 3 * PROTO_KEEP; ++k) {
        activateAt(8000 + 100 * k);
        EXPECT_EQ(protoCacheSize(), size_t(PROTO_KEEP)) << k;
        EXPECT_EQ(protoEvictedCount(), 0u) << "dropped engines wait after the instance is gone";
    }
    const long grown = long(heapBytes()) - long(full);
    EXPECT_LT(grown, engine / 2) << "one prototype: " << engine << " bytes";
    std::printf("one prototype %ld bytes; heap after %d more rates %+ld bytes\n", engine, 2 * PROTO_KEEP, grown);
    // The most recent rate is still cached: a new instance at it copies the cached engine.
    const size_t before = heapBytes();
    activateAt(8000 + 100 * (3 * PROTO_KEEP - 1));
    EXPECT_LT(long(heapBytes()) - long(before), engine / 2);
    clearProtoCache();
    EXPECT_EQ(protoCacheSize(), 0u);
    EXPECT_LT(long(heapBytes()) - long(empty), engine / 2);
}

TEST(Engines, FactorChangeArrivesThroughTheWorkerUnderFades) {
    Player p;
    p.activate(22050);
    p.play(256);
    EXPECT_EQ(p.pl->osNow.load(), 2);
    p.set(12, 2);  // 4x
    p.play(256);
    EXPECT_TRUE(p.pl->mainAsked.load());
    EXPECT_GE(p.host.callbackRequests.load(), 1);
    bool sawFadeOut = false;
    std::vector<float> before, swapBlock;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (p.pl->osNow.load() != 4 && std::chrono::steady_clock::now() < end) {
        p.host.pump();
        before = swapBlock;
        swapBlock = p.play(256);
        sawFadeOut |= p.pl->pending != nullptr && p.pl->fadeDir < 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(p.pl->osNow.load(), 4);
    EXPECT_TRUE(sawFadeOut);
    // The old engines faded out to silence, the new ones fade in from it.
    EXPECT_EQ(before.back(), 0.0f);
    EXPECT_EQ(swapBlock.front(), 0.0f);
    EXPECT_NE(swapBlock.back(), 0.0f);
    EXPECT_EQ(p.pl->ampL->os, 4);
    EXPECT_EQ(p.pl->proto->osRequested, 4);
    EXPECT_FALSE(p.pl->workerBusy.load());
    // The old engines wait on the retire stack for the main thread.
    EXPECT_NE(p.pl->retired.load(), nullptr);
    p.host.pump();
    EXPECT_EQ(p.pl->retired.load(), nullptr);
}

TEST(Engines, ResultForAFactorNoLongerWantedIsDiscarded) {
    Player p;
    p.activate(22050);
    p.play(256);
    p.set(12, 0);  // 1x wanted
    p.play(256);
    p.host.pump();  // the worker starts
    ASSERT_TRUE(p.pl->workerBusy.load());
    p.set(12, 1);  // back to 2x before the result arrives
    // Wait without playing, so the result is waiting when the next block comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!p.pl->factorResult.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(p.pl->factorResult.load(), nullptr);
    zel::Amp* before = p.pl->ampL.get();
    p.play(256);
    EXPECT_EQ(p.pl->factorResult.load(), nullptr);
    EXPECT_EQ(p.pl->pending.get(), nullptr);
    EXPECT_EQ(p.pl->ampL.get(), before);
    EXPECT_EQ(p.pl->osNow.load(), 2);
    EXPECT_FALSE(p.pl->workerBusy.load());
    EXPECT_NE(p.pl->retired.load(), nullptr);  // freed by the main thread, not here
    p.host.pump();
    EXPECT_EQ(p.pl->retired.load(), nullptr);
}

TEST(Engines, ResetDuringTheFadeOutSwapsAtOnce) {
    Player p;
    p.activate(22050, 16);
    p.play(16);
    p.set(12, 0);  // 1x
    p.play(16);
    // Short blocks keep coming until one takes
    // the result: pending, with its 3 ms fade-out (66 samples) begun.
    ASSERT_TRUE(p.until([&] { return p.pl->pending != nullptr; }));
    ASSERT_EQ(p.pl->fadeDir, -1);
    ASSERT_LT(p.pl->fadePos, p.pl->fadeLen);
    p.plugin->reset(p.plugin);
    p.play(16);
    EXPECT_EQ(p.pl->pending.get(), nullptr);
    EXPECT_EQ(p.pl->osNow.load(), 1);
    EXPECT_EQ(p.pl->ampL->os, 1);
    EXPECT_FALSE(p.pl->resetWanted.load());  // and the new engine was reset in the same block
    EXPECT_NE(p.pl->fadeDir, -1);
}

TEST(Engines, CircuitResultForOldValuesIsDiscarded) {
    Player p;
    p.activate(22050, 256);
    p.play(256);
    p.set(2, 7);
    for (int b = 0; b < 200 && !p.pl->rebuildWanted.load(); ++b) p.play(256);
    ASSERT_TRUE(p.pl->rebuildWanted.load());
    p.host.pump();  // the circuit worker starts with Bass at 7 and the speaker filter off
    ASSERT_TRUE(p.pl->workerBusy.load());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!p.pl->circuitResult.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(p.pl->circuitResult.load(), nullptr);
    zel::Amp* proto = p.pl->proto.get();
    p.set(16, 1);  // the speaker filter changed meanwhile: the result no longer matches
    p.play(256);
    EXPECT_EQ(p.pl->proto.get(), proto);
    EXPECT_EQ(p.pl->circuitResult.load(), nullptr);
    EXPECT_FALSE(p.pl->rebuildInFlight.load());
    EXPECT_FALSE(p.pl->workerBusy.load());
    EXPECT_NE(p.pl->retired.load(), nullptr);
    p.host.pump();
    EXPECT_EQ(p.pl->retired.load(), nullptr);
}

TEST(Engines, DeactivatingWhileAWorkerBuildsLeavesNothing) {
    Player p;
    p.activate(44100);
    p.play(256);
    p.set(12, 2);  // 4x at 44.1 kHz: a long build
    p.play(256);
    p.host.pump();
    ASSERT_TRUE(p.pl->workerBusy.load());
    const auto t0 = std::chrono::steady_clock::now();
    p.plugin->deactivate(p.plugin);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 5.0);  // the build noticed the cancel flag
    EXPECT_FALSE(p.pl->worker.joinable());
    EXPECT_FALSE(p.pl->workerBusy.load());
    EXPECT_EQ(p.pl->ampL.get(), nullptr);
    EXPECT_EQ(p.pl->proto.get(), nullptr);
    EXPECT_EQ(p.pl->factorResult.load(), nullptr);
}

// Threads of this process at the background niceness.
int backgroundThreads() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            const int tid = std::atoi(e->d_name);
            errno = 0;
            if (tid > 0 && getpriority(PRIO_PROCESS, id_t(tid)) == BACKGROUND_NICE && errno == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

// The worker builds at the lowest priority of the normal scheduler, so that a rebuild hardly
// takes time from the host's audio threads; the host's threads keep their own priority.
TEST(Engines, WorkerBuildsAtBackgroundPriority) {
    Player p;
    p.activate(44100);
    p.play(256);
    EXPECT_EQ(backgroundThreads(), 0);
    p.set(12, 2);  // 4x at 44.1 kHz: a long build
    p.play(256);
    p.host.pump();
    ASSERT_TRUE(p.pl->workerBusy.load());
    int seen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen == 0 && p.pl->workerBusy.load() && std::chrono::steady_clock::now() < end) {
        seen = backgroundThreads();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0) << "the host's thread keeps its priority";
}

TEST(Engines, RebuildAfterHalfASecondOfStillKnobs) {
    Player p;
    p.activate(22050, 256);
    p.play(256);
    p.set(2, 7);  // Bass
    int blocks = 0;
    // 0.5 s at 22050 Hz is 11025 samples: 44 blocks of 256 after the one that saw the change.
    while (!p.pl->rebuildWanted.load() && blocks < 200) p.play(256), ++blocks;
    EXPECT_GE(blocks, 43);
    EXPECT_LE(blocks, 46);

    Player q;
    q.activate(22050, 256);
    q.play(256);
    q.set(2, 7);
    for (int b = 0; b < 30; ++b) q.play(256);
    q.set(2, 6);  // moved again: the wait starts over
    blocks = 0;
    while (!q.pl->rebuildWanted.load() && blocks < 200) q.play(256), ++blocks;
    EXPECT_GE(blocks, 43);

    // Exactly one rebuild runs; its result becomes the reference engine.
    zel::Amp* oldProto = p.pl->proto.get();
    p.host.pump();
    EXPECT_TRUE(p.pl->workerBusy.load());
    ASSERT_TRUE(p.until([&] { return !p.pl->rebuildInFlight.load(); }));
    EXPECT_NE(p.pl->proto.get(), oldProto);
    EXPECT_DOUBLE_EQ(p.pl->proto->main.setting[zel::K_BASS], 0.7);
    for (int b = 0; b < 100; ++b) p.play(256);
    EXPECT_FALSE(p.pl->rebuildWanted.load());  // settled: nothing more to rebuild
}

TEST(Engines, OfflineRenderingBuildsInPlaceAndParksTheLiveEngines) {
    Player p;
    p.activate(11025, 256);
    p.play(256);
    zel::Amp* liveL = p.pl->ampL.get();
    auto* render = static_cast<const clap_plugin_render_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_RENDER));
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p.plugin));
    p.set(15, 2);  // 16x offline
    ASSERT_TRUE(render->set(p.plugin, CLAP_RENDER_OFFLINE));
    const auto y = p.play(256);
    EXPECT_EQ(p.pl->osNow.load(), 16);  // built in the first block
    EXPECT_EQ(p.pl->ampL->os, 16);
    EXPECT_EQ(p.pl->parkedL.get(), liveL);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));

    ASSERT_TRUE(render->set(p.plugin, CLAP_RENDER_REALTIME));
    p.play(256);
    EXPECT_EQ(p.pl->osNow.load(), 2);
    EXPECT_EQ(p.pl->ampL.get(), liveL);  // restored, not rebuilt
    EXPECT_EQ(p.pl->parkedL.get(), nullptr);
    p.host.pump();  // the offline engines are freed on the main thread
    for (auto& r : p.pl->retiredAmp) EXPECT_EQ(r.load(), nullptr);
}

// A host that gives neither steady_time nor a transport: a pause of a slow bounce leaves the
// engines alone, only one longer than five seconds counts as a stall and resets, and never an
// idle instance. The long pause is made by moving the last block's wall time back.
TEST(Engines, LongPauseResetsUnlessIdle) {
    constexpr int64_t SIX_SECONDS = 6'000'000'000;  // ns
    Player p;
    p.activate(22050, 256);
    p.play(256);
    p.pl->ampL->holdCount = 100000;  // a mark that a reset (a copy of the reference engine) removes
    p.play(256);
    EXPECT_GT(p.pl->ampL->holdCount, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    p.play(256);
    EXPECT_GT(p.pl->ampL->holdCount, 0) << "a quarter-second pause reset the engine";
    p.pl->timeline.wallNs -= SIX_SECONDS;
    p.play(256);
    EXPECT_EQ(p.pl->ampL->holdCount, 0);

    // Idle instances are not reset by a pause.
    for (int b = 0; b < 400 && !p.pl->idle.load(); ++b) p.play(256, 0.0);
    ASSERT_TRUE(p.pl->idle.load());
    EXPECT_EQ(p.pl->cpu.load(), 0.0);
    p.pl->ampL->holdCount = 100000;
    p.pl->timeline.wallNs -= SIX_SECONDS;
    p.play(256, 0.0);
    EXPECT_EQ(p.pl->ampL->holdCount, 100000);
}

// An offline render has no real time to fall behind: a host that pauses between blocks
// (reading the next region from disk, say) must not get an engine reset, which would put
// a jump into the bounced file.
TEST(Engines, NoStallResetWhileRenderingOffline) {
    constexpr int64_t SIX_SECONDS = 6'000'000'000;  // ns
    Player p;
    p.activate(22050, 256);
    auto* render = static_cast<const clap_plugin_render_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_RENDER));
    ASSERT_TRUE(render->set(p.plugin, CLAP_RENDER_OFFLINE));
    p.play(256, 0.5);
    p.play(256, 0.5);
    p.pl->ampL->holdCount = 100000;
    p.pl->timeline.wallNs -= SIX_SECONDS;
    p.play(256, 0.5);
    EXPECT_GT(p.pl->ampL->holdCount, 0) << "an offline pause reset the engine";

    // Back to live playing, the same pause resets.
    ASSERT_TRUE(render->set(p.plugin, CLAP_RENDER_REALTIME));
    p.play(256, 0.5);
    p.pl->ampL->holdCount = 100000;
    p.pl->timeline.wallNs -= SIX_SECONDS;
    p.play(256, 0.5);
    EXPECT_EQ(p.pl->ampL->holdCount, 0);
}

TEST(Engines, LoadAndMetersWhilePlaying) {
    Player p;
    p.activate(22050, 256);
    for (int b = 0; b < 20; ++b) p.play(256, 0.5);
    EXPECT_GT(p.pl->cpu.load(), 0.0);
    double any = 0;
    for (auto& m : p.pl->meter) any += m.load();
    EXPECT_GT(any, 0.0);
    EXPECT_GT(p.pl->meter[6].load(), 0.0);  // watts into the speaker
}

}  // namespace
