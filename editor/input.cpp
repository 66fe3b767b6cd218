// Pointer input: the hit zones of the controls in CONTROLS (editor/layout.h), knob and switch
// steps, and what a wheel notch, a left click, a drag and the pointer's motion do. Edits go out
// only through setParam, gesture and resetPeak.
#include <algorithm>
#include <cmath>

#include "editor/gui.h"
#include "shell/param_ids.h"

namespace kgui {

namespace {

// Knob travel per pixel of vertical drag, as a share of the window width: 250 panel units
// span a panel knob's range, 200 strip units an INPUT or OUTPUT knob's.
constexpr double PANEL_DRAG = 0.04, LEVEL_DRAG = 0.05;
constexpr double WHEEL_STEP = 0.2;     // knob units per notch
constexpr double DOUBLE_CLICK = 0.35;  // seconds

constexpr double INPUT_MAX_MV = 5000.0;

// A two-way switch's next value when clicked.
double flipped(double v) { return v <= 0.5 ? 1.0 : 0.0; }

// The strip switch of parameter p, or null.
const Control* stripSwitchOf(int32_t p) {
    for (const Control& c : CONTROLS)
        if (c.kind == Kind::STRIP_SWITCH && c.param == p) return &c;
    return nullptr;
}

// Window pixel (x, y) of a window w pixels wide, in panel units (px, py) and strip units (bx, by).
struct Point {
    double px, py, bx, by;
};
Point pointOf(int32_t w, double x, double y) {
    const double s = w / ART_W, u = w / STRIP_W;
    return {x / s, y / s, x / u, (y - PANEL_H * s) / u};
}

// Whether control c's zone holds point q.
bool holds(const Control& c, const Point& q) {
    switch (c.kind) {
        case Kind::PANEL_KNOB:
        case Kind::JACK: {
            const double dx = q.px - c.x, dy = q.py - c.y;
            const double r = c.kind == Kind::JACK ? JACK_HIT_R : KNOB_HIT_R;
            return dx * dx + dy * dy <= r * r;
        }
        case Kind::LEVEL_KNOB: {
            const double dx = q.bx - c.x, dy = q.by - c.y;
            return dx * dx + dy * dy <= LEVEL_HIT_R * LEVEL_HIT_R;
        }
        case Kind::PANEL_SWITCH: return std::abs(q.px - c.x) <= SW_HIT_X && std::abs(q.py - c.y) <= SW_HIT_Y;
        case Kind::STRIP_SWITCH:
            return q.by >= c.y + TOGGLE_HIT_TOP && q.by <= c.y + TOGGLE_HIT_BOTTOM && q.bx >= c.x - TOGGLE_HIT_LEFT &&
                   q.bx <= c.x + TOGGLE_HIT_RIGHT;
        case Kind::REF_LINE:
            return std::abs(q.bx - c.x) < REF_HIT_HALF_W && q.by > c.y - REF_HIT_ABOVE && q.by < c.y + REF_HIT_BELOW;
    }
    return false;
}
}  // namespace

double knobPos(Taper t, double v) {
    switch (t) {
        case Taper::LOG_MV: return 10 * std::log(std::clamp(v, 1.0, INPUT_MAX_MV)) / std::log(INPUT_MAX_MV);
        case Taper::DB: return (v + 36) / 60 * 10;
        case Taper::SCALE:
        case Taper::NONE: break;
    }
    return v;
}

double knobValue(Taper t, double pos) {
    pos = std::clamp(pos, 0.0, 10.0);
    switch (t) {
        case Taper::LOG_MV: return std::round(std::pow(INPUT_MAX_MV, pos / 10));  // whole millivolts
        case Taper::DB: return std::round(2 * (6 * pos - 36)) / 2;                // half decibels
        case Taper::SCALE:
        case Taper::NONE: break;
    }
    return std::round(10 * pos) / 10;  // tenths of the scale
}

const Control* Gui::hit(double x, double y, std::initializer_list<Kind> kinds) const {
    const Point q = pointOf(w, x, y);
    for (const Control& c : CONTROLS)
        if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end() && holds(c, q)) return &c;
    return nullptr;
}

