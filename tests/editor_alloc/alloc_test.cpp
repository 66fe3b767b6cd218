// Real-time safety while the user edits in the editor: the module is loaded through clap_entry,
// its editor is open on the private X server, and the user drags knobs and double-clicks them
// with the pointer (XTEST) while a thread of ours processes blocks as the host's audio thread.
// That thread must take and give back no memory and take no lock. The replaced operator new and
// delete count allocations and frees (tests/alloc_counter.h); pthread_mutex_lock, which
// std::mutex and std::recursive_mutex go through, is interposed here and counts the locks taken.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "alloc_counter.h"
#include "editor/rig.h"
#include "tools/host/pointer.h"
#include "xvfb.h"

static ::testing::Environment* const XVFB = ::testing::AddGlobalTestEnvironment(new XvfbEnv);

namespace {
std::atomic<long> locks{0};
}

// ThreadSanitizer follows locks through its own pthread_mutex_lock, which this one would hide:
// under it the locks are not counted.
#if !defined(__SANITIZE_THREAD__)
constexpr bool LOCKS_COUNTED = true;
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (countHere) locks.fetch_add(1, std::memory_order_relaxed);
    return real(m);
}
#else
constexpr bool LOCKS_COUNTED = false;
#endif

namespace {

// The host's output event list for the audio thread: fixed storage, so that the host itself
// allocates nothing while counted. Keeps what the editor's events tell a host.
struct HostEvents {
    static constexpr int CAP = 4096;
    struct Ev {
        int kind;  // 0 value, 1 begin, 2 end
        clap_id id;
        double value;
    };
    Ev evs[CAP];
    int n = 0;
    clap_output_events_t clap{this, push};

    static bool push(const clap_output_events_t* l, const clap_event_header_t* h) {
        auto* self = static_cast<HostEvents*>(l->ctx);
        if (self->n == CAP || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
        Ev& e = self->evs[self->n];
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            e = {0, v->param_id, v->value};
        } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
            e = {h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 2, g->param_id, 0};
        } else {
            return false;
        }
        ++self->n;
        return true;
    }
};

constexpr uint32_t WIDTH = 1200;
constexpr uint32_t BLOCK = 256;
constexpr double S = WIDTH / 1390.0;  // panel scale

struct Pt {
    int x, y;
};
Pt panel(double x, double y) { return {int(std::lround(x * S)), int(std::lround(y * S))}; }

TEST(EditorAlloc, DragsAndDoubleClicksWhilePlayingTakeNoMemoryAndNoLockOnTheAudioThread) {
    Rig r;
    r.open(WIDTH);
    zh::Pointer ptr(r.hw);
    ASSERT_TRUE(ptr.ok()) << ptr.error();
    ASSERT_TRUE(r.inst.activate(48000, 1, BLOCK));

    // The audio thread: blocks of a plucked note, paced a little faster than real time.
    HostEvents got;
    std::atomic<bool> stop{false};
    long blocks = 0, allocs = 0, freed = 0, locked = 0;
    std::thread audio([&] {
        zh::AudioScope scope;
        zh::Buffers buf(2, 2, BLOCK);
        zh::InputEvents in;
        const clap_input_events_t* inList = in.list();
        ASSERT_TRUE(r.inst.startProcessing());
        for (uint64_t pos = 0; !stop.load(); pos += BLOCK, ++blocks) {
            for (uint32_t i = 0; i < BLOCK; ++i) {
                const double t = double(pos + i) / 48000;
                const float x = float(0.3 * std::sin(2 * M_PI * 196 * t) * std::exp(-6 * std::fmod(t, 0.5)));
                buf.in32(0)[i] = buf.in32(1)[i] = x;
            }
            const clap_process_t& p = buf.process(BLOCK, inList, &got.clap);
            allocations = 0;
            ::frees = 0;
            locks = 0;
            countHere = true;
            r.inst.process(p);
            countHere = false;
            allocs += allocations.load();
            freed += ::frees.load();
            locked += locks.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        r.inst.stopProcessing();
    });

    // The main thread: the user. The host's timer delivers the pointer's input to the editor.
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            r.hw.sync();
            r.host->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const Pt KNOBS[] = {panel(696, 146), panel(818, 146), panel(1062, 146), panel(1184, 146), panel(1306, 146)};
    const clap_id IDS[] = {2, 3, 5, 6, 7};
    const Pt AWAY = panel(100, 700);
    for (int round = 0; round < 3; ++round) {
        for (const Pt& k : KNOBS) {
            // A drag up and down in small steps.
            ptr.move(k.x, k.y);
            ticks(1);
            ptr.press(1);
            for (int step = 0; step < 24; ++step) {
                ptr.move(k.x, k.y - int(std::lround(40 * std::sin(0.3 * step))));
                ticks(1);
            }
            ptr.release(1);
            ticks(1);
            ptr.move(AWAY.x, AWAY.y);
            ticks(1);
        }
        for (const Pt& k : KNOBS) {
            // A double click: back to the default.
            ptr.move(k.x, k.y);
            ticks(1);
            ptr.click(1);
            ptr.click(1);
            ticks(2);
            ptr.move(AWAY.x, AWAY.y);
            ticks(1);
        }
    }
    ticks(5);
    stop.store(true);
    audio.join();
    r.host->pump();

    std::printf(
        "editor edits while playing: %ld blocks, %d events to the host; audio thread: "
        "allocs %ld frees %ld locks %ld\n",
        blocks, got.n, allocs, freed, locked);
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(freed, 0);
    if (LOCKS_COUNTED) {
        EXPECT_EQ(locked, 0);
    }

    // The edits did reach the host through process: gestures closed, the host's last value of
    // each knob its value now (the double click's default).
    int begins = 0, ends = 0, values = 0;
    double last[32];
    for (double& v : last) v = NAN;
    for (int i = 0; i < got.n; ++i) {
        const HostEvents::Ev& e = got.evs[i];
        begins += e.kind == 1;
        ends += e.kind == 2;
        values += e.kind == 0;
        if (e.kind == 0 && e.id < 32) last[e.id] = e.value;
    }
    EXPECT_GE(begins, 30);
    EXPECT_EQ(begins, ends);
    EXPECT_GE(values, 60);
    for (clap_id id : IDS) {
        double now = NAN;
        ASSERT_TRUE(r.inst.params()->get_value(r.inst.plugin, id, &now));
        EXPECT_EQ(last[id], now) << "parameter " << id;
    }
    EXPECT_TRUE(r.host->violations().empty());
}

}  // namespace
