/*
 * Draws charts of line or bar panels into a PNG file with cairo. Both drawing functions follow the
 * same path: canvas makes the surface with its legend, layout divides the rest into panel boxes,
 * frame draws axes and labels for a rounded y range, then the data goes on top and save writes the
 * file. The cairo context is the shared state: colour, dash, line width and font size persist
 * between helpers, so each sets what it needs before drawing.
 */
#include "tools/probe/plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/probe/common.h"

namespace probe {

namespace {

// Indexed by series number modulo 2, so a third series would repeat the first colour.
constexpr double COLOUR[2][3] = {{0.12, 0.38, 0.75}, {0.92, 0.47, 0.05}};
// Margins in pixels around each plotting area, which leave room for the title and axis labels;
// LEGEND is a strip at the top of the whole image.
constexpr double LEFT = 58, RIGHT = 12, TOP = 22, BOTTOM = 34, LEGEND = 20;

struct Box {
    double x, y, w, h;  // the plotting area inside a panel's axes
};

struct Range {
    double lo, hi;
};

// Tick spacing of 1, 2 or 5 times a power of ten, giving about `count` ticks over r.
double tickStep(Range r, int count) {
    // Needs hi above lo, since the logarithm has no finite value at zero. For 0 to 7.3 and 6
    // ticks, raw is about 1.22 and p is 1, so 1 is too small and 2 is returned.
    const double raw = (r.hi - r.lo) / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    // Reached when raw lies above 5p: a raw of 7 gives 10.
    return 10 * p;
}

// r widened to whole ticks; a flat range gets room around its value.
Range rounded(Range r) {
    // Without this a flat range would give tickStep a zero width. A value of 3 becomes 2 to 4.
    if (!(r.hi > r.lo)) r = {r.lo - 1, r.lo + 1};
    // Example: 0 to 7.3 has a step of 2 and becomes 0 to 8.
    const double s = tickStep(r, 6);
    return {std::floor(r.lo / s) * s, std::ceil(r.hi / s) * s};
}

std::string label(double v) {
    char b[32];
    // Only whole thousands are shortened: 2000 prints as "2k", 1500 stays "1500".
    if (std::fabs(v) >= 1000 && std::fmod(v, 1000) == 0)
        std::snprintf(b, sizeof b, "%gk", v / 1000);
    else
        std::snprintf(b, sizeof b, "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return b;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double alignX) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // alignX is the share of the text's width lying left of x: 0 starts at x, 0.5 centres, 1 ends
    // there. y is the baseline.
    cairo_move_to(cr, x - alignX * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

void series(cairo_t* cr, int k) {
    const double* c = COLOUR[k % 2];
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
    const double dash[] = {6, 4};
    // Odd series are dashed, so the two also differ without colour. A count of 0 switches dashes
    // off, and the dash otherwise stays set for later strokes.
    cairo_set_dash(cr, dash, k % 2 ? 2 : 0, 0);
    cairo_set_line_width(cr, 1.6);
}

// The plotting areas of n panels in a grid under the legend line.
std::vector<Box> layout(const Chart& c, std::size_t n) {
    // Rounds up so that a partly filled last row counts: 5 panels in 2 columns need 3 rows.
    const int cols = std::max(c.cols, 1), rows = int((n + std::size_t(cols) - 1) / std::size_t(cols));
    const double pw = double(c.width) / cols, ph = (c.height - LEGEND) / double(std::max(rows, 1));
    std::vector<Box> boxes;
    for (std::size_t k = 0; k < n; ++k) {
        // Panels fill a row from left to right before the next one starts.
        const std::size_t col = k % std::size_t(cols), row = k / std::size_t(cols);
        const double x0 = double(col) * pw, y0 = LEGEND + double(row) * ph;
        boxes.push_back({x0 + LEFT, y0 + TOP, pw - LEFT - RIGHT, ph - TOP - BOTTOM});
    }
    return boxes;
}

// Frame, title, y grid and labels of one panel.
void frame(cairo_t* cr, const Chart& c, const Box& b, const std::string& title, Range y) {
    // Clears the dash that the legend or a previous panel may have left, so that the grid and
    // border are solid.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    text(cr, b.x + b.w / 2, b.y - 7, title, 0.5);
    cairo_set_font_size(cr, 10);
    const double s = tickStep(y, 6);
    for (double v = y.lo; v <= y.hi + s / 2; v += s) {
        // Cairo's y grows downwards, so values are measured up from the bottom edge of the box.
        const double py = b.y + b.h - (v - y.lo) / (y.hi - y.lo) * b.h;
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, b.x, py);
        cairo_line_to(cr, b.x + b.w, py);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, b.x - 4, py + 3.5, label(v), 1);
    }
    text(cr, b.x - 4, b.y - 7, c.yLabel, 1);
    text(cr, b.x + b.w, b.y + b.h + 28, c.xLabel, 1);
    // Drawn last so that the border covers the ends of the grey grid lines.
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_stroke(cr);
}

void legend(cairo_t* cr, const Chart& c) {
    double x = 12;
    cairo_set_font_size(cr, 11);
    for (std::size_t k = 0; k < c.legend.size(); ++k) {
        // The same index styles the curves in drawLines, so legend entries must be in the order of
        // the series.
        series(cr, int(k));
        cairo_move_to(cr, x, 12);
        cairo_line_to(cr, x + 26, 12);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, x + 32, 16, c.legend[k], 0);
        cairo_text_extents_t e;
        cairo_text_extents(cr, c.legend[k].c_str(), &e);
        // 32 for the line sample and its gap, 18 to the next entry, plus the text's width.
        x += 50 + e.x_advance;
    }
}

// A white canvas with the legend; the caller draws the panels and calls save.
cairo_t* canvas(const Chart& c, cairo_surface_t*& surface) {
    // The caller receives both the context and the surface and must pass them to save, which
    // releases them.
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Has to come before legend, which measures its text in the selected font.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    legend(cr, c);
    return cr;
}

void save(const std::string& path, cairo_t* cr, cairo_surface_t* surface) {
    // The surface holds its own reference, so it outlives the context and can still be written.
    cairo_destroy(cr);
    const cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
    // Released before the status check, so that a failed write does not leak it.
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) throw Error("cannot write '" + path + "': " + cairo_status_to_string(st));
}

}  // namespace

