// The editor operated with the pointer, as a user does: synthetic input through the X server
// (XTEST, or events sent to the editor's window where the test needs exact timestamps),
// delivered by the host's timer, and what the host then sees: parameter values, the gesture
// and value events of the params flush, and the window's pixels.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rig.h"
#include "xvfb.h"

static ::testing::Environment* const XVFB = ::testing::AddGlobalTestEnvironment(new XvfbEnv);

namespace {

constexpr uint32_t WIDTH = 1200;
constexpr double S = WIDTH / 1390.0;  // panel scale
constexpr double U = WIDTH / 1200.0;  // strip scale
constexpr double STRIP_Y = 260 * S;   // window row where the strip starts

struct Pt {
    int x, y;
};
// Window pixel of a point in panel units and in strip units.
Pt panel(double x, double y) { return {int(std::lround(x * S)), int(std::lround(y * S))}; }
Pt strip(double x, double y) { return {int(std::lround(x * U)), int(std::lround(STRIP_Y + y * U))}; }

struct Editor : Rig {
    unsigned long win = 0;  // the editor's window
    std::unique_ptr<zh::Pointer> ptr;

    Editor() {
        open(WIDTH);
        const auto kids = zh::childWindows(hw.dpy, hw.win);
        EXPECT_EQ(kids.size(), 1u);
        if (!kids.empty()) win = kids[0];
        ptr.reset(new zh::Pointer(hw));
        EXPECT_TRUE(ptr->ok()) << ptr->error();
        host->tick();
    }
    // Lets the editor see what the server delivered.
    void ticks(int n = 2) {
        hw.sync();
        for (int i = 0; i < n; ++i) host->tick();
    }
    double value(clap_id id) const {
        double v = NAN;
        EXPECT_TRUE(inst.params()->get_value(inst.plugin, id, &v));
        return v;
    }
    // What the host receives on its next params flush.
    zh::OutputEvents flush() {
        zh::InputEvents in;
        zh::OutputEvents out;
        inst.params()->flush(inst.plugin, in.list(), out.list());
        return out;
    }
    // The fields a pointer event to the editor's window shares, with a timestamp of ours
    // (milliseconds).
    template <class E>
    void address(E& e, int type, Pt p, unsigned long time) {
        e.type = type;
        e.display = hw.dpy;
        e.window = win;
        e.root = DefaultRootWindow(hw.dpy);
        e.time = time;
        e.x = e.x_root = p.x;
        e.y = e.y_root = p.y;
        e.same_screen = True;
    }
    void send(int type, unsigned button, Pt p, unsigned long time) {
        XEvent ev{};
        address(ev.xbutton, type, p, time);
        ev.xbutton.button = button;
        XSendEvent(hw.dpy, win, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        hw.sync();
    }
    void sendMotion(Pt p, unsigned long time) {
        XEvent ev{};
        address(ev.xmotion, MotionNotify, p, time);
        ev.xmotion.state = Button1Mask;
        XSendEvent(hw.dpy, win, False, PointerMotionMask, &ev);
        hw.sync();
    }
    // Paints a magenta square into the editor's window from the host's connection: it stays
    // until the editor repaints its window.
    void mark(Pt p) {
        GC gc = XCreateGC(hw.dpy, win, 0, nullptr);
        XSetForeground(hw.dpy, gc, 0xFF00FF);
        XFillRectangle(hw.dpy, win, gc, p.x, p.y, 12, 12);
        XFreeGC(hw.dpy, gc);
        hw.sync();
    }
    // The server may still be drawing what the editor sent on its own connection.
    zh::Shot grab() {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        hw.sync();
        return zh::grab(hw);
    }
    bool marked(Pt p) { return (grab().at(p.x + 6, p.y + 6) & 0xFFFFFF) == 0xFF00FF; }
    // Ticks at the timer's pace until the plot shows its current curve (blue 77, 163, 255).
    bool waitForCurves(double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            ticks(1);
            const zh::Shot s = zh::grab(hw);
            int n = 0;
            for (int y = int(STRIP_Y + 186); y < int(STRIP_Y + 410); ++y)
                for (int x = 60; x < 1180; x += 2) {
                    const uint32_t p = s.at(x, y);
                    n += red(p) < 110 && green(p) > 140 && blue(p) > 230;
                }
            if (n > 50) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        return false;
    }
};

// Gesture (1 begin, 2 end) and value (0) events in push order, as (kind, id, value).
struct Ev {
    int kind;
    clap_id id;
    double value;
};
std::vector<Ev> sequence(const zh::OutputEvents& out) {
    std::vector<Ev> seq;
    for (uint32_t i = 0; i < out.size(); ++i) {
        const clap_event_header_t* h = out.get(i);
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            seq.push_back({0, v->param_id, v->value});
        } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
            seq.push_back({h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 2, g->param_id, 0});
        }
    }
    return seq;
}
std::string kinds(const std::vector<Ev>& seq) {
    std::string s;
    for (const Ev& e : seq) s += "VBE"[e.kind];
    return s;
}

