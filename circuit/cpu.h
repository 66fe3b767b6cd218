// Processor features, looked up once, that choose between kernel variants.
#pragma once

namespace dk {

// True when the processor has AVX2.
inline bool hasAvx2() noexcept {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

}  // namespace dk
