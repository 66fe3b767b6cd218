// The plug-in's timer-support timers, ticked at their periods on the main thread.
#pragma once

#include <chrono>
#include <vector>

#include "tools/host/zelhost.h"

namespace zl {

struct Timers {
    using Clock = std::chrono::steady_clock;
    struct Due {
        clap_id id;
        Clock::time_point at;
    };
    std::vector<Due> due;  // one entry per timer registered in the host
};

// [main-thread] Calls on_timer for every timer registered in `host` whose period has passed
// (a timer that fell behind skips the missed ticks). Returns the milliseconds until the next
// tick is due, at most `capMs`.
int tmServe(Timers& t, zh::Host& host, const zh::Instance& inst, int capMs);

}  // namespace zl