// One user action: move the pointer, press or release the left button, click, wheel.
struct Act {
    enum Op { MOVE, PRESS, RELEASE, CLICK, WHEEL_UP, WHEEL_DOWN } op;
    Pt at{0, 0};  // MOVE and CLICK and the wheel: where
};

TEST(EditorInput, PointerCasesAsATable) {
    Editor e;
    const Pt BASS = panel(696, 146), MIDDLE = panel(818, 146), MASTER_N = panel(1062, 146);
    const Pt INPUT = strip(1010, 72), OUTPUT = strip(1120, 72);
    const Pt NOWHERE = panel(392, 40);
    struct Case {
        const char* name;
        std::pair<clap_id, double> before;
        std::vector<Act> acts;
        clap_id id;
        double want;
    };
    using A = Act;
    const Case CASES[] = {
        {"wheel up on BASS", {2, 5}, {{A::WHEEL_UP, BASS}}, 2, 5.2},
        {"two notches down on BASS", {2, 5}, {{A::WHEEL_DOWN, BASS}, {A::WHEEL_DOWN, BASS}}, 2, 4.6},
        {"wheel up at the edge of BASS's zone (44 units)", {2, 5}, {{A::WHEEL_UP, panel(740, 146)}}, 2, 5.2},
        {"wheel just outside BASS's zone (46 units)", {2, 5}, {{A::WHEEL_UP, panel(742, 146)}}, 2, 5},
        {"wheel up on MASTER NORMAL", {5, 3}, {{A::WHEEL_UP, MASTER_N}}, 5, 3.2},
        {"wheel up on INPUT: x 5000^0.02 in whole mV", {11, 100}, {{A::WHEEL_UP, INPUT}}, 11, 119},
        {"wheel down on INPUT", {11, 100}, {{A::WHEEL_DOWN, INPUT}}, 11, 84},
        {"wheel up on OUTPUT: half decibels", {13, 0}, {{A::WHEEL_UP, OUTPUT}}, 13, 1.0},
        {"drag BASS 100 units up from 2",
         {2, 2},
         {{A::MOVE, BASS}, {A::PRESS}, {A::MOVE, {BASS.x, BASS.y - 86}}, {A::RELEASE}},
         2,
         6.0},
        // (a different knob in between: two presses on one knob within 0.35 s are a double click)
        {"drag MIDDLE up past its top",
         {3, 5},
         {{A::MOVE, MIDDLE}, {A::PRESS}, {A::MOVE, {MIDDLE.x, 0}}, {A::RELEASE}},
         3,
         10},
        {"drag BASS down past its bottom",
         {2, 5},
         {{A::MOVE, BASS}, {A::PRESS}, {A::MOVE, {BASS.x, BASS.y + 300}}, {A::RELEASE}},
         2,
         0},
        {"drag OUTPUT 40 strip units up",
         {13, 0},
         {{A::MOVE, OUTPUT}, {A::PRESS}, {A::MOVE, {OUTPUT.x, OUTPUT.y - 40}}, {A::RELEASE}},
         13,
         12},
        {"TAP at 0, upper half: stays 0", {17, 0}, {{A::CLICK, strip(440, 60)}}, 17, 0},
        {"TAP at 0, lower half: steps to 1", {17, 0}, {{A::CLICK, strip(440, 110)}}, 17, 1},
        {"TAP at 2, upper half: steps to 1", {17, 2}, {{A::CLICK, strip(440, 60)}}, 17, 1},
        {"BASS CK at 1, lower half: stays 1", {18, 1}, {{A::CLICK, strip(560, 110)}}, 18, 1},
        {"BASS CK at 1, upper half: 0", {18, 1}, {{A::CLICK, strip(560, 60)}}, 18, 0},
        {"RENDER wheel down from 1", {15, 1}, {{A::WHEEL_DOWN, strip(200, 100)}}, 15, 2},
        {"wheel in the gap between strip switches", {15, 1}, {{A::WHEEL_DOWN, strip(140, 100)}}, 15, 1},
        {"SPEAKER off, click in the upper part: On", {16, 0}, {{A::CLICK, strip(320, 60)}}, 16, 1},
        {"SPEAKER off, click in the lower part: On", {16, 0}, {{A::CLICK, strip(320, 110)}}, 16, 1},
        {"SPEAKER on, click: Off", {16, 1}, {{A::CLICK, strip(320, 60)}}, 16, 0},
        {"SPEAKER off, wheel up: On", {16, 0}, {{A::WHEEL_UP, strip(320, 100)}}, 16, 1},
        {"SPEAKER on, wheel up: stays On", {16, 1}, {{A::WHEEL_UP, strip(320, 100)}}, 16, 1},
        {"SPEAKER on, wheel down: Off", {16, 1}, {{A::WHEEL_DOWN, strip(320, 100)}}, 16, 0},
        {"BRIGHT switch click", {10, 0}, {{A::CLICK, panel(170, 120)}}, 10, 1},
        {"CHANNEL switch click", {8, 1}, {{A::CLICK, panel(340, 190)}}, 8, 0},
        {"reference line with the fixed reference: auto", {14, 1}, {{A::CLICK, strip(1010, 145)}}, 14, 0},
        {"left click on empty space", {2, 5}, {{A::CLICK, NOWHERE}}, 2, 5},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        e.set({c.before});
        e.ptr->move(NOWHERE.x, NOWHERE.y);
        e.ticks();
        e.flush();
        for (const Act& a : c.acts) {
            switch (a.op) {
                case A::MOVE: e.ptr->move(a.at.x, a.at.y); break;
                case A::PRESS: e.ptr->press(1); break;
                case A::RELEASE: e.ptr->release(1); break;
                case A::CLICK:
                    e.ptr->move(a.at.x, a.at.y);
                    e.ptr->click(1);
                    break;
                case A::WHEEL_UP:
                    e.ptr->move(a.at.x, a.at.y);
                    e.ptr->click(4);
                    break;
                case A::WHEEL_DOWN:
                    e.ptr->move(a.at.x, a.at.y);
                    e.ptr->click(5);
                    break;
            }
            e.ticks(1);
        }
        e.ticks();
        EXPECT_NEAR(e.value(c.id), c.want, 1e-9);
        // Whatever happened, no gesture stays open.
        const auto seq = sequence(e.flush());
        int open = 0;
        for (const Ev& ev : seq) open += ev.kind == 1 ? 1 : ev.kind == 2 ? -1 : 0;
        EXPECT_EQ(open, 0) << kinds(seq);
    }
}