int32_t Gui::hitKnob(double x, double y) const {
    const Control* c = hit(x, y, {Kind::PANEL_KNOB, Kind::LEVEL_KNOB});
    return c ? c->id : -1;
}

int32_t Gui::hitPanelSwitch(double x, double y) const {
    const Control* c = hit(x, y, {Kind::PANEL_SWITCH});
    return c ? c->id - ID_SWITCH : -1;
}

int32_t Gui::hitStripSwitch(double x, double y) const {
    const Control* c = hit(x, y, {Kind::STRIP_SWITCH});
    return c ? c->param : -1;
}

bool Gui::onJack(double x, double y) const { return hit(x, y, {Kind::JACK}) != nullptr; }

bool Gui::onRefLine(double x, double y) const { return hit(x, y, {Kind::REF_LINE}) != nullptr; }

double Gui::knobVal(int32_t k) const {
    const Control& c = control(k);
    return knobPos(c.taper, getParam(c.param));
}

void Gui::setKnob(int32_t k, double pos) {
    const Control& c = control(k);
    setParam(c.param, knobValue(c.taper, pos));
}

// Values stay in the parameter's range (0 .. positions - 1), as the parameters hold them.
void Gui::moveSwitch(int32_t p, int32_t dir) {
    const Control* c = stripSwitchOf(p);
    if (!c) return;
    const double v = getParam(p);
    if (dir == 0 && c->clickFlips) {
        setParam(p, flipped(v));
        return;
    }
    const long top = c->positions - 1;
    const long at = c->topHigh ? top - std::lround(v) : std::lround(v);  // 0 the top position
    const long to = std::clamp(at + (dir != 0 ? dir : 1), 0L, top);      // a click steps down
    setParam(p, double(c->topHigh ? top - to : to));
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
        if (getParam(InputReference) > 0.5)
            setParam(InputReference, 0.0);
        else if (resetPeak)
            resetPeak();
        return true;
    }
    const int32_t k = hitKnob(x, y);
    if (k >= 0) {
        const Control& c = control(k);
        if (k == clickKnob && t - clickTime < DOUBLE_CLICK) {
            setKnob(k, knobPos(c.taper, c.home));
        } else {
            drag = k;
            dragY = y;
            dragVal = knobVal(k);
            if (gesture) gesture(c.param, true);
        }
        hoverOn = true;
        clickTime = t;
        clickKnob = k;
        return true;
    }
    if (const Control* c = hit(x, y, {Kind::PANEL_SWITCH})) {
        setParam(c->param, flipped(getParam(c->param)));
        return true;
    }
    if (const Control* c = hit(x, y, {Kind::STRIP_SWITCH})) {
        const double by = pointOf(w, x, y).by;
        moveSwitch(c->param, c->clickFlips ? 0 : by < c->y + TOGGLE_NUT_Y ? -1 : 1);
        return true;
    }
    return false;
}

// Left release ends a drag and its gesture; without a held knob it does nothing.
bool Gui::onLeftRelease() {
    if (drag < 0) return false;
    if (gesture) gesture(control(drag).param, false);
    drag = -1;
    return true;
}

// Motion: a held knob follows the vertical travel from where the drag started (up raises it);
// otherwise the control under the pointer becomes the hovered one.
bool Gui::onMotion(double x, double y) {
    if (drag >= 0) {
        const double f = control(drag).kind == Kind::LEVEL_KNOB ? LEVEL_DRAG * STRIP_W / w : PANEL_DRAG * ART_W / w;
        setKnob(drag, dragVal + (dragY - y) * f);
        return true;
    }
    const Control* c = hit(x, y, {Kind::PANEL_KNOB, Kind::LEVEL_KNOB, Kind::PANEL_SWITCH, Kind::JACK});
    const int32_t target = c ? c->id : -1;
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
