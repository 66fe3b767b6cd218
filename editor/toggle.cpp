// zww::toggle: one lever toggle switch with two or three positions, drawn in strip units;
// the input reads the same nut row (kgui::TOGGLE_NUT_Y) to part a click into up and down.
#include "editor/gui.h"
#include "editor/metal.h"

namespace zww {

namespace {
constexpr double PI = 3.14159265358979323846;
constexpr double NUT = kgui::TOGGLE_NUT_Y;  // the nut's centre row, where the lever pivots
// The nut the lever pivots in.
constexpr NutLook TOGGLE_NUT = {
    .r = 13,
    .cornerDeg = 30,
    .sheen = {{0.90, 0.90, 0.91}, {0.62, 0.63, 0.65}, {0.38, 0.39, 0.41}},
    .edge = {43, 44, 48},
    .holeR = 7.5,
    .hole = {27, 28, 31},
};

// Only builds the path; the caller sets a source and fills. The first point is read unchecked, so
// n must be at least 1.
void polygon(cairo_t* cr, const double (*pts)[2], int n) {
    cairo_new_path(cr);
    cairo_move_to(cr, pts[0][0], pts[0][1]);
    for (int i = 1; i < n; ++i) cairo_line_to(cr, pts[i][0], pts[i][1]);
    cairo_close_path(cr);
}

// Takes over the caller's reference to p: cairo holds its own once the source is set, so p must
// not be used afterwards.
void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}
}  // namespace

// n must be 2 or 3, with n strings in labels; a null title or caption leaves that text out. sel
// counts from 0 at the top, and a value outside 0 to n - 1 lights no dot and draws no lever.
void toggle(cairo_t* cr, double x, double y, int32_t sel, int32_t n, const char* title, const char* const* labels,
            const char* caption, bool dim) {
    using kgui::rgb;
    // Only y is shifted: heights below are local to the switch, while x stays in the caller's
    // coordinates. Without the matching restore the next switch would be shifted too.
    cairo_save(cr);
    cairo_translate(cr, 0, y);

    if (title) {
        kgui::font(cr, 14, true);
        if (dim)
            rgb(cr, 106, 106, 104);
        else
            rgb(cr, 220, 222, 226);
        kgui::text(cr, title, x, 40, kgui::CENTRE);
    }

    // Plate: rounded rectangle (x-19, 52) to (x+19, 124), radius 6.
    const double x0 = x - 19, x1 = x + 19, y0 = 52, y1 = 124, r = 6;
    // cairo joins each arc to the end of the last with a straight line, which gives the plate's
    // edges. With y pointing down, angles grow clockwise, so -PI / 2 to 0 is the top right corner.
    cairo_new_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, PI / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, PI / 2, PI);
    cairo_arc(cr, x0 + r, y0 + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
    cairo_pattern_t* plate = cairo_pattern_create_linear(0, 52, 0, 124);
    cairo_pattern_add_color_stop_rgb(plate, 0, 0.17, 0.18, 0.20);
    cairo_pattern_add_color_stop_rgb(plate, 1, 0.08, 0.085, 0.095);
    cairo_set_source(cr, plate);
    // Keeps the path for the outline stroke below.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(plate);
    rgb(cr, 62, 65, 72);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    // Position dots.
    const double DOTS3[3] = {61, NUT, 115}, DOTS2[2] = {61, 115};
    const double* dots = n == 3 ? DOTS3 : DOTS2;
    for (int i = 0; i < n; ++i) {
        cairo_new_path(cr);
        cairo_arc(cr, x + 13, dots[i], 2, 0, 2 * PI);
        if (i == sel)
            rgb(cr, 255, 217, 138);
        else
            rgb(cr, 80, 83, 90);
        cairo_fill(cr);
    }

    // Nut around the pivot.
    hexNut(cr, x, NUT, TOGGLE_NUT);

    // Lever: up for the top position, down for the bottom one, end-on for the middle of three.
    if (n == 3 && sel == 1) {
        cairo_new_path(cr);
        cairo_arc(cr, x, NUT, 9, 0, 2 * PI);
        cairo_pattern_t* ball = cairo_pattern_create_radial(x - 3, NUT - 3, 1, x, NUT, 10);
        cairo_pattern_add_color_stop_rgb(ball, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(ball, 0.6, 0.75, 0.76, 0.78);
        cairo_pattern_add_color_stop_rgb(ball, 1, 0.42, 0.43, 0.45);
        fillWith(cr, ball);
    } else if (sel == 0 || sel == n - 1) {
        // t is the height of the ball's centre; d is the lever's direction, -1 up and 1 down.
        const double t = sel == 0 ? 57 : 119, d = sel == 0 ? -1 : 1;
        // Drawn before the shaft, which covers the part of the shadow beneath it.
        const double shadow[4][2] = {{x - 2, NUT}, {x + 6, t + 3}, {x + 12, t + 3}, {x + 5, NUT}};
        polygon(cr, shadow, 4);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_fill(cr);

        const double shaft[4][2] = {{x - 3.5, NUT}, {x - 5.5, t}, {x + 5.5, t}, {x + 3.5, NUT}};
        polygon(cr, shaft, 4);
        cairo_pattern_t* metal = cairo_pattern_create_linear(x - 6, 0, x + 6, 0);
        cairo_pattern_add_color_stop_rgb(metal, 0, 0.50, 0.51, 0.53);
        cairo_pattern_add_color_stop_rgb(metal, 0.45, 0.97, 0.97, 0.98);
        cairo_pattern_add_color_stop_rgb(metal, 1, 0.45, 0.46, 0.48);
        fillWith(cr, metal);

        cairo_new_path(cr);
        cairo_arc(cr, x, t, 7, 0, 2 * PI);
        // The highlight sits toward the plate's middle: t - 2 * d - 1 gives 58 for the upper ball
        // at 57 and 116 for the lower one at 119.
        cairo_pattern_t* ball = cairo_pattern_create_radial(x - 2, t - 2 * d - 1, 1, x, t, 7.5);
        cairo_pattern_add_color_stop_rgb(ball, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(ball, 0.6, 0.78, 0.79, 0.81);
        cairo_pattern_add_color_stop_rgb(ball, 1, 0.45, 0.46, 0.48);
        fillWith(cr, ball);
    }

    // The outer rows lie 5 below their dots: 61 gives 66, 115 gives 120.
    const double ROWS3[3] = {66, 93, 120}, ROWS2[2] = {66, 120};
    const double* rows = n == 3 ? ROWS3 : ROWS2;
    for (int i = 0; i < n; ++i) {
        kgui::font(cr, 12.5, i == sel);
        // dim is tested before the selection, so a greyed switch loses the highlight colour on its
        // label; the dots and lever ignore dim and still show the position.
        if (dim)
            rgb(cr, 90, 90, 88);
        else if (i == sel)
            rgb(cr, 255, 217, 138);
        else
            rgb(cr, 141, 145, 154);
        kgui::text(cr, labels[i], x + 24, rows[i], kgui::LEFT);
    }

    if (caption) {
        kgui::font(cr, 12);
        if (dim)
            rgb(cr, 90, 90, 88);
        else
            rgb(cr, 154, 158, 166);
        kgui::text(cr, caption, x, 144, kgui::CENTRE);
    }
    cairo_restore(cr);
}

}  // namespace zww
