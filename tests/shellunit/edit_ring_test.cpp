// The editor's event ring on its own: order, what a full ring keeps (the latest value of every
// parameter, the end of every gesture whose begin went in), a consumer that refuses events, and a
// producer and a consumer on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/edit_ring.h"

namespace {

constexpr int NPAR = 4;
using SmallRing = EditRing<NPAR, 8>;

// Events as text: "B2" begin, "V2=6" value, "E2" end.
std::string text(const EditEvent& e) {
    char s[32];
    if (e.kind == EditKind::Value)
        std::snprintf(s, sizeof s, "V%d=%g", e.par, e.value);
    else
        std::snprintf(s, sizeof s, "%c%d", e.kind == EditKind::GestureBegin ? 'B' : 'E', e.par);
    return s;
}

void join(std::string& out, const std::string& s) {
    if (s.empty()) return;
    if (!out.empty()) out += ' ';
    out += s;
}

template <class Ring>
std::string drainAll(Ring& r) {
    std::string out;
    r.drain([&](const EditEvent& e) {
        join(out, text(e));
        return true;
    });
    return out;
}

// Runs the producer's operations "b2", "v2=6", "e2" and "D" (a drain, whose events are kept).
std::string play(SmallRing& r, const std::string& ops) {
    std::istringstream in(ops);
    std::string op, out;
    while (in >> op) {
        const int p = op[1] - '0';
        if (op[0] == 'b') r.begin(p);
        if (op[0] == 'e') r.end(p);
        if (op[0] == 'v') r.value(p, std::stod(op.substr(3)));
        if (op[0] == 'D') join(out, drainAll(r));
    }
    join(out, drainAll(r));
    return out;
}

// A ring of 8 events throughout.
TEST(EditRing, OrderAndOverflowAsATable) {
    struct Case {
        const char* name;
        const char* ops;
        const char* sent;
    };
    const Case CASES[] = {
        {"in order", "b2 v2=1 v2=2 e2 v3=5", "B2 V2=1 V2=2 E2 V3=5"},
        {"a second begin and a second end are ignored", "b1 b1 v1=3 e1 e1", "B1 V1=3 E1"},
        {"an end without a begin sends nothing", "e0 v0=1", "V0=1"},
        {"values past the capacity: the latest after the ring", "v0=1 v0=2 v0=3 v0=4 v0=5 v0=6 v0=7 v0=8 v0=9 v0=10",
         "V0=1 V0=2 V0=3 V0=4 V0=5 V0=6 V0=7 V0=8 V0=10"},
        {"each parameter keeps its own latest", "v0=1 v0=2 v0=3 v0=4 v0=5 v0=6 v0=7 v0=8 v1=1 v2=7 v1=2 v0=9",
         "V0=1 V0=2 V0=3 V0=4 V0=5 V0=6 V0=7 V0=8 V0=9 V1=2 V2=7"},
        {"a gesture's room for its end: the latest value goes before it",
         "b2 v2=1 v2=2 v2=3 v2=4 v2=5 v2=6 v2=7 v2=8 v2=9 e2", "B2 V2=1 V2=2 V2=3 V2=4 V2=5 V2=6 V2=9 E2"},
        {"a begin without room for its end is dropped with its end", "v3=1 v3=2 v3=3 v3=4 v3=5 v3=6 v3=7 b2 v2=4 e2",
         "V3=1 V3=2 V3=3 V3=4 V3=5 V3=6 V3=7 V2=4"},
        {"a value made after an end is not sent before that end", "b1 v1=1 e1 b1 v1=2 e1 v0=1 v0=2 v1=3",
         "B1 V1=1 E1 B1 V1=2 E1 V0=1 V0=2 V1=3"},
        {"a slot filled inside a gesture is sent inside it", "b0 v0=1 v0=2 v0=3 v0=4 v0=5 v0=6 v0=7 D v0=8 e0",
         "B0 V0=1 V0=2 V0=3 V0=4 V0=5 V0=6 V0=7 V0=8 E0"},
        {"the ring wraps around", "v0=1 v0=2 v0=3 v0=4 v0=5 D b1 v1=1 v1=2 e1 b2 v2=3 e2 D v3=1",
         "V0=1 V0=2 V0=3 V0=4 V0=5 B1 V1=1 V1=2 E1 B2 V2=3 E2 V3=1"},
    };
    for (const Case& c : CASES) {
        SmallRing r;
        EXPECT_EQ(play(r, c.ops), c.sent) << c.name;
        EXPECT_TRUE(r.empty()) << c.name;
    }
}

// An event the consumer refuses is offered again first at the next drain; a refused slot keeps
// its value.
TEST(EditRing, RefusedEventsWaitForTheNextDrain) {
    SmallRing r;
    for (int k = 1; k <= 9; ++k) r.value(1, k);  // 8 in the ring, 9 in the slot
    r.begin(2);                                  // no room: dropped with its end
    r.end(2);
    std::string got;
    int budget = 3;
    auto take = [&](const EditEvent& e) {
        if (budget == 0) return false;
        --budget;
        got += text(e) + " ";
        return true;
    };
    EXPECT_FALSE(r.drain(take));
    EXPECT_EQ(got, "V1=1 V1=2 V1=3 ");
    budget = 5;
    EXPECT_FALSE(r.drain(take));  // the ring's last event taken, the slot refused
    EXPECT_EQ(got, "V1=1 V1=2 V1=3 V1=4 V1=5 V1=6 V1=7 V1=8 ");
    r.value(1, 10);  // the slot is still full: 10 replaces 9 although the ring has room
    budget = 1;
    EXPECT_TRUE(r.drain(take));
    EXPECT_EQ(got, "V1=1 V1=2 V1=3 V1=4 V1=5 V1=6 V1=7 V1=8 V1=10 ");
    EXPECT_TRUE(r.empty());

    r.begin(0);
    r.value(0, 4);
    r.end(0);
    r.clear();  // a flush without an output list
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(drainAll(r), "");
}

// What the host must be able to rely on, checked on everything it received: gestures do not
// nest on one parameter and every begin has its end; each parameter's values come in the order
// they were made (the producer makes them increasing) and the last one is the latest made.
struct HostView {
    bool open[NPAR] = {};
    double last[NPAR];
    int begins = 0, values = 0;
    std::string fault;
    HostView() {
        for (double& v : last) v = -1;
    }
    bool take(const EditEvent& e) {
        const int p = e.par;
        if (e.kind == EditKind::GestureBegin) {
            if (open[p] && fault.empty()) fault = "two begins on " + std::to_string(p);
            open[p] = true;
            ++begins;
        } else if (e.kind == EditKind::GestureEnd) {
            if (!open[p] && fault.empty()) fault = "an end without a begin on " + std::to_string(p);
            open[p] = false;
        } else {
            if (e.value < last[p] && fault.empty()) fault = "value " + std::to_string(e.value) + " after a later one";
            last[p] = e.value;
            ++values;
        }
        return true;
    }
};

// The editor's producer: drags (begin, values, end) and single edits wrapped in a gesture of
// their own, on random parameters, with values increasing per parameter.
struct Producer {
    std::mt19937 rng{7};
    double next[NPAR] = {};
    int gesture = -1;
    template <class Ring>
    void step(Ring& r) {
        const int p = int(rng() % NPAR);
        switch (rng() % 4) {
            case 0:
                if (gesture >= 0) r.end(gesture);
                gesture = p;
                r.begin(p);
                break;
            case 1:
                if (gesture >= 0) r.end(gesture);
                gesture = -1;
                break;
            default:
                if (p == gesture) {
                    r.value(p, ++next[p]);
                } else {
                    r.begin(p);
                    r.value(p, ++next[p]);
                    r.end(p);
                }
        }
    }
    template <class Ring>
    void finish(Ring& r) {
        if (gesture >= 0) r.end(gesture);
        gesture = -1;
    }
};

void checkFinal(const HostView& h, const Producer& prod) {
    EXPECT_EQ(h.fault, "");
    for (int p = 0; p < NPAR; ++p) {
        EXPECT_FALSE(h.open[p]) << "gesture left open on " << p;
        if (prod.next[p] > 0) {
            EXPECT_EQ(h.last[p], prod.next[p]) << "parameter " << p;
        }
    }
}

// One thread, the consumer draining rarely and sometimes refusing: the ring overflows often.
TEST(EditRing, OverflowKeepsLatestValuesAndEveryEnd) {
    SmallRing r;
    Producer prod;
    HostView h;
    std::mt19937 rng(11);
    for (int k = 0; k < 20000; ++k) {
        prod.step(r);
        if (rng() % 16 == 0) {
            int budget = int(rng() % 12);
            r.drain([&](const EditEvent& e) { return budget-- > 0 && h.take(e); });
        }
    }
    prod.finish(r);
    r.drain([&](const EditEvent& e) { return h.take(e); });
    EXPECT_TRUE(r.empty());
    checkFinal(h, prod);
    EXPECT_GT(h.begins, 100);
    EXPECT_GT(h.values, 100);
}

// The producer and the consumer on two threads, as the editor and the audio thread; in the
// second case the consumer refuses one event in eight, as a host whose output list is full.
// The slot taken while the editor stores values of the same parameter is where order broke.
TEST(EditRing, TwoThreads) {
    for (const int refuseOneIn : {0, 8}) {
        EditRing<NPAR, 16> r;
        Producer prod;
        HostView h;
        std::atomic<bool> done{false};
        std::thread audio([&] {
            std::mt19937 rng(5);
            auto take = [&](const EditEvent& e) { return (refuseOneIn == 0 || rng() % refuseOneIn != 0) && h.take(e); };
            while (!done.load()) r.drain(take);
            while (!r.drain([&](const EditEvent& e) { return h.take(e); })) {
            }
        });
        for (int k = 0; k < 200000; ++k) prod.step(r);
        prod.finish(r);
        done.store(true);
        audio.join();
        EXPECT_TRUE(r.empty()) << "refusing one in " << refuseOneIn;
        checkFinal(h, prod);
    }
}

}  // namespace
