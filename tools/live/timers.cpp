// Timer ticks at the periods the plug-in registered.
#include "tools/live/timers.h"

#include <algorithm>

namespace zl {

// Brings the schedule in step with the host's timers, serves the ids that are due, then works out
// how long the caller may sleep. Everything is judged against the one `now` taken at the top,
// while the wait uses a fresh reading, because the callbacks take time.
int tmServe(Timers& t, zh::Host& host, const zh::Instance& inst, int capMs) {
    const Timers::Clock::time_point now = Timers::Clock::now();
    // Forget unregistered timers, schedule new ones one period from now.
    std::erase_if(t.due, [&](const Timers::Due& d) { return !host.timerRegistered(d.id); });
    for (const zh::Timer& h : host.timers)
        if (std::none_of(t.due.begin(), t.due.end(), [&](const Timers::Due& d) { return d.id == h.id; }))
            t.due.push_back({h.id, now + std::chrono::milliseconds(std::max<uint32_t>(h.periodMs, 1))});

    const clap_plugin_timer_support_t* ts = inst.timer();
    // on_timer may register or unregister timers: work on the ids due now.
    std::vector<clap_id> fire;
    for (const Timers::Due& d : t.due)
        if (d.at <= now) fire.push_back(d.id);
    for (clap_id id : fire) {
        auto h = std::find_if(host.timers.begin(), host.timers.end(), [&](const zh::Timer& x) { return x.id == id; });
        auto d = std::find_if(t.due.begin(), t.due.end(), [&](const Timers::Due& x) { return x.id == id; });
        // An earlier callback in this loop may have unregistered this id, so it is looked up again
        // by id.
        if (h == host.timers.end() || d == t.due.end()) continue;
        const auto period = std::chrono::milliseconds(std::max<uint32_t>(h->periodMs, 1));
        d->at += period;
        // The next tick is set before the callback. With a 20 ms period due at 100, serving at 107
        // gives 120 and keeps the rhythm; serving at 145 gives 165, dropping the missed ticks.
        if (d->at <= now) d->at = now + period;
        if (ts && ts->on_timer) {
            ts->on_timer(inst.plugin, id);
            ++host.timerTicks;
        }
    }
    int wait = capMs;
    const Timers::Clock::time_point after = Timers::Clock::now();
    for (const Timers::Due& d : t.due) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.at - after).count();
        // The cast truncates, so 4.9 ms left counts as 4; an overdue timer counts as 0.
        wait = std::min<int>(wait, int(std::max<long long>(ms, 0)));
    }
    return wait;
}

}  // namespace zl
