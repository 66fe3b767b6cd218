// The plot region under the control strip: frequency-response axes, grid, legend and, once
// the curves exist, the current and the reference curve. Strip units, STRIP_W x PLOT_H.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "editor/gui.h"
#include "shell/param_ids.h"

namespace kgui {

namespace {
constexpr double PI = 3.14159265358979323846;

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The parameters that shape the curves: knobs, channel switches, speaker, tap, cathode caps.
std::string plotKeyOf(const double* v) {
    static const int IDS[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18};
    char buf[256];
    size_t used = 0;
    for (int id : IDS) {
        if (used >= sizeof buf - 1) break;
        const int n = std::snprintf(buf + used, sizeof buf - used, "%.4g|", v[id]);
        if (n < 0) break;
        used = std::min(used + size_t(n), sizeof buf - 1);
    }
    return std::string(buf, used);
}
}  // namespace

PlotRange plotRange(const std::vector<double>& cur, const std::vector<double>& ref) {
    if (cur.empty()) return {-25, 15, 5};
    double mn = *std::min_element(cur.begin(), cur.end()), mx = *std::max_element(cur.begin(), cur.end());
    if (!ref.empty()) {
        mn = std::min(mn, *std::min_element(ref.begin(), ref.end()));
        mx = std::max(mx, *std::max_element(ref.begin(), ref.end()));
    }
    const double lo = std::min(std::floor((mn - 3) / 5) * 5, -25.0);
    const double hi = std::max(std::ceil((mx + 3) / 5) * 5, 15.0);
    return {lo, hi, hi - lo > 60 ? 10.0 : 5.0};
}

// Fetches new curves when the shaping parameters changed, at most ten times a second.
void Gui::refreshPlot(const double* v) {
    const std::string key = plotKeyOf(v);
    const double t = nowSeconds();
    if (curves && key != plotKey && (t - plotTime > 0.1 || cur.empty())) {
        curves(cur, ref);
        plotKey = key;
        plotTime = t;
    }
    plotPending = curves && key != plotKey;
}

namespace {

// The legend at the top right: a sample of each curve's line and its words. Its letters are at
// least LEGEND_MIN_PX pixels on the screen (12 strip units are 7 pixels at the smallest width),
// and laid out with unhinted advances: glyphs placed on whole pixels with hinted advances
// run words together there ("5,s ames witches").
void drawLegend(cairo_t* cr) {
    constexpr double LEGEND_MIN_PX = 9;
    static const double DASH[2] = {8, 6};
    static const char CUR[] = "current setting", REF[] = "all knobs at 5, same switches";
    double px = 1, py = 0;
    cairo_user_to_device_distance(cr, &px, &py);
    // In half units, so that window sizes share a few fonts rather than making one each.
    const double size = std::ceil(2 * std::max(12.0, LEGEND_MIN_PX / std::max(px, 1e-6))) / 2;
    cairo_save(cr);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_get_font_options(cr, fo);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    font(cr, size);
    cairo_text_extents_t a, b;
    textExtents(cr, REF, &a);
    textExtents(cr, CUR, &b);
    const double k = size / 12;  // the gaps grow with the letters
    const double xr = 1182 - a.x_advance, x0 = xr - 44 * k - b.x_advance - 40 * k, yl = 22 - size / 3;
    rgb(cr, 77, 163, 255);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, x0, yl);
    cairo_line_to(cr, x0 + 30 * k, yl);
    cairo_stroke(cr);
    rgb(cr, 200, 204, 212);
    text(cr, CUR, x0 + 38 * k, 22, LEFT);
    rgb(cr, 141, 145, 154);
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, DASH, 2, 0);
    cairo_move_to(cr, xr - 30 * k, yl);
    cairo_line_to(cr, xr - 8 * k, yl);  // two whole dashes
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    rgb(cr, 200, 204, 212);
    text(cr, REF, xr, 22, LEFT);
    cairo_restore(cr);
}

}  // namespace

