// The control strip under the panel, in strip units (STRIP_W wide): version and status line,
// the lever toggles, the stage-drive meters, the INPUT and OUTPUT knobs and the input-reference
// line, placed by CONTROLS (editor/layout.h).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/gui.h"
#include "shell/param_ids.h"

namespace kgui {

namespace {
constexpr double PI = 3.14159265358979323846;

// Title, label and value colours.
void titleColour(cairo_t* cr) { rgb(cr, 220, 222, 226); }
void labelColour(cairo_t* cr) { rgb(cr, 154, 158, 166); }
void valueColour(cairo_t* cr) { rgb(cr, 207, 209, 214); }

int clampSel(double v, int hi) { return int(std::clamp<long>(std::lround(v), 0, hi)); }

// The position a strip switch shows for value v, 0 the top one.
int32_t shownPosition(const Control& c, double v) {
    const int32_t top = c.positions - 1;
    const int32_t at = c.positions == 2 ? (v > 0.5 ? 1 : 0) : clampSel(v, top);
    return c.topHigh ? top - at : at;
}

// The line under a strip switch: what its position means now.
const char* switchNote(int32_t p, const double* v, int32_t osShown, bool rendering) {
    static const char* const TAP_NOTE[3] = {"speaker output", "no power amp", "before V4B, tone stack"};
    switch (p) {
        case Oversampling: {
            const int os = clampSel(v[Oversampling], 2);
            return osShown != os ? "switching ..." : os == 2 ? "needs > 1 core" : "while playing";
        }
        case OfflineOversampling: return rendering ? "rendering now" : "offline bounce";
        case Speaker: return "Vintage 30";
        case SignalTap: return TAP_NOTE[clampSel(v[SignalTap], 2)];
        case BassMod: return v[BassMod] > 0.5 ? "V1B-V3B for bass" : "V1B-V3B original";
        default: return nullptr;
    }
}
}  // namespace

void Gui::drawStrip(cairo_t* cr, const double* v) {
    cairo_rectangle(cr, 0, 0, STRIP_W, STRIP_H);
    rgb(cr, 25, 27, 31);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, STRIP_W, 1);
    rgb(cr, 42, 45, 51);
    cairo_fill(cr);

    font(cr, 12);
    rgb(cr, 108, 112, 121);
    text(cr, "PLUGIN VERSION 1.9", 16, 20, LEFT);
    if (statusText) {
        rgb(cr, 141, 145, 154);
        text(cr, statusText().c_str(), STRIP_W - 16, 20, RIGHT);
    }

    // The oversampling choice is greyed out while a render runs.
    for (const Control& c : CONTROLS)
        if (c.kind == Kind::STRIP_SWITCH)
            zww::toggle(cr, c.x, c.y, shownPosition(c, v[c.param]), c.positions, c.caption, c.labels,
                        switchNote(c.param, v, osShown, rendering), c.param == Oversampling && rendering);

    drawMeters(cr, v);
    drawLevels(cr, v);
}

