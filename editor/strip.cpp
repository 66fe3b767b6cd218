// The control strip under the panel, in strip units (1200 wide): version and status line,
// the five lever toggles, the stage-drive meters, the INPUT and OUTPUT knobs and the
// input-reference line.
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
}  // namespace

void Gui::drawStrip(cairo_t* cr, const double* v) {
    cairo_rectangle(cr, 0, 0, 1200, 150);
    rgb(cr, 25, 27, 31);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, 1200, 1);
    rgb(cr, 42, 45, 51);
    cairo_fill(cr);

    font(cr, 12);
    rgb(cr, 108, 112, 121);
    text(cr, "PLUGIN VERSION 1.9", 16, 20, LEFT);
    if (statusText) {
        rgb(cr, 141, 145, 154);
        text(cr, statusText().c_str(), 1184, 20, RIGHT);
    }

    static const char* const OS[3] = {"1X", "2X", "4X"};
    static const char* const REN[3] = {"AS LIVE", "8X", "16X"};
    static const char* const SPK[2] = {"ON", "OFF"};
    static const char* const TAP[3] = {"AMP", "PREAMP", "FX SEND"};
    static const char* const TAPCAP[3] = {"speaker output", "no power amp", "before V4B, tone stack"};
    static const char* const BCK[2] = {"1 \xC2\xB5" "F", "3.9 \xC2\xB5" "F"};

    const int os = clampSel(v[Oversampling], 2);
    const char* osCap = osShown != os ? "switching ..." : os == 2 ? "needs > 1 core" : "while playing";
    zww::toggle(cr, 70, 0, os, 3, "OVERSAMPLING", OS, osCap, rendering);
    zww::toggle(cr, 190, 0, clampSel(v[OfflineOversampling], 2), 3, "RENDER", REN,
                rendering ? "rendering now" : "offline bounce", false);
    zww::toggle(cr, 310, 0, v[Speaker] > 0.5 ? 0 : 1, 2, "SPEAKER", SPK, "Vintage 30", false);
    const int tap = clampSel(v[SignalTap], 2);
    zww::toggle(cr, 430, 0, tap, 3, "TAP", TAP, TAPCAP[tap], false);
    zww::toggle(cr, 550, 0, v[BassMod] > 0.5 ? 1 : 0, 2, "BASS CK", BCK,
                v[BassMod] > 0.5 ? "V1B-V3B for bass" : "V1B-V3B original", false);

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
            if (m < 0.05) std::snprintf(buf, sizeof buf, "-");
            else if (m < 10) std::snprintf(buf, sizeof buf, "%.1f W", m);
            else std::snprintf(buf, sizeof buf, "%.0f W", m);
        }
        // The tap leaves out the power stages; an idle or inactive instance shows nothing.
        const bool bar = active && !(v[SignalTap] > 0.5 && i >= 4);
        if (!bar) {
            std::snprintf(buf, sizeof buf, "-");
        } else {
            cairo_rectangle(cr, 771, y + 1, 108 * f, 9);
            if (over) rgb(cr, 255, 59, 42);
            else if (f > warn) rgb(cr, 232, 178, 60);
            else rgb(cr, 62, 194, 90);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, 771 + 108 * mark - 0.5, y, 1, 11);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
        cairo_fill(cr);

        font(cr, 11.5);
        if (bar && over) rgb(cr, 255, 179, 168);
        else valueColour(cr);
        text(cr, buf, 890, y + 10, LEFT);
    }
}

// INPUT (instrument level, logarithmic) and OUTPUT (level in dB), then the reference line.
void Gui::drawLevels(cairo_t* cr, const double* v) {
    for (int j = 0; j < 2; ++j) {
        const double x = KN_X[j], y = 72;
        const double p = j == 0 ? std::log(std::clamp(v[InstrumentLevel], 1.0, 5000.0)) / std::log(5000.0)
                                : (v[OutputLevel] + 36) / 60;
        cairo_new_path(cr);
        cairo_arc(cr, x, y, 22, 0, 2 * PI);
        rgb(cr, 12, 12, 12);
        cairo_fill_preserve(cr);
        rgb(cr, 69, 71, 76);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);

        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, (300 * p - 150) * PI / 180);
        rgb(cr, 242, 242, 238);
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, 0, -6);
        cairo_line_to(cr, 0, -19);
        cairo_stroke(cr);
        cairo_restore(cr);

        const int id = j == 0 ? ID_INPUT : ID_OUTPUT;
        if (drag == id || hover == id) {
            cairo_new_path(cr);
            cairo_arc(cr, x, y, 28, 0, 2 * PI);
            cairo_set_line_width(cr, 3);
            rgb(cr, 255, 211, 77);
            cairo_stroke(cr);
        }

        font(cr, 13, true);
        titleColour(cr);
        text(cr, j == 0 ? "INPUT" : "OUTPUT", x, 114, CENTRE);

        char buf[64];
        if (j == 0) {
            // Peak millivolts of a sine as an RMS level against 0.7745966692 V (0 dBu).
            const double dbu =
                20 * std::log10(std::max(v[InstrumentLevel], 1e-6) / 1000 / std::sqrt(2.0) / 0.7745966692);
            std::snprintf(buf, sizeof buf, "%.0f mV \xC2\xB7 %+.1f dBu", v[InstrumentLevel], dbu);
        } else {
            std::snprintf(buf, sizeof buf, "%+.1f dB", v[OutputLevel]);
        }
        font(cr, 12);
        valueColour(cr);
        text(cr, buf, x, 131, CENTRE);
    }

    char ref[80];
    if (v[InputReference] > 0.5)
        std::snprintf(ref, sizeof ref, "at 0 dBFS (old)  \xC2\xB7 click: auto");
    else if (inDb < -900) std::snprintf(ref, sizeof ref, "at your peak (not heard yet)");
    else std::snprintf(ref, sizeof ref, "at your peak (%.1f dBFS) \xC2\xB7 reset", inDb);
    font(cr, 11);
    labelColour(cr);
    text(cr, ref, 1010, 148, CENTRE);
}

}  // namespace kgui
