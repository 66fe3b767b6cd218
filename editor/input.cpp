// Pointer input: the hit zones of the panel and the strip, knob and switch steps, and what a
// wheel notch, a left click, a drag and the pointer's motion do. Edits go out only through
// setParam, gesture and resetPeak.
#include <algorithm>
#include <cmath>

#include "editor/gui.h"
#include "shell/param_ids.h"

namespace kgui {

namespace {

// Knob zones reach 1.3 knob radii: 44.2 panel units around a panel knob's centre.
constexpr double KNOB_HIT_R2 = 44.2 * 44.2;
// INPUT and OUTPUT: 32 strip units around (KN_X[j], 72).
constexpr double LEVEL_HIT_R2 = 32.0 * 32.0;
constexpr double LEVEL_Y = 72.0;
// Panel switches: 32 units either side of the pivot, 52 above and below it.
constexpr double SW_HIT_X = 32.0, SW_HIT_Y = 52.0;
// The input jack at (78, 150), radius 36.
constexpr double JACK_X = 78.0, JACK_Y = 150.0, JACK_HIT_R2 = 36.0 * 36.0;
// Strip switches: from 32 units left of the lever to the end of the labels, rows 26 to 148;
// a click above the nut (row 88) steps up.
constexpr double STRIP_SW[5][2] = {{38, 126}, {158, 246}, {278, 366}, {398, 486}, {518, 606}};
constexpr int32_t STRIP_SW_PARAM[5] = {Oversampling, OfflineOversampling, Speaker, SignalTap, BassMod};
constexpr double STRIP_SW_TOP = 26.0, STRIP_SW_BOTTOM = 148.0, STRIP_SW_NUT = 88.0;
// The input-reference line under the INPUT knob.
constexpr double REF_X = 1010.0, REF_HALF_W = 85.0, REF_TOP = 136.0, REF_BOTTOM = 154.0;

// Knob travel per pixel of vertical drag, as a share of the window width: 250 panel units
// span a panel knob's range, 200 strip units an INPUT or OUTPUT knob's.
constexpr double PANEL_DRAG = 0.04, LEVEL_DRAG = 0.05;
constexpr double WHEEL_STEP = 0.2;  // knob units per notch
constexpr double DOUBLE_CLICK = 0.35;  // seconds

constexpr double INPUT_MAX_MV = 5000.0;

int32_t knobParam(int32_t k) {
    if (k == ID_INPUT) return InstrumentLevel;
    return k == ID_OUTPUT ? int32_t{OutputLevel} : KPARAM[k];
}

// Where a double click puts knob k: 100 mV on INPUT, 0 dB on OUTPUT, 3 on the masters, else 5.
double knobDefault(int32_t k) {
    if (k == ID_INPUT) return 10 * std::log(100.0) / std::log(INPUT_MAX_MV);  // 5.406910566064481
    if (k == ID_OUTPUT) return 6.0;
    const int32_t p = knobParam(k);
    return p == MasterNormal || p == MasterOverdrive ? 3.0 : 5.0;
}
}  // namespace

int32_t Gui::hitKnob(double x, double y) const {
    const double s = w / ART_W, u = w / 1200.0;
    const double px = x / s, py = y / s;
    for (int32_t k = 0; k < 8; ++k) {
        const double dx = px - ZELKNOB[k][0], dy = py - ZELKNOB[k][1];
        if (dx * dx + dy * dy <= KNOB_HIT_R2) return k;
    }
    const double bx = x / u, by = (y - PANEL_H * s) / u;
    for (int32_t j = 0; j < 2; ++j) {
        const double dx = bx - KN_X[j], dy = by - LEVEL_Y;
        if (dx * dx + dy * dy <= LEVEL_HIT_R2) return j == 0 ? ID_INPUT : ID_OUTPUT;
    }
    return -1;
}

int32_t Gui::hitPanelSwitch(double x, double y) const {
    const double s = w / ART_W;
    for (int32_t i = 0; i < 3; ++i)
        if (std::abs(x / s - ZELSW[i][0]) <= SW_HIT_X && std::abs(y / s - ZELSW[i][1]) <= SW_HIT_Y) return i;
    return -1;
}

int32_t Gui::hitStripSwitch(double x, double y) const {
    const double s = w / ART_W, u = w / 1200.0;
    const double bx = x / u, by = (y - PANEL_H * s) / u;
    if (by < STRIP_SW_TOP || by > STRIP_SW_BOTTOM) return -1;
    for (int32_t i = 0; i < 5; ++i)
        if (bx >= STRIP_SW[i][0] && bx <= STRIP_SW[i][1]) return STRIP_SW_PARAM[i];
    return -1;
}

bool Gui::onJack(double x, double y) const {
    const double s = w / ART_W;
    const double dx = x / s - JACK_X, dy = y / s - JACK_Y;
    return dx * dx + dy * dy <= JACK_HIT_R2;
}

bool Gui::onRefLine(double x, double y) const {
    const double s = w / ART_W, u = w / 1200.0;
    const double bx = x / u, by = (y - PANEL_H * s) / u;
    return std::abs(bx - REF_X) < REF_HALF_W && by > REF_TOP && by < REF_BOTTOM;
}

double Gui::knobVal(int32_t k) const {
    if (k == ID_INPUT)
        return 10 * std::log(std::clamp(getParam(InstrumentLevel), 1.0, INPUT_MAX_MV)) / std::log(INPUT_MAX_MV);
    if (k == ID_OUTPUT) return (getParam(OutputLevel) + 36) / 60 * 10;
    return getParam(KPARAM[k]);
}

void Gui::setKnob(int32_t k, double pos) {
    pos = std::clamp(pos, 0.0, 10.0);
    if (k == ID_INPUT) {
        setParam(InstrumentLevel, std::round(std::pow(INPUT_MAX_MV, pos / 10)));  // whole millivolts, log
    } else if (k == ID_OUTPUT) {
        setParam(OutputLevel, std::round(2 * (6 * pos - 36)) / 2);  // half decibels, -36 to +24
    } else {
        setParam(KPARAM[k], std::round(10 * pos) / 10);  // tenths of the scale
    }
}

void Gui::moveSwitch(int32_t p, int32_t dir) {
    if (p == Speaker) {
        const double v = dir < 0 ? 1.0 : dir > 0 ? 0.0 : getParam(p) <= 0.5 ? 1.0 : 0.0;
        setParam(p, v);
        return;
    }
    const long n = std::lround(getParam(p)) + (dir != 0 ? dir : 1);
    const double v = p == BassMod ? (n > 0 ? 1.0 : 0.0) : n >= 2 ? 2.0 : n == 1 ? 1.0 : 0.0;
    setParam(p, v);
}

// Wheel: a knob moves by 0.2, a strip switch one position; the frame repaints in any case.
bool Gui::onWheel(double x, double y, int32_t dir) {
    const int32_t k = hitKnob(x, y);
    if (k >= 0) {
        setKnob(k, knobVal(k) - dir * WHEEL_STEP);
    } else {
        const int32_t p = hitStripSwitch(x, y);
        if (p >= 0) moveSwitch(p, dir);
    }
    return true;
}

// Left press: the reference line, a knob (double click or drag start), a panel switch or a
// strip switch. A press on nothing changes nothing and forces no repaint.
bool Gui::onLeftPress(double x, double y, double t) {
    if (onRefLine(x, y)) {
        if (getParam(InputReference) > 0.5) setParam(InputReference, 0.0);
        else if (resetPeak) resetPeak();
        return true;
    }
    const int32_t k = hitKnob(x, y);
    if (k >= 0) {
        if (k == clickKnob && t - clickTime < DOUBLE_CLICK) {
            setKnob(k, knobDefault(k));
        } else {
            drag = k;
            dragY = y;
            dragVal = knobVal(k);
            if (gesture) gesture(knobParam(k), true);
        }
        hoverOn = true;
        clickTime = t;
        clickKnob = k;
        return true;
    }
    const int32_t i = hitPanelSwitch(x, y);
    if (i >= 0) {
        const int32_t p = SWPARAM[i];
        setParam(p, getParam(p) <= 0.5 ? 1.0 : 0.0);
        return true;
    }
    const int32_t p = hitStripSwitch(x, y);
    if (p >= 0) {
        const double s = w / ART_W, u = w / 1200.0;
        const double by = (y - PANEL_H * s) / u;
        moveSwitch(p, p == Speaker ? 0 : by < STRIP_SW_NUT ? -1 : 1);
        return true;
    }
    return false;
}

// Left release ends a drag and its gesture; without a held knob it does nothing.
bool Gui::onLeftRelease() {
    if (drag < 0) return false;
    if (gesture) gesture(knobParam(drag), false);
    drag = -1;
    return true;
}

// Motion: a held knob follows the vertical travel from where the drag started (up raises it);
// otherwise the control under the pointer becomes the hovered one.
bool Gui::onMotion(double x, double y) {
    if (drag >= 0) {
        const double f = drag == ID_INPUT || drag == ID_OUTPUT ? LEVEL_DRAG * 1200 / w : PANEL_DRAG * ART_W / w;
        setKnob(drag, dragVal + (dragY - y) * f);
        return true;
    }
    int32_t target = hitKnob(x, y);
    if (target < 0) {
        const int32_t i = hitPanelSwitch(x, y);
        target = i >= 0 ? ID_SWITCH + i : onJack(x, y) ? ID_JACK : -1;
    }
    hoverOn = target >= 0;
    if (target == hover) return false;
    hover = target;
    return true;
}

// The pointer left the window: nothing is hovered; a held knob keeps its highlight.
bool Gui::onLeave() {
    const int32_t old = hover;
    hover = -1;
    if (drag < 0) hoverOn = false;
    return old >= 0;
}

}  // namespace kgui