// Seven rows: six stages as fractions of their full drive, then the output power in watts.
void Gui::drawMeters(cairo_t* cr, const double* v) {
    font(cr, 13, true);
    titleColour(cr);
    text(cr, "DRIVE", 665, 24, LEFT);
    const char* const LABEL[7] = {"V1B input",   v[Channel] > 0.5 ? "V2A overdrive" : "V1A normal",
                                  "V3B",         "V4B fx return",
                                  "V5 inverter", "6L6GC grid",
                                  "power"};
    for (int i = 0; i < 7; ++i) {
        const double y = 30 + 16 * i;
        font(cr, 11.5);
        labelColour(cr);
        text(cr, LABEL[i], 665, y + 10, LEFT);

        cairo_rectangle(cr, 770, y, 110, 11);
        rgb(cr, 15, 17, 20);
        cairo_fill(cr);
        cairo_rectangle(cr, 770.5, y + 0.5, 109, 10);
        rgb(cr, 46, 49, 56);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);

        const double m = meter[i];
        char buf[32];
        double f, warn, mark;
        bool over;
        if (i < 6) {
            std::snprintf(buf, sizeof buf, "%.0f %%", 100 * m);
            f = std::min(m / 1.5, 1.0);
            over = m >= 1.0;
            warn = 0.7 / 1.5;
            mark = 1 / 1.5;
        } else {
            f = m / 250 >= 1 ? 1.0 : m / 250;
            over = m > 100;
            warn = 0.28;
            mark = 0.4;
            if (m < 0.05)
                std::snprintf(buf, sizeof buf, "-");
            else if (m < 10)
                std::snprintf(buf, sizeof buf, "%.1f W", m);
            else
                std::snprintf(buf, sizeof buf, "%.0f W", m);
        }
        // The tap leaves out the power stages; an idle or inactive instance shows nothing.
        const bool bar = active && !(v[SignalTap] > 0.5 && i >= 4);
        if (!bar) {
            std::snprintf(buf, sizeof buf, "-");
        } else {
            cairo_rectangle(cr, 771, y + 1, 108 * f, 9);
            if (over)
                rgb(cr, 255, 59, 42);
            else if (f > warn)
                rgb(cr, 232, 178, 60);
            else
                rgb(cr, 62, 194, 90);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, 771 + 108 * mark - 0.5, y, 1, 11);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
        cairo_fill(cr);

        font(cr, 11.5);
        if (bar && over)
            rgb(cr, 255, 179, 168);
        else
            valueColour(cr);
        text(cr, buf, 890, y + 10, LEFT);
    }
}

// INPUT (instrument level, logarithmic) and OUTPUT (level in dB), then the reference line.
void Gui::drawLevels(cairo_t* cr, const double* v) {
    for (const Control& c : CONTROLS) {
        if (c.kind != Kind::LEVEL_KNOB) continue;
        const double x = c.x, y = c.y;
        cairo_new_path(cr);
        cairo_arc(cr, x, y, c.r, 0, 2 * PI);
        rgb(cr, 12, 12, 12);
        cairo_fill_preserve(cr);
        rgb(cr, 69, 71, 76);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);

        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, (30 * knobPos(c.taper, v[c.param]) - 150) * PI / 180);
        rgb(cr, 242, 242, 238);
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, 0, -6);
        cairo_line_to(cr, 0, -19);
        cairo_stroke(cr);
        cairo_restore(cr);

        if (drag == c.id || hover == c.id) {
            cairo_new_path(cr);
            cairo_arc(cr, x, y, c.r + 6, 0, 2 * PI);
            cairo_set_line_width(cr, 3);
            rgb(cr, 255, 211, 77);
            cairo_stroke(cr);
        }

        font(cr, 13, true);
        titleColour(cr);
        text(cr, c.caption, x, y + 42, CENTRE);

        char buf[64];
        const double level = v[c.param];
        if (c.taper == Taper::LOG_MV) {
            // Peak millivolts of a sine as an RMS level against 0.7745966692 V (0 dBu).
            const double dbu = 20 * std::log10(std::max(level, 1e-6) / 1000 / std::sqrt(2.0) / 0.7745966692);
            std::snprintf(buf, sizeof buf, "%.0f mV \xC2\xB7 %+.1f dBu", level, dbu);
        } else {
            std::snprintf(buf, sizeof buf, "%+.1f dB", level);
        }
        font(cr, 12);
        valueColour(cr);
        text(cr, buf, x, y + 59, CENTRE);
    }

    char ref[80];
    if (v[InputReference] > 0.5)
        std::snprintf(ref, sizeof ref, "at 0 dBFS (old)  \xC2\xB7 click: auto");
    else if (inDb < -900)
        std::snprintf(ref, sizeof ref, "at your peak (not heard yet)");
    else
        std::snprintf(ref, sizeof ref, "at your peak (%.1f dBFS) \xC2\xB7 reset", inDb);
    font(cr, 11);
    labelColour(cr);
    const Control& line = control(ID_REF_LINE);
    text(cr, ref, line.x, line.y, CENTRE);
}

}  // namespace kgui
