// The editor frame: panel picture with knob pointers and switch levers on top, the strip
// below it (strip.cpp) and the plot region (plot.cpp).
#include <cairo-xlib.h>

#include <cmath>

#include "editor/gui.h"
#include "editor/outlined_text.h"
#include "shell/plugin.h"

namespace kgui {

namespace {
constexpr double PI = 3.14159265358979323846;
constexpr int HIGHLIGHT[3] = {255, 211, 77};

// The radius and the 3-unit line are in the units in force, so the ring scales with the window.
void highlightRing(cairo_t* cr, double x, double y, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * PI);
    cairo_set_line_width(cr, 3);
    rgb(cr, HIGHLIGHT[0], HIGHLIGHT[1], HIGHLIGHT[2]);
    cairo_stroke(cr);
}
}  // namespace

void rgb(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

void font(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures under the identity transform, as outline() does, so that a layout based on these
// extents fits what text() draws at every window size.
void textExtents(cairo_t* cr, const char* s, cairo_text_extents_t* e) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_text_extents(cr, s, e);
    cairo_restore(cr);
}

void text(cairo_t* cr, const char* s, double x, double y, Align align) {
    cairo_text_extents_t e;
    cairo_path_t* path = outline(cr, s, &e);
    // Alignment goes by the ink, not the advance, which is why x_bearing is taken off as well.
    // With RIGHT at x = 50, a width of 40 and a bearing of 2, the origin lands at 8 and the ink
    // spans 10 to 50.
    const double shift = align == LEFT ? 0.0 : align == CENTRE ? e.width / 2 : e.width;
    fillOutline(cr, path, x - shift - e.x_bearing, y);
}

Gui::~Gui() {
    dropWindow();
    if (panel) cairo_surface_destroy(panel);
}

// Every handle is reset after its release, so a second call, such as the destructor's, does
// nothing. The decoded picture in panel stays, and a new window needs no second decoding.
void Gui::dropWindow() {
    if (surf) cairo_surface_destroy(surf);
    surf = nullptr;
    if (panelCache) cairo_surface_destroy(panelCache);
    panelCache = nullptr;
    panelScale = 0.0;
    if (win && dpy) XDestroyWindow(dpy, win);
    win = 0;
}

void Gui::repaint() {
    if (!surf) return;
    cairo_t* cr = cairo_create(surf);
    // The frame is composed in an off-screen group and reaches the window in one paint, so
    // half-drawn states never show.
    cairo_push_group(cr);
    drawTo(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo's pending drawing must go to Xlib first; XFlush then sends Xlib's own buffer to the
    // server.
    cairo_surface_flush(surf);
    XFlush(dpy);
}

void Gui::drawTo(cairo_t* cr) {
    // One snapshot of the parameters serves the whole frame, so knobs, strip and plot agree even
    // if a value changes meanwhile.
    double v[N_PARAMS];
    for (int p = 0; p < N_PARAMS; ++p) v[p] = getParam(p);
    const double s = w / ART_W, u = w / STRIP_W;

    rgb(cr, 10, 10, 10);
    cairo_paint(cr);
    drawPanel(cr, s);

    cairo_save(cr);
    cairo_scale(cr, s, s);
    drawOverlay(cr, v);
    cairo_restore(cr);

    cairo_save(cr);
    // The shift comes before the scaling and is therefore in pixels: at w = 695, s is 0.5 and the
    // strip starts at y = 130.
    cairo_translate(cr, 0, PANEL_H * s);
    cairo_scale(cr, u, u);
    drawStrip(cr, v);
    // Must precede drawPlot, which draws whatever curves are held at that moment.
    refreshPlot(v);
    drawPlot(cr, v);
    cairo_restore(cr);
}

// The picture is resampled only when the scale changes; every frame copies the cache.
void Gui::drawPanel(cairo_t* cr, double s) {
    if (!panel) return;  // nothing to draw from
    if (!panelCache || panelScale != s) {
        if (panelCache) cairo_surface_destroy(panelCache);
        // Rounded up so that a partly covered last row has pixels too: at w = 1000 the picture is
        // 187.05 pixels high and the cache gets 188 rows.
        panelCache = mappedSurface(int(std::ceil(ART_W * s)), int(std::ceil(PANEL_H * s)));
        if (!panelCache) return;
        cairo_t* pc = cairo_create(panelCache);
        cairo_scale(pc, s, s);
        cairo_set_source_surface(pc, panel, 0, 0);
        cairo_rectangle(pc, 0, 0, ART_W, PANEL_H);
        cairo_fill(pc);
        cairo_destroy(pc);
        panelScale = s;
    }
    cairo_set_source_surface(cr, panelCache, 0, 0);
    // Works in pixels, since drawTo calls this before it scales cr; the cache is already at window
    // size.
    cairo_rectangle(cr, 0, 0, ART_W * s, PANEL_H * s);
    cairo_fill(cr);
}

// In panel units: the input jack ring, knob pointers, switch levers and highlight rings.
void Gui::drawOverlay(cairo_t* cr, const double* v) {
    for (const Control& c : CONTROLS) {
        const double x = c.x, y = c.y, r = c.r;
        switch (c.kind) {
            case Kind::JACK:
                cairo_new_path(cr);
                cairo_arc(cr, x, y, r, 0, 2 * PI);
                cairo_set_line_width(cr, 3);
                rgb(cr, 224, 56, 42);
                cairo_stroke(cr);
                cairo_arc(cr, x, y, 9.24, 0, 2 * PI);
                rgb(cr, 32, 32, 32);
                cairo_fill_preserve(cr);
                rgb(cr, 138, 138, 138);
                cairo_set_line_width(cr, 1.5);
                cairo_stroke(cr);
                break;
            case Kind::PANEL_KNOB:
                cairo_save(cr);
                cairo_translate(cr, x, y);
                // 0 at -150 degrees (lower left), 5 straight up, 10 at +150, clockwise.
                cairo_rotate(cr, (30 * knobPos(c.taper, v[c.param]) - 150) * PI / 180);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                rgb(cr, 242, 242, 242);
                cairo_set_line_width(cr, 3.5);
                // The pointer is drawn straight up and the rotation turns it; for r = 34 it runs
                // from 10.2 to 31.28 units off the centre.
                cairo_move_to(cr, 0, -0.3 * r);
                cairo_line_to(cr, 0, -0.92 * r);
                cairo_stroke(cr);
                cairo_restore(cr);
                // Testing drag as well keeps the ring on while a dragged knob's pointer is outside
                // its zone.
                if (c.id == drag || c.id == hover) highlightRing(cr, x, y, 1.08 * r);
                break;
            case Kind::PANEL_SWITCH: {
                // y runs down, so -1 puts the lever above its pivot.
                const double d = v[c.param] > 0.5 ? -1.0 : 1.0;  // lever up or down
                cairo_new_path(cr);
                cairo_move_to(cr, x - 6, y);
                cairo_line_to(cr, x - 8, y + 40 * d);
                // The control points lie 45.33 units from the pivot, which rounds the tip to a
                // reach of (40 + 3 * 45.33 + 3 * 45.33 + 40) / 8 = 44 units.
                cairo_curve_to(cr, x - 8.0 / 3, y + (136.0 / 3) * d, x + 8.0 / 3, y + (136.0 / 3) * d, x + 8,
                               y + 40 * d);
                cairo_line_to(cr, x + 6, y);
                cairo_close_path(cr);
                rgb(cr, 216, 218, 223);
                cairo_fill_preserve(cr);
                rgb(cr, 74, 77, 82);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
                if (hover == c.id) highlightRing(cr, x, y, 26);
                break;
            }
            case Kind::LEVEL_KNOB:
            case Kind::STRIP_SWITCH:
            case Kind::REF_LINE: break;  // strip controls: drawStrip
        }
    }
}

}  // namespace kgui
