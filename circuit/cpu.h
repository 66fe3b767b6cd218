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

// True when the processor has AVX2 and fused multiply-add.
inline bool hasAvx2Fma() noexcept {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return yes;
}

}  // namespace dk
