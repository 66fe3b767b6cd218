// Text as the editor draws it, for the pixel tests' reference drawings.
#pragma once

#include <cairo.h>

// Measured and outlined at the font's size without the scale in force, the outline filled at
// that scale, its baseline origin at (x, y) in user units.
inline void showOutlined(cairo_t* cr, const char* s, double x, double y, cairo_text_extents_t* e) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_text_extents(cr, s, e);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, s);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_append_path(cr, path);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_path_destroy(path);
}