// A drag as the host sees it: a gesture begin when the knob is taken, values that follow the
// pointer (and that the host's own reading follows), the end when it is let go.
TEST(EditorInput, DragReachesTheHostAsBeginValuesEnd) {
    Editor e;
    e.set({{3, 2}});  // MIDDLE
    const Pt m = panel(818, 146);
    e.ptr->move(m.x, m.y);
    e.ticks();
    e.flush();
    e.ptr->press(1);
    e.ticks();
    auto seq = sequence(e.flush());
    ASSERT_EQ(kinds(seq), "B");
    EXPECT_EQ(seq[0].id, 3u);
    double last = 2;
    for (int step = 1; step <= 4; ++step) {
        e.ptr->move(m.x, m.y - 20 * step);
        e.ticks();
        seq = sequence(e.flush());
        ASSERT_EQ(kinds(seq), "V") << "step " << step;
        EXPECT_EQ(seq[0].id, 3u);
        EXPECT_GT(seq[0].value, last);
        EXPECT_DOUBLE_EQ(e.value(3), seq[0].value) << "the host's reading follows the drag";
        EXPECT_NEAR(seq[0].value, std::round(10 * (2 + 20 * step * 0.04 * 1390 / WIDTH)) / 10, 1e-9);
        last = seq[0].value;
    }
    e.ptr->release(1);
    e.ticks();
    seq = sequence(e.flush());
    ASSERT_EQ(kinds(seq), "E");
    EXPECT_EQ(seq[0].id, 3u);
    EXPECT_DOUBLE_EQ(e.value(3), last);
}

