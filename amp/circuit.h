// The amplifier netlist builder: turns component values and a setting into a dk::Net
// plus the tube device records and their solver-group labels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "amp/circuit_parts.h"
#include "amp/tube_models.h"
#include "circuit/net.h"

namespace zel {

// Positions in Built::stage: the tubes whose grid-cathode port the level meters read.
enum Stage : int32_t {
    ST_V1B = 0,   // input stage
    ST_V2A = 1,   // overdrive stage
    ST_V1A = 2,   // normal stage
    ST_V3B = 3,   // stage after the channel relay
    ST_V4B = 4,   // effects return stage
    ST_PI = 5,    // first phase-inverter half
    ST_OUT1 = 6,  // first output pair
    ST_OUT2 = 7,  // second output pair
    N_STAGES = 8
};

// Build modes.
inline constexpr int32_t MODE_WHOLE = 0;   // the whole amplifier
inline constexpr int32_t MODE_PREAMP = 1;  // up to the phase inverter grid
inline constexpr int32_t MODE_POWER = 2;   // from the second cathode follower's output on

// Solver-group label of each stage of tubes. The builder labels every device with the
// label of the stage it belongs to; GRP turns labels into the solver groups.
enum Label : int32_t {
    LABEL_V1B = 0,    // input stage
    LABEL_V2A = 1,    // overdrive stage
    LABEL_THIRD = 2,  // cold-biased third overdrive stage
    LABEL_V1A = 3,    // normal stage
    LABEL_V3B = 4,    // V3B with the cathode follower driving the send
    LABEL_V4B = 5,    // V4B with the cathode follower driving the tone stack
    LABEL_POWER = 6,  // phase inverter and both output pairs
};

// Whole-amplifier solver groups by stage label: every preamp triode in group 0, the phase
// inverter with the output tubes in group 1. Labels 7 and 8 are not handed out.
inline constexpr std::array<int32_t, 9> GRP = {0, 0, 0, 0, 0, 0, 1, 2, 3};

// The switch positions an element's value depends on.
enum When : int8_t {
    W_OVERDRIVE,      // channel relay on the overdrive channel
    W_CRUNCH,         // normal channel in crunch
    W_BRIGHT_CLEAN,   // bright switched in on the clean normal channel
    W_BRIGHT_CRUNCH,  // bright switched in on the crunch normal channel
    W_BASS_MOD,       // bass-mod cathode capacitors
};

// One netlist value that the setting decides: a leg of a pot (or a rheostat) that a knob
// turns, or a switch contact or capacitor. build() computes every such value through
// value(), and records where it put it, so that a new setting can be written into an
// existing netlist without building it again.
struct Control {
    enum Kind : int8_t {
        LEG_UPPER,  // max(1, (1 - x) R): the track between the upper end and the wiper
        LEG_LOWER,  // max(1, x R): the track between the wiper and the lower end
        SWITCHED,   // on when the switch condition holds, else off
    };
    int32_t index = 0;  // in net.rs, or in net.cs when cap
    bool cap = false;
    Kind kind = SWITCHED;
    Knob knob = K_PREAMP_OVERDRIVE;  // legs: the knob, x its rotation
    bool taper = false;              // legs: x is the audio taper of the rotation
    double ohms = 0;                 // legs: track resistance R in ohms
    When when = W_OVERDRIVE;         // SWITCHED: the condition
    double on = 0, off = 0;          // SWITCHED: ohms or farads

    // The element's value for setting s, before the netlist's floor on resistors.
    double value(const Setting& s) const noexcept;
};

struct Built {
    dk::Net net;
    std::vector<dk::Dev> devs;    // in creation order
    std::vector<int32_t> groups;  // solver-group label per device
    // First port (grid, cathode) of each metered tube, indexed by Stage; 0 when the tube
    // is not part of this circuit.
    std::array<int32_t, N_STAGES> stage{};
    // Every element whose value the setting decides, in creation order.
    std::vector<Control> controls;
};

// Audio taper of the bass and master pots: 0 at 0, 0.15 at 0.5, 1 at 1.
double audioTaper(double x) noexcept;

// Builds the netlist for `mode` (MODE_WHOLE, MODE_PREAMP or MODE_POWER). taps may be null;
// each name adds one output (that node against ground) after the fixed outputs.
// withPiGrid adds the phase inverter grid as a fourth output in MODE_PREAMP.
// Pure: equal arguments give equal results.
Built build(const Parts& parts, const Setting& s, const std::vector<std::string>* taps, int32_t mode, bool withPiGrid);

}  // namespace zel
