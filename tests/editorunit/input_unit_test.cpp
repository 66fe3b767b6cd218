// The editor's input operations on a bare editor object, without X: knob steps, switch
// steps, the hit zones at their edges, and the signature's meter quantisation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/gui.h"
#include "shell/params.h"

namespace {

// Gives the editor object plain arrays in place of a plugin. Both callbacks capture this, so a
// Bare has to stay where it was built: a copied callback would still read and write the first
// object's values.
struct Bare {
    kgui::Gui g;
    double v[N_PARAMS];
    std::vector<std::pair<int, double>> edits;

    Bare() {
        for (int p = 0; p < N_PARAMS; ++p) v[p] = PD[p].def;
        g.getParam = [this](int p) { return v[p]; };
        g.setParam = [this](int p, double x) {
            // The value is logged before clamping, so the tests see exactly what the editor sent.
            // A range check on edits therefore proves that setKnob itself limits the value, not
            // this callback.
            edits.push_back({p, x});
            v[p] = clampParam(p, x);
        };
        g.w = 1200;
        g.h = 674;
    }
};

TEST(EditorOps, SetKnobStepsAndRanges) {
    struct Case {
        int k;
        double pos;
        int param;
        double want;
    };
    // Knobs 9 and 10 drive parameters 11 and 13; the other knobs here share their parameter's
    // number. INPUT is 5000^(pos/10), so 5.4069 gives 100. OUTPUT is -36 + 6 pos in half-decibel
    // steps: 6.05 gives 0.3, which rounds to 0.5. Plain knobs round to tenths, 4.26 to 4.3, and
    // positions outside 0..10 stop at the ends.
    const Case CASES[] = {
        {9, 0, 11, 1},     {9, 10, 11, 5000}, {9, -3, 11, 1}, {9, 5.406910566064481, 11, 100},
        {10, 10, 13, 24},  {10, 0, 13, -36},  {10, 6, 13, 0}, {10, 6.05, 13, 0.5},
        {3, 4.26, 3, 4.3}, {0, 12, 0, 10},    {7, -1, 7, 0},  {5, 2.95, 5, 3},
    };
    for (const Case& c : CASES) {
        Bare b;
        b.g.setKnob(c.k, c.pos);
        ASSERT_EQ(b.edits.size(), 1u) << c.k << " " << c.pos;
        EXPECT_EQ(b.edits[0].first, c.param);
        EXPECT_NEAR(b.edits[0].second, c.want, 1e-9) << c.k << " " << c.pos;
    }
    // Positions read back: INPUT logarithmic, OUTPUT linear over -36..+24 dB.
    Bare b;
    // Written straight into v, past the clamp in setParam, so that knobVal can also be given a
    // value below the range.
    b.v[11] = 100;
    EXPECT_NEAR(b.g.knobVal(9), 5.406910566064481, 1e-12);
    b.v[11] = 0.5;  // below the range: clamped to 1 mV
    EXPECT_EQ(b.g.knobVal(9), 0);
    b.v[13] = 24;
    EXPECT_DOUBLE_EQ(b.g.knobVal(10), 10);
    b.v[2] = 7.3;
    EXPECT_DOUBLE_EQ(b.g.knobVal(2), 7.3);
}

TEST(EditorOps, MoveSwitchSteps) {
    struct Case {
        int p;
        double from;
        int dir;
        double want;
    };
    // Parameter 16 runs against the direction: -1 gives 1 and +1 gives 0, whatever the start.
    // Parameter 17 follows it and stops at 0 and 2. Direction 0 flips 16 and moves 17 from 0 to 1,
    // but leaves 12 at 2.
    const Case CASES[] = {
        {16, 0, 0, 1},  {16, 1, 0, 0},  {16, 0, -1, 1}, {16, 1, -1, 1}, {16, 1, 1, 0},  {16, 0, 1, 0},
        {17, 0, -1, 0}, {17, 0, 1, 1},  {17, 1, 1, 2},  {17, 2, 1, 2},  {17, 2, -1, 1}, {17, 0, 0, 1},
        {12, 2, 0, 2},  {15, 1, -1, 0}, {18, 1, 1, 1},  {18, 1, -1, 0}, {18, 0, -1, 0}, {18, 0, 0, 1},
    };
    for (const Case& c : CASES) {
        Bare b;
        b.v[c.p] = c.from;
        b.g.moveSwitch(c.p, c.dir);
        // A lever already at its end still sends one edit, with the value unchanged.
        ASSERT_EQ(b.edits.size(), 1u);
        EXPECT_EQ(b.edits[0].second, c.want) << c.p << " from " << c.from << " dir " << c.dir;
    }
}

// Zones at width 1200 (panel scale 1200/1390, strip scale 1): their edges, in window pixels.
TEST(EditorOps, HitZonesAtTheirEdges) {
    Bare b;
    const double s = 1200.0 / 1390, top = 260 * s;
    struct Case {
        double x, y;
        int knob, panelSwitch, stripSwitch;
        bool jack, ref;
    };
    // Pairs straddle each limit. Panel offsets are scaled by s: a knob's radius of 44 is about 38
    // window pixels. The panel switch zone is a rectangle of half-size 32 by 52, since its corner
    // at (31.9, 51.9) still hits. The strip switch's left edge at 38 belongs to its zone, while
    // the reference line's edge at 1010 - 85 does not.
    const Case CASES[] = {
        {696 * s, 146 * s, 2, -1, -1, false, false},
        {(696 + 44.1) * s, 146 * s, 2, -1, -1, false, false},
        {(696 + 44.3) * s, 146 * s, -1, -1, -1, false, false},
        {452 * s, (146 - 44.1) * s, 0, -1, -1, false, false},
        {1010 + 31.9, top + 72, 9, -1, -1, false, false},
        {1120, top + 72 - 32.1, -1, -1, -1, false, false},
        {1120, top + 72 + 31.9, 10, -1, -1, false, false},
        {(170 + 31.9) * s, (146 + 51.9) * s, -1, 0, -1, false, false},
        {(170 + 32.2) * s, 146 * s, -1, -1, -1, false, false},
        {340 * s, (146 - 52.2) * s, -1, -1, -1, false, false},
        {78 * s, (150 + 35.9) * s, -1, -1, -1, true, false},
        {(78 + 36.1) * s, 150 * s, -1, -1, -1, false, false},
        {38, top + 26.1, -1, -1, 12, false, false},
        {126, top + 147.9, -1, -1, 12, false, false},
        {37.9, top + 100, -1, -1, -1, false, false},
        {300, top + 25.9, -1, -1, -1, false, false},
        {606, top + 100, -1, -1, 18, false, false},
        {140, top + 100, -1, -1, -1, false, false},
        {1010 + 84.9, top + 136.1, -1, -1, -1, false, true},
        {1010 - 85, top + 145, -1, -1, -1, false, false},
        {1010, top + 154, -1, -1, -1, false, false},
    };
    // Every point goes through all five tests, so a zone that reaches into a neighbour fails too.
    for (const Case& c : CASES) {
        EXPECT_EQ(b.g.hitKnob(c.x, c.y), c.knob) << c.x << ", " << c.y;
        EXPECT_EQ(b.g.hitPanelSwitch(c.x, c.y), c.panelSwitch) << c.x << ", " << c.y;
        EXPECT_EQ(b.g.hitStripSwitch(c.x, c.y), c.stripSwitch) << c.x << ", " << c.y;
        EXPECT_EQ(b.g.onJack(c.x, c.y), c.jack) << c.x << ", " << c.y;
        EXPECT_EQ(b.g.onRefLine(c.x, c.y), c.ref) << c.x << ", " << c.y;
    }
}

// The layout table: each control's own place (a knob's centre, a lever at its nut, the reference
// line's text) lies in its zone and in no other; ids are unique; a knob's home value survives the
// trip through its taper.
TEST(EditorOps, EveryControlAnswersAtItsOwnPlace) {
    using kgui::Kind;
    Bare b;
    const double s = 1200.0 / 1390, top = 260 * s;
    const std::initializer_list<Kind> ALL = {Kind::PANEL_KNOB,   Kind::LEVEL_KNOB, Kind::PANEL_SWITCH,
                                             Kind::STRIP_SWITCH, Kind::JACK,       Kind::REF_LINE};
    for (const kgui::Control& c : kgui::CONTROLS) {
        // Comparing addresses shows that ids are unique: with a duplicate, one of the two entries
        // would get the other's address.
        EXPECT_EQ(kgui::controlOf(c.id), &c) << c.id;
        const bool panel = c.kind == Kind::PANEL_KNOB || c.kind == Kind::PANEL_SWITCH || c.kind == Kind::JACK;
        // Moves the test point from the control's origin onto the part that is clicked; the
        // reference line is tried 3 pixels above its y.
        const double dy = c.kind == Kind::STRIP_SWITCH ? kgui::TOGGLE_NUT_Y : c.kind == Kind::REF_LINE ? -3 : 0;
        const double x = panel ? c.x * s : c.x, y = panel ? c.y * s : top + c.y + dy;
        EXPECT_EQ(b.g.hit(x, y, ALL), &c) << c.id;
        const bool knob = c.kind == Kind::PANEL_KNOB || c.kind == Kind::LEVEL_KNOB;
        EXPECT_EQ(b.g.hitKnob(x, y), knob ? c.id : -1) << c.id;
        EXPECT_EQ(b.g.hitStripSwitch(x, y), c.kind == Kind::STRIP_SWITCH ? c.param : -1) << c.id;
        // The three lookups answer in different numbers: a knob's id, a strip switch's parameter,
        // and a panel switch's index counted from ID_SWITCH.
        EXPECT_EQ(b.g.hitPanelSwitch(x, y), c.kind == Kind::PANEL_SWITCH ? c.id - kgui::ID_SWITCH : -1) << c.id;
        if (!knob) continue;
        // One Bare serves the whole loop, so earlier edits must go before the count of one means
        // anything.
        b.edits.clear();
        // setKnob rounds, so a home value has to lie on its knob's step to come back unchanged.
        b.g.setKnob(c.id, kgui::knobPos(c.taper, c.home));
        ASSERT_EQ(b.edits.size(), 1u);
        EXPECT_EQ(b.edits[0].first, c.param);
        EXPECT_NEAR(b.edits[0].second, c.home, 1e-12) << c.id;
    }
}

// Meters enter the signature at 60 steps per decade: a move within a step repaints nothing.
TEST(EditorOps, SignatureQuantisesTheMeters) {
    Bare b;
    b.g.meter[0] = 0.5;
    const std::string a = b.g.signature();
    // In steps of 60 log10(x), 0.5 is -18.06 and 0.505 is -17.80, both nearest to -18; 0.6 is
    // -13.31 and lands on another step.
    b.g.meter[0] = 0.505;
    EXPECT_EQ(b.g.signature(), a);
    b.g.meter[0] = 0.6;
    EXPECT_NE(b.g.signature(), a);
    // The meter goes back to its first value, so only hover can account for the difference; hover
    // is reset in turn before the parameter changes.
    b.g.meter[0] = 0.5;
    b.g.hover = 30;
    EXPECT_NE(b.g.signature(), a) << "hover is part of the frame";
    b.g.hover = -1;
    b.v[13] = 0.5;
    EXPECT_NE(b.g.signature(), a) << "every parameter is part of the frame";
}

}  // namespace