// Double clicks with exact timestamps: 0.3 s apart reset the knob to its default; 0.4 s apart
// they are two drags. After a drag a quick second click still resets and leaves no gesture.
TEST(EditorInput, DoubleClickResetsWithinAThirdOfASecond) {
    Editor e;
    const Pt BASS = panel(696, 146);
    struct Case {
        const char* name;
        Pt at;
        clap_id id;
        double from, want;
        unsigned long gapMs;
        bool dragFirst;
        const char* events;
    };
    const Case CASES[] = {
        {"BASS 0.3 s", BASS, 2, 8, 5, 300, false, "BEBVE"},
        {"BASS 0.4 s: two drags", BASS, 2, 8, 8, 400, false, "BEBE"},
        {"MASTER OVERDRIVE 0.3 s", panel(1184, 146), 6, 9, 3, 300, false, "BEBVE"},
        {"MASTER NORMAL 0.3 s", panel(1062, 146), 5, 9, 3, 300, false, "BEBVE"},
        {"PRESENCE 0.3 s", panel(1306, 146), 7, 1, 5, 300, false, "BEBVE"},
        {"INPUT 0.3 s: 100 mV", strip(1010, 72), 11, 2000, 100, 300, false, "BEBVE"},
        {"OUTPUT 0.3 s: 0 dB", strip(1120, 72), 13, -20, 0, 300, false, "BEBVE"},
        {"BASS after a drag", BASS, 2, 8, 5, 300, true, "BVEBVE"},
    };
    unsigned long t = 100000;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        e.set({{c.id, c.from}});
        e.ticks();
        e.flush();
        t += 10000;
        e.send(ButtonPress, 1, c.at, t);
        if (c.dragFirst) e.sendMotion({c.at.x, c.at.y + 30}, t + 50);
        e.send(ButtonRelease, 1, c.at, t + 100);
        e.send(ButtonPress, 1, c.at, t + c.gapMs);
        e.send(ButtonRelease, 1, c.at, t + c.gapMs + 50);
        e.ticks();
        EXPECT_NEAR(e.value(c.id), c.want, 1e-9);
        const auto seq = sequence(e.flush());
        EXPECT_EQ(kinds(seq), c.events);
        for (const Ev& ev : seq) EXPECT_EQ(ev.id, c.id);
        if (kinds(seq) == c.events && c.want != c.from) {
            EXPECT_DOUBLE_EQ(seq[seq.size() - 2].value, c.want);
        }
    }
    // A release with no knob held sends nothing and changes nothing.
    e.set({{2, 4}});
    e.ticks();
    e.flush();
    e.send(ButtonRelease, 1, BASS, t + 100000);
    e.ticks();
    EXPECT_EQ(kinds(sequence(e.flush())), "");
    EXPECT_DOUBLE_EQ(e.value(2), 4);
}

