// zww::hexNut: the hex nut of the toggles and of the panel picture.
#include "editor/metal.h"

#include <cmath>

namespace zww {

namespace {
constexpr double PI = 3.14159265358979323846;

void rgb8(cairo_t* cr, const int (&c)[3]) { cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0); }
}  // namespace

void hexNut(cairo_t* cr, double x, double y, const NutLook& look) {
    const double r = look.r;
    cairo_new_path(cr);
    // Corner i at cornerDeg + 60 i degrees, each converted to radians on its own.
    for (int i = 0; i < 6; ++i) {
        const double a = (look.cornerDeg + 60 * i) * PI / 180;
        if (i == 0)
            cairo_move_to(cr, x + r * std::cos(a), y + r * std::sin(a));
        else
            cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    const double at[3] = {0, 0.5, 1};
    for (int s = 0; s < 3; ++s)
        cairo_pattern_add_color_stop_rgb(sheen, at[s], look.sheen[s][0], look.sheen[s][1], look.sheen[s][2]);
    cairo_set_source(cr, sheen);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(sheen);
    rgb8(cr, look.edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (look.holeR > 0) {
        cairo_new_path(cr);
        cairo_arc(cr, x, y, look.holeR, 0, 2 * PI);
        rgb8(cr, look.hole);
        cairo_fill(cr);
    }
}

}  // namespace zww
