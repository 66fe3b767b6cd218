// Counts global allocations and frees for the test binary that includes it (once). While
// `counting` is set, each allocation on any thread adds one to `allocations` and each free of a
// block one to `frees`; a thread that sets its own `countHere` is counted alone, whatever other
// threads do meanwhile; `countIf`, when set, counts every thread for which it answers true.
// A test that loads the plug-in module with dlopen counts the module's allocations too.
//
// By default every form of operator new and delete is replaced. A binary that defines
// ZEL_COUNT_C_ALLOCATOR before including this interposes the C allocator instead (malloc,
// calloc, realloc, the aligned forms and free, forwarding to glibc's own), which also sees
// every operator new and delete and what C libraries allocate. The sanitizers own malloc, so
// under them the operators are replaced in either case.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> frees{0};
thread_local bool countHere = false;
std::atomic<bool (*)()> countIf{nullptr};
// Blocks of exactly this many bytes given back through a sized delete while counted (for
// telling one type's objects apart, e.g. sizeof(zel::Amp)); 0 watches nothing.
std::atomic<std::size_t> watchSize{0};
std::atomic<long> watchedFrees{0};

inline bool counted() {
    if (countHere || counting.load(std::memory_order_relaxed)) return true;
    bool (*pred)() = countIf.load(std::memory_order_relaxed);
    return pred && pred();
}

}  // namespace

#if defined(ZEL_COUNT_C_ALLOCATOR) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <cerrno>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);

inline void noteAlloc() {
    if (counted()) allocations.fetch_add(1, std::memory_order_relaxed);
}
void* malloc(size_t n) noexcept {
    noteAlloc();
    return __libc_malloc(n);
}
void free(void* p) noexcept {
    if (p && counted()) frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
void* calloc(size_t k, size_t n) noexcept {
    noteAlloc();
    return __libc_calloc(k, n);
}
void* realloc(void* p, size_t n) noexcept {
    noteAlloc();
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) noexcept {
    noteAlloc();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) noexcept {
    noteAlloc();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) noexcept {
    noteAlloc();
    if (a < sizeof(void*) || (a & (a - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(a, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) noexcept {
    noteAlloc();
    return __libc_valloc(n);
}
void* pvalloc(size_t n) noexcept {
    noteAlloc();
    return __libc_pvalloc(n);
}
}

#else

namespace {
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

#endif