// The input-reference line: with the fixed reference a click selects the automatic one and
// keeps the learned peak; with the automatic one a click forgets the peak (state key 999).
TEST(EditorInput, ReferenceLineSwitchesToAutoThenResetsThePeak) {
    Editor e;
    e.play(0.2);
    auto peak = [&] {
        zh::MemOStream os;
        EXPECT_TRUE(e.inst.state()->save(e.inst.plugin, os.stream()));
        const std::string text = os.text();
        const size_t at = text.find("\n999=");
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? NAN : std::atof(text.c_str() + at + 5);
    };
    const double learned = peak();
    ASSERT_GT(learned, 0.05);
    e.set({{14, 1}});
    const Pt line = strip(1010, 145);
    e.ptr->move(line.x, line.y);
    e.ptr->click(1);
    e.ticks();
    EXPECT_EQ(e.value(14), 0) << "the click did not select the automatic reference";
    EXPECT_DOUBLE_EQ(peak(), learned);
    e.ptr->click(1);
    e.ticks();
    EXPECT_EQ(e.value(14), 0);
    EXPECT_EQ(peak(), 0) << "the second click did not reset the peak";
}

// Repaints are decided by what the frame shows: a mark painted into the window survives
// ticks that change nothing and a left click on empty space, and is painted over by a wheel
// notch there, by a hover on the jack (which draws no ring) and by a host's parameter change.
// The curves appear once the plot job is done, even while nothing else changes.
TEST(EditorInput, RepaintsOnlyWhenTheFrameChanges) {
    Editor e;
    ASSERT_TRUE(e.waitForCurves()) << "the response curves never appeared";
    const Pt NOWHERE = panel(392, 40), JACK = panel(78, 150);
    const Pt MARK = strip(620, 360);
    e.ptr->move(NOWHERE.x, NOWHERE.y);
    e.ticks(3);
    const zh::Shot clean = e.grab();

    e.mark(MARK);
    e.ticks(3);
    EXPECT_TRUE(e.marked(MARK)) << "repainted with nothing changed";
    e.ptr->click(1);
    e.ticks();
    EXPECT_TRUE(e.marked(MARK)) << "a left click on empty space repainted";
    e.ptr->click(4);
    e.ticks();
    EXPECT_FALSE(e.marked(MARK)) << "a wheel notch on empty space did not repaint";

    e.mark(MARK);
    e.ptr->move(JACK.x, JACK.y);
    e.ticks();
    EXPECT_FALSE(e.marked(MARK)) << "hovering the jack did not repaint";
    const zh::Shot jack = e.grab();
    ASSERT_EQ(jack.px.size(), clean.px.size());
    int differ = 0;
    for (size_t i = 0; i < jack.px.size(); ++i) differ += (jack.px[i] & 0xFFFFFF) != (clean.px[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "the jack got a highlight";

    // Hovering a knob draws its ring (255, 211, 77) at 1.08 radii.
    const Pt ring = panel(696 + 1.08 * 34, 146);
    e.ptr->move(panel(696, 146).x, panel(696, 146).y);
    e.ticks();
    uint32_t p = e.grab().at(ring.x, ring.y);
    EXPECT_TRUE(red(p) > 200 && green(p) > 160 && blue(p) < 140) << std::hex << p;
    e.ptr->move(NOWHERE.x, NOWHERE.y);
    e.ticks();
    p = e.grab().at(ring.x, ring.y);
    EXPECT_FALSE(red(p) > 200 && green(p) > 160 && blue(p) < 140) << std::hex << p;
    // Leaving the window from a hovered knob drops the ring.
    e.ptr->move(panel(696, 146).x, panel(696, 146).y);
    e.ticks();
    ASSERT_TRUE(red(e.grab().at(ring.x, ring.y)) > 200);
    e.ptr->move(int(WIDTH) + 100, 800);
    e.ticks();
    p = e.grab().at(ring.x, ring.y);
    EXPECT_FALSE(red(p) > 200 && green(p) > 160 && blue(p) < 140) << "the ring stayed after leaving: " << std::hex << p;

    // A host's change shows on the next tick.
    e.mark(MARK);
    e.ticks();
    ASSERT_TRUE(e.marked(MARK));
    e.set({{13, 6}});
    e.host->tick();
    EXPECT_FALSE(e.marked(MARK)) << "a host parameter change did not repaint within one tick";
}

}  // namespace
