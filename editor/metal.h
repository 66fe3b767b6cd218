// Metal hardware on the panel: the hex nut that the editor's toggles (toggle.cpp) and the panel
// picture's tool (tools/zel-panel.cpp) both draw. Needs only cairo, so the tool compiles it too.
#pragma once

#include <cairo.h>

namespace zww {

// How a hex nut looks: its size, its turn, the metal's sheen and its hole.
struct NutLook {
    double r;            // circumradius
    double cornerDeg;    // the first corner's angle in degrees, clockwise from +x (y runs down)
    double sheen[3][3];  // RGB at the top left, the middle and the bottom right of the face
    int edge[3];         // outline, 8-bit RGB, one unit wide
    double holeR = 0;    // the hole's radius; 0 draws none
    int hole[3] = {};    // the hole's colour, 8-bit RGB
};

// A hex nut centred on (x, y), lit from the top left, then its hole. Begins a new path.
void hexNut(cairo_t* cr, double x, double y, const NutLook& look);

}  // namespace zww
