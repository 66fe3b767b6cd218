// Where the editor's controls sit and what each one operates: one table that the drawing
// (panel.cpp, strip.cpp) and the pointer input (input.cpp) both read. Moving a control, or
// giving it another parameter or caption, is one edit of its row in CONTROLS.
#pragma once

#include <cstdint>

#include "shell/param_ids.h"

namespace kgui {

// The window has two coordinate spaces, both scaled with its width w.
// Panel units: the panel picture, ART_W x PANEL_H, at scale w / ART_W from the top left.
// Strip units: the control strip (STRIP_W x STRIP_H) and the plot under it (STRIP_W x PLOT_H),
// at scale w / STRIP_W from the panel's bottom edge.
constexpr double ART_W = 1390.0, PANEL_H = 260.0;
constexpr double STRIP_W = 1200.0, STRIP_H = 150.0, PLOT_H = 300.0;
// The whole window in panel units: 260 of picture and 521.25 of strip and plot.
constexpr double ART_H = PANEL_H + (STRIP_H + PLOT_H) * ART_W / STRIP_W;
static_assert(ART_H == 781.25, "the editor keeps the aspect hosts have saved");

// What a control is; this also says in which space its position is given and what its zone is.
enum class Kind : uint8_t {
    PANEL_KNOB,    // panel: a pot's pointer over the picture's cap; zone 1.3 radii around it
    LEVEL_KNOB,    // strip: INPUT or OUTPUT, drawn whole; zone LEVEL_HIT_R around its centre
    PANEL_SWITCH,  // panel: a two-way lever, pivot at (x, y); a click flips it
    STRIP_SWITCH,  // strip: a lever toggle (zww::toggle) on the line x, its top at y
    JACK,          // panel: the input jack, ringed; only hovered
    REF_LINE,      // strip: the input-reference line, text centred on x with its baseline at y
};

// How a knob's position, 0 to 10 for every knob, maps to its parameter.
enum class Taper : uint8_t {
    NONE,    // not a knob
    SCALE,   // the pot's own 0-10 scale, in tenths
    LOG_MV,  // peak millivolts from 1 to 5000, logarithmic, in whole millivolts
    DB,      // decibels from -36 to +24, linear, in half decibels
};

// Control ids, what drag and hover hold: 0..7 panel knobs, 9 INPUT, 10 OUTPUT, 20..22 panel
// switches, 30 the input jack, 40..44 strip switches, 50 the reference line.
constexpr int32_t ID_INPUT = 9, ID_OUTPUT = 10, ID_SWITCH = 20, ID_JACK = 30, ID_STRIP_SWITCH = 40, ID_REF_LINE = 50;

struct Control {
    int32_t id;
    Kind kind;
    int32_t param;               // the parameter it operates, -1 none
    double x, y;                 // position in its kind's space (see Kind)
    double r;                    // knob radius; the jack's ring
    const char* caption;         // name on the panel picture, or the title drawn with it
    Taper taper = Taper::NONE;   // knobs
    double home = 0;             // knobs: the parameter value a double click sets
    int32_t positions = 0;       // strip switches: 2 or 3, the top one first
    bool topHigh = false;        // strip switches: the top position is the parameter's highest value
    bool clickFlips = false;     // strip switches: a click flips it wherever it lands
    const char* labels[3] = {};  // strip switches: the name of each position
};

// Panel first, then strip; left to right in each. Zones do not overlap.
// clang-format off
inline constexpr Control CONTROLS[] = {
    // id                 kind                param                x    y   r  caption            taper          home
    {ID_JACK,             Kind::JACK,         -1,                 78, 150, 26, "INPUT"},
    {ID_SWITCH + 0,       Kind::PANEL_SWITCH, Bright,            170, 146,  0, "BRIGHT"},
    {ID_SWITCH + 1,       Kind::PANEL_SWITCH, Crunch,            250, 146,  0, "CRUNCH"},
    {ID_SWITCH + 2,       Kind::PANEL_SWITCH, Channel,           340, 146,  0, "CHANNEL"},
    {0,                   Kind::PANEL_KNOB,   PreampNormal,      452, 146, 34, "PREAMP NORMAL",    Taper::SCALE,  5},
    {1,                   Kind::PANEL_KNOB,   PreampOverdrive,   574, 146, 34, "PREAMP OVERDRIVE", Taper::SCALE,  5},
    {2,                   Kind::PANEL_KNOB,   Bass,              696, 146, 34, "BASS",             Taper::SCALE,  5},
    {3,                   Kind::PANEL_KNOB,   Middle,            818, 146, 34, "MIDDLE",           Taper::SCALE,  5},
    {4,                   Kind::PANEL_KNOB,   Treble,            940, 146, 34, "TREBLE",           Taper::SCALE,  5},
    {5,                   Kind::PANEL_KNOB,   MasterNormal,     1062, 146, 34, "MASTER NORMAL",    Taper::SCALE,  3},
    {6,                   Kind::PANEL_KNOB,   MasterOverdrive,  1184, 146, 34, "MASTER OVERDRIVE", Taper::SCALE,  3},
    {7,                   Kind::PANEL_KNOB,   Presence,         1306, 146, 34, "PRESENCE",         Taper::SCALE,  5},
    // strip switches, second line: taper, home, positions, topHigh, clickFlips, labels
    {ID_STRIP_SWITCH + 0, Kind::STRIP_SWITCH, Oversampling,       70,   0,  0, "OVERSAMPLING",
     Taper::NONE, 0, 3, false, false, {"1X", "2X", "4X"}},
    {ID_STRIP_SWITCH + 1, Kind::STRIP_SWITCH, OfflineOversampling, 190, 0,  0, "RENDER",
     Taper::NONE, 0, 3, false, false, {"AS LIVE", "8X", "16X"}},
    {ID_STRIP_SWITCH + 2, Kind::STRIP_SWITCH, Speaker,           310,   0,  0, "SPEAKER",
     Taper::NONE, 0, 2, true,  true,  {"ON", "OFF"}},
    {ID_STRIP_SWITCH + 3, Kind::STRIP_SWITCH, SignalTap,         430,   0,  0, "TAP",
     Taper::NONE, 0, 3, false, false, {"AMP", "PREAMP", "FX SEND"}},
    {ID_STRIP_SWITCH + 4, Kind::STRIP_SWITCH, BassMod,           550,   0,  0, "BASS CK",
     Taper::NONE, 0, 2, false, false, {"1 \xC2\xB5" "F", "3.9 \xC2\xB5" "F"}},
    {ID_INPUT,            Kind::LEVEL_KNOB,   InstrumentLevel,  1010,  72, 22, "INPUT",            Taper::LOG_MV, 100},
    {ID_OUTPUT,           Kind::LEVEL_KNOB,   OutputLevel,      1120,  72, 22, "OUTPUT",           Taper::DB,     0},
    {ID_REF_LINE,         Kind::REF_LINE,     InputReference,   1010, 148,  0, nullptr},
};
// clang-format on

// Zones, in the units of their space. Panel knobs: 1.3 knob radii (44.2 units around a cap of
// radius 34). INPUT and OUTPUT: 32 strip units around the centre. Panel switches: 32 units
// either side of the pivot, 52 above and below it. The jack: 36 units around its centre.
constexpr double KNOB_HIT_R = 44.2, LEVEL_HIT_R = 32.0, SW_HIT_X = 32.0, SW_HIT_Y = 52.0, JACK_HIT_R = 36.0;
// A strip switch, in the toggle's own frame (lever on x = 0, top at y = 0): the nut's centre
// row, which parts a click into a step up or down, and the zone from 32 units left of the lever
// to the end of its labels, rows 26 to 148.
constexpr double TOGGLE_NUT_Y = 88.0;
constexpr double TOGGLE_HIT_LEFT = 32.0, TOGGLE_HIT_RIGHT = 56.0, TOGGLE_HIT_TOP = 26.0, TOGGLE_HIT_BOTTOM = 148.0;
// The reference line: 85 units either side of x, from 12 above the baseline to 6 below it.
constexpr double REF_HIT_HALF_W = 85.0, REF_HIT_ABOVE = 12.0, REF_HIT_BELOW = 6.0;

// The control of id, or null.
constexpr const Control* controlOf(int32_t id) {
    for (const Control& c : CONTROLS)
        if (c.id == id) return &c;
    return nullptr;
}

// The control of id, which must be in the table (checked when compiled where id is constant).
constexpr const Control& control(int32_t id) { return *controlOf(id); }

// A knob's position (0 to 10) for its parameter value v, and the parameter value for position pos
// (clamped to 0..10), in the taper's steps. Defined with the pointer input.
double knobPos(Taper t, double v);
double knobValue(Taper t, double pos);

}  // namespace kgui
