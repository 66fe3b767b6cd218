// Memory readings of a test process. heapBytes: the heap memory it holds now, for tests that show memory flat over
// repeated work: the allocator's bytes in use (glibc's mallinfo2: heap chunks and mmapped blocks), or the sanitizer
// allocator's live bytes in a sanitizer build (its quarantine of freed blocks is not counted, where the process's
// resident size would count it).
#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>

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

// The process's resident set in bytes (/proc/self/statm).
inline long residentBytes() {
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * 4096;
}
