// Working storage kept between calls only so that its capacity is reused. A copy starts
// empty and an assignment leaves the target as it is: value types holding one still copy
// only their meaningful state, and a copy made on the audio thread allocates nothing
// for it.
#pragma once

namespace dk {

template <class T>
struct Scratch {
    T v{};

    Scratch() = default;
    Scratch(const Scratch&) noexcept {}
    Scratch(Scratch&&) noexcept = default;
    Scratch& operator=(const Scratch&) noexcept { return *this; }
    Scratch& operator=(Scratch&&) noexcept { return *this; }
    ~Scratch() = default;
};

}  // namespace dk
