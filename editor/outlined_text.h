// Text as outlines: how the editor draws every text (kgui::text), and how the pixel tests draw
// the texts they expect to find in its frame. Inline, so that a test needs only cairo.
#pragma once

#include <cairo.h>

namespace kgui {

// Cairo keeps every font it rasterised at a scale (up to 256 of them, with their glyphs) for
// the rest of the process, and the scale follows the window's width: each editor of another
// size would add its own. So text is measured and outlined under the identity transform, at
// the few sizes the editor uses, and the outline is filled at the scale in force.

// The extents of s at the font in force into e, and its outline with the origin at (0, 0), both
// in user units; the caller frees the path with cairo_path_destroy, or hands it to fillOutline.
inline cairo_path_t* outline(cairo_t* cr, const char* s, cairo_text_extents_t* e) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_text_extents(cr, s, e);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, s);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_restore(cr);
    return path;
}

// Fills path, an outline from outline(), with its origin at (x, y) in user units, with the
// source in force; then frees path.
inline void fillOutline(cairo_t* cr, cairo_path_t* path, double x, double y) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_path_destroy(path);
}

}  // namespace kgui
