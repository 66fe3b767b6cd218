// The heap memory a test process holds now, for tests that show memory flat over repeated
// work: the allocator's bytes in use (glibc's mallinfo2: heap chunks and mmapped blocks),
// or the sanitizer allocator's live bytes in a sanitizer build (its quarantine of freed
// blocks is not counted, where the process's resident size would count it).
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (sanitizer/allocator_interface.h, not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

inline std::size_t heapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#endif
}
