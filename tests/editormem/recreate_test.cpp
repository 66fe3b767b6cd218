// A host's "recreate window": the editor destroyed and created again in a new host window,
// many times in one instance, on a private Xvfb (tests/xvfb.h). The process's heap and
// resident memory stay flat apart from what the first editor sets up once (the display
// connection and cairo's record of it), also when every new window has another size, as
// when a host's window drifts by a few pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "editor/editor_state.h"
#include "editor/rig.h"
#include "heap_bytes.h"
#include "shell/plugin.h"
#include "xvfb.h"

static ::testing::Environment* const XVFB = ::testing::AddGlobalTestEnvironment(new XvfbEnv);

namespace {

// Opens the editor at that width in a new host window, draws a few frames, then destroys the
// editor and the window.
void openDrawClose(Rig& r, uint32_t width) {
    r.open(width);
    r.shot(4);
    r.gui->destroy(r.inst.plugin);
    r.hw.close();
}

TEST(EditorRecreate, MemoryFlatOverManyCycles) {
    struct Case {
        const char* what;
        uint32_t step;  // width of cycle i: 900 + (i * step) % 211, distinct for a step of 37
    };
    const Case cases[] = {{"same size", 0}, {"a new size each time", 37}};
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented drawing is slow, and shadow memory and quarantine make the resident size
    // meaningless: fewer cycles, the live heap alone.
    constexpr int CYCLES = 8;
    constexpr bool CHECK_RESIDENT = false;
#else
    constexpr int CYCLES = 20;
    constexpr bool CHECK_RESIDENT = true;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        int i = 0;
        const auto width = [&] { return 900 + uint32_t(i++) * c.step % 211; };
        // Warm-up: the one-time records, and the plot job's cores, built once per instance on a
        // background thread at the lowest priority, which on a busy machine may take a while.
        // The instance record is this build's own (same headers), read for the job's flag only.
        for (int k = 0; k < 8; ++k) openDrawClose(r, width());
        const Plugin* pl = static_cast<const Plugin*>(r.inst.plugin->plugin_data);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (pl->ed->plot.busy.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(pl->ed->plot.busy.load()) << "the plot job did not finish";
        openDrawClose(r, width());  // the editor takes the job's cores over
        const size_t heap = heapBytes();
        const long resident = residentBytes();
        for (int k = 0; k < CYCLES; ++k) openDrawClose(r, width());
        const long heapGrown = long(heapBytes()) - long(heap), residentGrown = residentBytes() - resident;
        std::printf("%s, %d editor cycles: heap %+.1f kB, resident %+.1f kB\n", c.what, CYCLES, heapGrown / 1024.0,
                    residentGrown / 1024.0);
        // A new size used to keep about 100 kB of heap and 1 MB of resident memory a cycle.
        EXPECT_LT(heapGrown, 2048L * CYCLES);
        if (CHECK_RESIDENT) {
            EXPECT_LT(residentGrown, 8192L * CYCLES);
        }
    }
}

}  // namespace