void Gui::drawPlot(cairo_t* cr, const double* v) {
    cairo_save(cr);
    cairo_translate(cr, 0, STRIP_H);
    cairo_rectangle(cr, 0, 0, STRIP_W, PLOT_H);
    rgb(cr, 20, 22, 26);
    cairo_fill(cr);

    const bool speaker = v[Speaker] > 0.5;
    const char* title =
        v[SignalTap] > 1.5   ? (speaker ? "FREQUENCY RESPONSE  (small signal, at FX send, re 1 kHz, sound pressure)"
                                        : "FREQUENCY RESPONSE  (small signal, at FX send, re 1 kHz)")
        : v[SignalTap] > 0.5 ? (speaker ? "FREQUENCY RESPONSE  (small signal, after preamp, re 1 kHz, sound pressure)"
                                        : "FREQUENCY RESPONSE  (small signal, after preamp, re 1 kHz)")
                             : (speaker ? "FREQUENCY RESPONSE  (small signal, re 1 kHz, sound pressure)"
                                        : "FREQUENCY RESPONSE  (small signal, speaker terminals, re 1 kHz)");
    font(cr, 13, true);
    rgb(cr, 200, 204, 212);
    text(cr, title, 58, 22, LEFT);

    const PlotRange range = plotRange(cur, ref);
    const double lo = range.lo, hi = range.hi, step = range.step;
    auto xOf = [](double f) { return 58 + 1124 * std::log(f / 20) / std::log(1000.0); };
    auto yOf = [&](double db) { return 260 - (db - lo) * 224 / (hi - lo); };

    cairo_set_line_width(cr, 1);
    rgb(cr, 35, 38, 43);
    for (double d : {10.0, 100.0, 1000.0, 10000.0})
        for (int m = 1; m <= 9; ++m) {
            const double f = m * d;
            if (f < 20 || f > 20000) continue;
            cairo_move_to(cr, xOf(f), 36);
            cairo_line_to(cr, xOf(f), 260);
        }
    cairo_stroke(cr);

    font(cr, 12);
    for (double db = lo; db <= hi + 1e-9; db += step) {
        const double y = yOf(db);
        if (db == 0)
            rgb(cr, 90, 94, 102);
        else
            rgb(cr, 42, 45, 51);
        cairo_move_to(cr, 58, y);
        cairo_line_to(cr, 1182, y);
        cairo_stroke(cr);
        char label[16];
        if (db == 0)
            std::snprintf(label, sizeof label, "0");
        else
            std::snprintf(label, sizeof label, "%+.0f", db);
        rgb(cr, 154, 158, 166);
        text(cr, label, 50, y + 4, RIGHT);
    }

    static const double MAJOR[10] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const char* const MAJOR_LABEL[10] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    for (int i = 0; i < 10; ++i) {
        rgb(cr, 58, 62, 70);
        cairo_move_to(cr, xOf(MAJOR[i]), 36);
        cairo_line_to(cr, xOf(MAJOR[i]), 260);
        cairo_stroke(cr);
        rgb(cr, 154, 158, 166);
        text(cr, MAJOR_LABEL[i], xOf(MAJOR[i]), 277, CENTRE);
    }
    text(cr, "Hz", 620, 294, CENTRE);
    cairo_save(cr);
    cairo_translate(cr, 18, 148);
    cairo_rotate(cr, -PI / 2);
    text(cr, "dB", 0, 4, CENTRE);
    cairo_restore(cr);

    auto curve = [&](const std::vector<double>& c) {
        cairo_new_path(cr);
        for (size_t i = 0; i < c.size(); ++i)
            cairo_line_to(cr, 58 + 1124.0 * double(i) / 119, std::clamp(yOf(c[i]), 36.0, 260.0));
        cairo_stroke(cr);
    };
    static const double DASH[2] = {8, 6};
    if (!ref.empty()) {
        rgb(cr, 141, 145, 154);
        cairo_set_line_width(cr, 2);
        cairo_set_dash(cr, DASH, 2, 0);
        curve(ref);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (!cur.empty()) {
        rgb(cr, 77, 163, 255);
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        curve(cur);
    }

    drawLegend(cr);
    cairo_restore(cr);
}

}  // namespace kgui
