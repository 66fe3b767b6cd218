// The engine's per-sample path allocates nothing: global operator new is replaced by a
// counting one, and a running engine processes signal with its crossfades moving.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "amp/amp.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* take(std::size_t n, std::size_t align = 0) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) n = 1;
    void* p = nullptr;
    if (align > alignof(std::max_align_t)) {
        if (posix_memalign(&p, align, n) != 0) p = nullptr;
    } else {
        p = std::malloc(n);
    }
    return p;
}
}  // namespace

// The replacements below take memory with malloc and give it back with free. GCC cannot
// see that pairing through the inlined operators and warns about a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (void* p = take(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = take(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = take(n, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = take(n, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#pragma GCC diagnostic pop

namespace {

TEST(EngineAlloc, ProcessAllocatesNothing) {
    struct Case {
        int os;
        bool tap;
    };
    // Whole amplifier at 1x and 2x, split at 4x; the tap path not split and split.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{4, false}, Case{2, true}, Case{4, true}}) {
        zel::Amp a;
        a.init(12000, c.os, zel::Parts{}, zel::Setting{}, nullptr);
        a.tapOn = c.tap;
        std::vector<float> buf(2400);
        // The tap switch resets the tap path from its settled copy (a recompilation);
        // let that and its fade finish first.
        a.process(buf.data(), 600);
        ASSERT_EQ(a.tapMix, c.tap ? 1.0 : 0.0);

        a.speakerOn = true;  // speaker crossfade
        a.tapSend = true;    // tap point crossfade (immediate while the tap is silent)
        for (std::size_t i = 0; i < buf.size(); ++i)
            buf[i] = float(0.8 * std::sin(0.3 * double(i)) * std::exp(-double(i % 800) / 300.0));
        allocations = 0;
        counting = true;
        a.process(buf.data(), int32_t(buf.size()));
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << c.os << "x, tap " << c.tap;
        EXPECT_GT(a.sampleCount, 0u);
    }
}

}  // namespace
