// Counts global allocations and frees for the test binary that includes it (once): every
// form of operator new and delete is replaced. While `counting` is set, each allocation on
// any thread adds one to `allocations` and each free of a block one to `frees`; a thread
// that sets its own `countHere` is counted alone, whatever other threads do meanwhile.
// A test that loads the plug-in module with dlopen counts the module's allocations too:
// the module's operator new and delete resolve to these.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> frees{0};
thread_local bool countHere = false;
// Blocks of exactly this many bytes given back through a sized delete while counted (for
// telling one type's objects apart, e.g. sizeof(zel::Amp)); 0 watches nothing.
std::atomic<std::size_t> watchSize{0};
std::atomic<long> watchedFrees{0};

inline bool counted() { return countHere || counting.load(std::memory_order_relaxed); }

__attribute__((noinline)) void* take(std::size_t n, std::size_t align = 0) {
    if (counted()) allocations.fetch_add(1, std::memory_order_relaxed);
    if (n == 0) n = 1;
    void* p = nullptr;
    if (align > alignof(std::max_align_t)) {
        if (posix_memalign(&p, align, n) != 0) p = nullptr;
    } else {
        p = std::malloc(n);
    }
    return p;
}

void give(void* p) {
    if (p && counted()) frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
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
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t n) noexcept {
    if (p && n != 0 && n == watchSize.load(std::memory_order_relaxed) && counted())
        watchedFrees.fetch_add(1, std::memory_order_relaxed);
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give(p); }

#pragma GCC diagnostic pop
