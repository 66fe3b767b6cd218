// The module loaded and unloaded again and again, as a host that scans or a checker that
// loads it for every test does: dlopen, clap_entry.init, create, activate, process, destroy,
// deinit, dlclose. The process's memory stays flat after the first cycle, and what the
// module allocated is freed by deinit (in sanitizer builds LeakSanitizer checks the rest at
// exit). A process of its own, so that nothing else allocates meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "heap_bytes.h"
#include "tools/host/zelhost.h"

namespace {

// One cycle; with play, the instance is activated at 8 kHz and 1x (the cheapest engine to
// build: each load builds its prototype again) and plays a few blocks.
void cycle(bool play) {
    zh::Module mod;
    ASSERT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
    {
        zh::Host host;
        zh::Instance inst;
        ASSERT_TRUE(inst.create(mod, host)) << inst.error();
        if (play) {
            zh::InputEvents oneX;
            oneX.addParam(12, 0);  // "Oversampling (distortion)": 1x
            inst.params()->flush(inst.plugin, oneX.list(), nullptr);
            ASSERT_TRUE(inst.activate(8000, 1, 256));
            ASSERT_TRUE(inst.startProcessing());
            zh::Buffers buf(2, 2, 256);
            for (int b = 0; b < 8; ++b) {
                for (uint32_t i = 0; i < 256; ++i) buf.in32(0)[i] = buf.in32(1)[i] = float((i % 37) - 18) / 64;
                zh::InputEvents in;
                zh::OutputEvents out;
                inst.process(buf.process(256, in.list(), out.list()));
            }
            host.pump();
        }
        inst.destroy();
    }
    mod.close();  // deinit, dlclose
}

// Cycles from the environment (ZEL_UNLOAD_CYCLES), for a longer run by hand.
int cycles(int fallback) {
    const char* v = std::getenv("ZEL_UNLOAD_CYCLES");
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct Case {
    const char* what;
    bool play;
    int cycles;
};

TEST(Unload, MemoryFlatOverLoadCycles) {
    // Each cycle used to leave about 14 kB of heap (the constructors of libX11 and pixman, run
    // again at every load); allow 1 kB a cycle of noise. With play each cycle takes about a
    // quarter of a second, for the prototype engine built at every load.
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented loading is about ten times slower; its shadow memory and quarantine make
    // the resident size meaningless, so only the live heap is compared.
    const Case cases[] = {{"load, create, destroy, unload", false, cycles(30)},
                          {"load, create, activate, process, destroy, unload", true, cycles(5)}};
    constexpr bool CHECK_RESIDENT = false;
#else
    const Case cases[] = {{"load, create, destroy, unload", false, cycles(200)},
                          {"load, create, activate, process, destroy, unload", true, cycles(20)}};
    constexpr bool CHECK_RESIDENT = true;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) cycle(c.play);  // warm-up: what loading sets up once
        const size_t heap = heapBytes();
        const long resident = residentBytes();
        for (int i = 0; i < c.cycles; ++i) {
            cycle(c.play);
            if (HasFatalFailure()) return;
        }
        const long heapGrown = long(heapBytes()) - long(heap), residentGrown = residentBytes() - resident;
        std::printf("%s, %d cycles: heap %+ld bytes, resident %+ld kB\n", c.what, c.cycles, heapGrown,
                    residentGrown / 1024);
        EXPECT_LT(heapGrown, 1024L * c.cycles);
        if (CHECK_RESIDENT) {
            EXPECT_LT(residentGrown, 1024L * 1024 + 4096L * c.cycles);
        }
    }
}

}  // namespace
