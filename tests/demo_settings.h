// The three settings of `make demo` (tools/demo.sh), for tests that play the demo phrase.
#pragma once

#include "amp/circuit_parts.h"

namespace demos {

inline constexpr int N_SETTINGS = 3;
inline constexpr const char* NAMES[N_SETTINGS] = {"clean", "crunch", "highgain"};

// Setting k of NAMES: the normal channel clean (gain 4, master 7) or crunch (gain 7,
// master 4), the overdrive channel at full gain (master 6); other knobs at their defaults.
inline zel::Setting setting(int k) {
    zel::Setting s;
    if (k == 0) {  // clean
        s.switches.overdrive = false;
        s.switches.crunch = false;
        s[zel::K_PREAMP_NORMAL] = 0.4;
        s[zel::K_MASTER_NORMAL] = 0.7;
    } else if (k == 1) {  // crunch
        s.switches.overdrive = false;
        s.switches.crunch = true;
        s[zel::K_PREAMP_NORMAL] = 0.7;
        s[zel::K_MASTER_NORMAL] = 0.4;
    } else {  // high gain
        s.switches.overdrive = true;
        s[zel::K_PREAMP_OVERDRIVE] = 1.0;
        s[zel::K_MASTER_OVERDRIVE] = 0.6;
    }
    return s;
}

}  // namespace demos
