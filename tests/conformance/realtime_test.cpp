// Real-time safety: while an instance plays live, with knobs moving and switches flipping, the
// audio thread takes and gives back no memory. An interposed allocator counts every allocation
// and every free made on a thread the strict host marks as its audio thread: without
// sanitizers the C allocator itself is interposed, so C libraries' allocations count too.
#include <cstdio>

#define ZEL_COUNT_C_ALLOCATOR
#include "../alloc_counter.h"
#include "strict.h"

namespace {
// Whatever runs on the thread the strict host calls process from is counted.
const bool AUDIO_THREAD_COUNTED = (countIf.store(zh::onAudioThread), true);
}  // namespace

namespace {

struct Count {
    long allocs, frees;
};

// One block on the audio thread, with what it allocated and freed.
Count countedBlock(cf::Strict& s, cf::Block<float>& b, uint32_t n, uint64_t pos, const zh::InputEvents& ev) {
    cf::fillGuitar(b, n, s.rate, pos);
    const long a0 = allocations.load(), f0 = frees.load();
    const clap_process_status st = s.process(b, n, const_cast<zh::InputEvents&>(ev).list());
    const Count c{allocations.load() - a0, frees.load() - f0};
    EXPECT_EQ(b.fault(n, st), "") << "block at " << pos;
    return c;
}

TEST(RealTime, CounterSeesAudioThreadAllocations) {
    zh::AudioThread audio;
    const long a0 = allocations.load(), f0 = frees.load();
    audio.run([] {
        auto* v = new std::vector<int>(100);
        delete v;
        void* p = std::malloc(64);
        std::free(p);
    });
    EXPECT_GE(allocations.load() - a0, 2);
    EXPECT_GE(frees.load() - f0, 2);
    const long a1 = allocations.load();
    delete new std::vector<int>(100);  // the main thread is not counted
    EXPECT_EQ(allocations.load(), a1);
}

// Knobs move every few blocks, switches flip now and then, then everything stays still for
// over half a second (the plug-in asks for a re-settled engine, which a worker builds and the
// audio thread takes over), then knobs and switches move again. The main thread serves the
// plug-in's callbacks throughout. The audio thread allocates and frees nothing. A reset copies
// engines on the audio thread: its block is measured and reported, not required to be free.
TEST(RealTime, PlayingLiveAllocatesNothingOnTheAudioThread) {
    cf::Strict s;
    ASSERT_TRUE(s.start(48000, 1, 256));
    cf::Block<float> b(2, 2, 256, false);
    zh::InputEvents none;
    uint64_t pos = 0;
    const Count start = countedBlock(s, b, 256, pos, none);  // the first block resets the engines
    pos += 256;
    std::printf("[ measured ] first block after activation (engine reset): %ld allocations, %ld frees\n", start.allocs,
                start.frees);

    std::mt19937 rng(13);
    const int blocks = 300, stillFrom = 80, stillTo = 220, resetAt = 260;  // 256 samples each
    Count moving{0, 0}, still{0, 0}, reset{0, 0};
    int dirtyBlocks = 0;
    std::string firstDirty;
    for (int k = 0; k < blocks; ++k) {
        zh::InputEvents ev;
        if (k < stillFrom || k >= stillTo) {
            if (k % 4 == 1) ev.addParam(rng() % 8, (rng() % 1001) / 100.0);  // a knob
            if (k % 16 == 3) ev.addParam(13, -12.0 + (rng() % 240) / 10.0);  // output level
            if (k % 16 == 9) ev.addParam(11, 20.0 + rng() % 500);            // instrument level
            if (k % 20 == 10) {                                              // a switch
                const clap_id sw[] = {8, 9, 10, 18, 16};
                const clap_id id = sw[rng() % 5];
                ev.addParam(id, s.get(id) > 0.5 ? 0 : 1);
            }
        }
        if (k == resetAt) s.reset();
        const Count c = countedBlock(s, b, 256, pos, ev);
        pos += 256;
        if (k == resetAt) {
            reset = c;
            continue;
        }
        Count& sum = (k >= stillFrom && k < stillTo) ? still : moving;
        sum.allocs += c.allocs;
        sum.frees += c.frees;
        if (c.allocs + c.frees > 0 && dirtyBlocks++ == 0)
            firstDirty = "block " + std::to_string(k) + ": " + std::to_string(c.allocs) + " allocations, " +
                         std::to_string(c.frees) + " frees";
    }
    std::printf("[ measured ] block after pl_reset (engine copies): %ld allocations, %ld frees\n", reset.allocs,
                reset.frees);
    std::printf("[ measured ] blocks while knobs and switches move: %ld allocations, %ld frees\n", moving.allocs,
                moving.frees);
    std::printf("[ measured ] blocks while everything stays still: %ld allocations, %ld frees\n", still.allocs,
                still.frees);
    std::printf("[ measured ] %d of %d live blocks allocated or freed\n", dirtyBlocks, blocks - 1);
    EXPECT_EQ(moving.allocs + still.allocs, 0) << "first: " << firstDirty;
    EXPECT_EQ(moving.frees + still.frees, 0) << "first: " << firstDirty;
}

}  // namespace