void drawLines(const std::string& path, const Chart& c, const std::vector<LinePanel>& panels) {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = canvas(c, surface);
    const std::vector<Box> boxes = layout(c, panels.size());
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const LinePanel& p = panels[k];
        const Box& b = boxes[k];
        // Starts inside out so that the first value sets both ends.
        Range x{1e300, -1e300}, y{1e300, -1e300};
        for (const Curve& s : p.series) {
            for (double v : s.x) x = {std::min(x.lo, v), std::max(x.hi, v)};
            for (double v : s.y) y = {std::min(y.lo, v), std::max(y.hi, v)};
        }
        // Still inside out means that there were no x values: the panel's place stays blank.
        if (x.lo > x.hi) continue;
        // Only y is widened to whole ticks; the x range stays that of the data, so curves span the
        // full width.
        y = rounded(y);
        const auto fx = [&](double v) {
            // Maps x to 0 to 1 across the box. A log axis needs positive values: from 20 to 20000,
            // 200 lies at one third.
            return p.logX ? std::log10(v / x.lo) / std::log10(x.hi / x.lo) : (v - x.lo) / (x.hi - x.lo);
        };
        frame(cr, c, b, p.title, y);
        // x ticks: 1, 2 and 5 times powers of ten on a log axis, whole steps otherwise.
        std::vector<double> ticks;
        if (p.logX) {
            // Starts at the power of ten at or below x.lo: for 20 that is 10, whose own tick is
            // then dropped while 20 and 50 stay. The small tolerances keep ticks at the very ends
            // despite rounding.
            for (double d = std::pow(10.0, std::floor(std::log10(x.lo))); d <= x.hi; d *= 10)
                for (double m : {1.0, 2.0, 5.0})
                    if (m * d >= x.lo * 0.999 && m * d <= x.hi * 1.001) ticks.push_back(m * d);
        } else {
            const double s = tickStep(x, 6);
            // Starts at the first whole step inside the range; the tiny allowance keeps a last
            // tick that rounding pushed just past the end.
            for (double v = std::ceil(x.lo / s) * s; v <= x.hi + s * 1e-9; v += s) ticks.push_back(v);
        }
        for (double v : ticks) text(cr, b.x + fx(v) * b.w, b.y + b.h + 14, label(v), 0.5);
        // Limits the clipping to this panel's curves. The labels lie outside the box and would
        // vanish if drawn under the clip.
        cairo_save(cr);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_clip(cr);
        for (std::size_t s = 0; s < p.series.size(); ++s) {
            const Curve& cv = p.series[s];
            series(cr, int(s));
            // Stops at the shorter of x and y, so a point lacking its partner is not drawn.
            for (std::size_t j = 0; j < cv.x.size() && j < cv.y.size(); ++j) {
                const double px = b.x + fx(cv.x[j]) * b.w, py = b.y + b.h - (cv.y[j] - y.lo) / (y.hi - y.lo) * b.h;
                if (j == 0)
                    cairo_move_to(cr, px, py);
                else
                    cairo_line_to(cr, px, py);
            }
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }
    save(path, cr, surface);
}

void drawBars(const std::string& path, const Chart& c, const std::vector<std::string>& groups,
              const std::vector<BarPanel>& panels) {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = canvas(c, surface);
    const std::vector<Box> boxes = layout(c, panels.size());
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const BarPanel& p = panels[k];
        const Box& b = boxes[k];
        // Starting at the floor keeps the range from turning inside out when no value exceeds it.
        double top = p.floor;
        for (const std::vector<double>& s : p.series)
            for (double v : s) top = std::max(top, v);
        const Range y = rounded({p.floor, top});
        frame(cr, c, b, p.title, y);
        const double gw = b.w / double(std::max<std::size_t>(groups.size(), 1));
        // The bars share 80 % of a group's width, with 10 % free on each side: a group of 50
        // pixels with two series has bars of 20, starting at 5 and 25.
        const double bw = gw * 0.8 / double(std::max<std::size_t>(p.series.size(), 1));
        for (std::size_t g = 0; g < groups.size(); ++g) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            text(cr, b.x + (double(g) + 0.5) * gw, b.y + b.h + 14, groups[g], 0.5);
            for (std::size_t s = 0; s < p.series.size(); ++s) {
                // A series with fewer values than there are groups leaves its place empty.
                if (g >= p.series[s].size()) continue;
                // Nothing is clipped here, so the clamp is what keeps a value below the floor from
                // drawing outside the box.
                const double v = std::clamp(p.series[s][g], y.lo, y.hi);
                const double* col = COLOUR[s % 2];
                cairo_set_source_rgb(cr, col[0], col[1], col[2]);
                const double py = b.y + b.h - (v - y.lo) / (y.hi - y.lo) * b.h;
                cairo_rectangle(cr, b.x + double(g) * gw + gw * 0.1 + double(s) * bw, py, bw, b.y + b.h - py);
                cairo_fill(cr);
            }
        }
    }
    save(path, cr, surface);
}

}  // namespace probe
