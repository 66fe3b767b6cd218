// Knob and switch setting of the amplifier, and the table of its component values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

// The knobs, indexing Setting::knobs. A knob added here needs its row in the shell's
// knob table (shell/knob_params.h) and its pots in the netlist (amp/circuit.cpp).
enum Knob : int8_t {
    K_PREAMP_OVERDRIVE,  // overdrive gain pot, linear
    K_PREAMP_NORMAL,     // normal-channel gain pot, linear
    K_BASS,              // audio taper
    K_MIDDLE,            // linear
    K_TREBLE,            // linear
    K_MASTER_OVERDRIVE,  // audio taper
    K_MASTER_NORMAL,     // audio taper
    K_PRESENCE,          // linear
    N_KNOBS
};

// The panel's switches; the plug-in applies them at once, under its fade.
struct Switches {
    bool overdrive = true;  // channel relay: overdrive channel selected
    bool crunch = false;    // normal channel in crunch instead of clean
    bool bright = false;    // normal-channel bright capacitor switched in
    bool bassMod = false;   // cathode bypass of V1B, V2A, V3B is BASS_MOD_C instead of 1 uF

    bool operator==(const Switches&) const = default;
};

// Rotations of a knob at rest: half, but the two masters at 0.3.
constexpr std::array<double, N_KNOBS> restRotations() noexcept {
    std::array<double, N_KNOBS> r{};
    r.fill(0.5);
    r[std::size_t(K_MASTER_OVERDRIVE)] = r[std::size_t(K_MASTER_NORMAL)] = 0.3;
    return r;
}

// Front-panel state. Knob rotations are fractions 0..1; the tapers are applied by the
// netlist builder, not here.
struct Setting {
    std::array<double, N_KNOBS> knobs = restRotations();  // rotations indexed by Knob
    Switches switches;

    // Rotation of knob k, e.g. s[K_BASS].
    double operator[](Knob k) const noexcept { return knobs[static_cast<std::size_t>(k)]; }
    double& operator[](Knob k) noexcept { return knobs[static_cast<std::size_t>(k)]; }

    // All knobs compare equal (a NaN never does) and the switches match.
    bool operator==(const Setting&) const = default;
};

inline constexpr int32_t N_PARTS = 103;

// Index of each component value in Parts, named for the part's place in the schematic.
// Suffixes give the kind: _R resistor, _C capacitor, _POT potentiometer track, _L
// inductance, _K coupling factor, _V voltage. The comment gives the table index.
enum PartId : int32_t {
    // Input stage V1B.
    INPUT_R = 0,          // P0   input to ground
    INPUT_STOPPER_R = 1,  // P1   input grid stopper
    V1B_PLATE_R = 2,      // P2
    V1B_CATHODE_R = 3,    // P3
    V1B_CATHODE_C = 4,    // P4   bypass, replaced by BASS_MOD_C with bassMod
    V1B_COUPLING_C = 5,   // P5
    // Overdrive channel: gain pot and V2A.
    OD_FEED_R = 6,        // P6
    OD_FEED_C = 7,        // P7   across OD_FEED_R
    OD_GAIN_POT = 8,      // P8
    OD_BRIGHT_C = 9,      // P9   across the upper leg of the gain pot
    V2A_GRID_R = 10,      // P10
    V2A_PLATE_R = 11,     // P11
    V2A_CATHODE_R = 12,   // P12
    V2A_CATHODE_C = 13,   // P13
    V2A_COUPLING_C = 14,  // P14
    // Cold-biased third overdrive stage.
    THIRD_SERIES_R = 15,    // P15
    THIRD_GRID_R = 16,      // P16  grid to ground
    THIRD_CATHODE_R = 17,   // P17
    THIRD_PLATE_R = 18,     // P18
    THIRD_PLATE_C = 19,     // P19  across THIRD_PLATE_R
    THIRD_COUPLING_C = 20,  // P20
    THIRD_OUT_R = 21,       // P21  output to ground
    // Normal channel: clean divider or crunch, bright capacitor, gain pot, V1A, mixing.
    NORMAL_FEED_R = 22,    // P22
    CLEAN_SHUNT_R = 23,    // P23  clean divider to ground
    CLEAN_SERIES_R = 24,   // P24
    NORMAL_BRIGHT_C = 25,  // P25
    NORMAL_GAIN_POT = 26,  // P26
    V1A_PLATE_R = 27,      // P27
    V1A_CATHODE_R = 28,    // P28
    V1A_COUPLING_C = 29,   // P29
    MIX_R = 30,            // P30  normal channel into the mix node
    MIX_C = 31,            // P31  across MIX_R
    MIX_SHUNT_R = 32,      // P32  mix node to ground
    // V3B and the cathode follower driving the effects send.
    V3B_GRID_R = 33,     // P33
    V3B_PLATE_R = 34,    // P34
    V3B_CATHODE_R = 35,  // P35
    V3B_CATHODE_C = 36,  // P36
    SEND_UPPER_R = 37,   // P37  send divider
    SEND_LOWER_R = 38,   // P38
    SEND_C = 39,         // P39  send coupling
    // Effects return V4B and the cathode follower driving the tone stack.
    RETURN_GRID_R = 40,  // P40
    V4B_PLATE_R = 41,    // P41
    V4B_CATHODE_R = 42,  // P42
    V4B_CATHODE_C = 43,  // P43  never switched
    FOLLOWER_R = 44,     // P44  second cathode follower load
    BASS_MOD_C = 45,     // P45  cathode bypass of V1B, V2A, V3B with bassMod
    // Tone stack and masters.
    TREBLE_C = 46,       // P46
    TONE_SERIES_R = 47,  // P47
    BASS_C = 48,         // P48
    MIDDLE_C = 49,       // P49
    TREBLE_POT = 50,     // P50
    BASS_POT = 51,       // P51
    MIDDLE_POT = 52,     // P52
    MASTER_POT = 53,     // P53  each of the two masters
    // Phase inverter with feedback and presence.
    PI_COUPLING_C = 54,  // P54
    PI_GRID_R = 55,      // P55  each grid resistor
    PI_CATHODE_R = 56,   // P56
    TAIL_UPPER_R = 57,   // P57
    TAIL_LOWER_R = 58,   // P58
    PI_GRID_B_C = 59,    // P59  second inverter grid to tail
    PRESENCE_C = 60,     // P60
    PRESENCE_POT = 61,   // P61
    PI_PLATE_A_R = 62,   // P62
    PI_PLATE_B_R = 63,   // P63
    PI_PLATES_C = 64,    // P64  between the inverter plates
    FEEDBACK_R = 65,     // P65  from the 4 ohm tap into the tail
    // Output tubes.
    OUT_COUPLING_C = 66,      // P66
    BIAS_FEED_R = 67,         // P67
    OUT_GRID_STOPPER_R = 68,  // P68
    SCREEN_R = 69,            // P69  per pair
    // Triode interelectrode capacitances and switch contacts.
    TRIODE_GK_C = 70,      // P70  grid to cathode
    TRIODE_GP_C = 71,      // P71  grid to plate
    SWITCH_CLOSED_R = 72,  // P72
    SWITCH_OPEN_R = 73,    // P73
    // Output transformer.
    OT_PRIMARY_Z = 74,    // P74  primary impedance for 8 ohm, ohms
    OT_PRIMARY_L = 75,    // P75  whole primary
    OT_PRIMARY_R = 76,    // P76  whole primary winding
    OT_SECONDARY_R = 77,  // P77
    OT_HALVES_K = 78,     // P78  between the primary halves
    OT_SECONDARY_K = 79,  // P79  primary to secondary
    OT_PRIMARY_C = 80,    // P80  interwinding
    OT_DAMPING_R = 81,    // P81
    // Power supply.
    SUPPLY_V = 82,         // P82  main supply, a source input of the circuit
    SUPPLY_R = 83,         // P83  source resistance, 0.5 ohm added
    SUPPLY_C = 84,         // P84  first filter capacitor (B1)
    CHOKE_L = 85,          // P85
    CHOKE_R = 86,          // P86
    SCREEN_SUPPLY_C = 87,  // P87  (B2)
    PREAMP_DROP_R = 88,    // P88  B2 to B3
    PREAMP_SUPPLY_C = 89,  // P89  (B3)
    B4_DROP_R = 90,        // P90  B3 to B4
    B4_C = 91,             // P91
    B5_DROP_R = 92,        // P92  B3 to B5
    B5_C = 93,             // P93
    BIAS_V = 94,           // P94  bias supply, a source input of the circuit
    BIAS_R = 95,           // P95  source resistance
    BIAS_C = 96,           // P96
    // Speaker.
    SPEAKER_RE = 97,    // P97  voice-coil resistance
    SPEAKER_LE = 98,    // P98  voice-coil inductance
    SPEAKER_LE_R = 99,  // P99  across SPEAKER_LE
    SPEAKER_FS = 100,   // P100 resonance frequency, hertz
    SPEAKER_QMS = 101,  // P101 mechanical Q
    SPEAKER_QES = 102,  // P102 electrical Q
};
static_assert(SPEAKER_QES + 1 == N_PARTS);

// Component values P0..P102 (indexed by PartId) in ohms, farads, henries, volts and
// hertz. P82 (SUPPLY_V) and P94 (BIAS_V) are not netlist values: the engine feeds them
// as source inputs.
struct Parts {
    std::array<double, N_PARTS> p = {
        1000000,   // P0   input to ground
        68000,     // P1   input grid stopper
        220000,    // P2   V1B plate load
        1800,      // P3   V1B cathode resistor
        1e-06,     // P4   V1B cathode capacitor
        2e-08,     // P5   V1B output coupling
        470000,    // P6   overdrive feed resistor
        2e-09,     // P7   capacitor across P6
        500000,    // P8   overdrive gain pot
        1e-09,     // P9   bright capacitor on gain pot
        470000,    // P10  V2A grid resistor
        100000,    // P11  V2A plate load
        1800,      // P12  V2A cathode resistor
        1e-06,     // P13  V2A cathode capacitor
        2e-08,     // P14  V2A output coupling
        470000,    // P15  third-stage series resistor
        1000000,   // P16  third-stage grid to ground
        39000,     // P17  third-stage cathode resistor
        100000,    // P18  third-stage plate load
        1e-09,     // P19  capacitor across P18
        2e-08,     // P20  third-stage output coupling
        2200000,   // P21  third-stage output to ground
        470000,    // P22  normal feed resistor
        39000,     // P23  clean divider to ground
        470000,    // P24  clean series resistor
        4.7e-10,   // P25  normal bright capacitor
        500000,    // P26  normal gain pot
        100000,    // P27  V1A plate load
        2200,      // P28  V1A cathode resistor
        2e-08,     // P29  V1A output coupling
        2200000,   // P30  normal mix resistor
        1.2e-10,   // P31  capacitor across P30
        330000,    // P32  mix node to ground
        220000,    // P33  V3B grid resistor
        220000,    // P34  V3B plate load
        1800,      // P35  V3B cathode resistor
        1e-06,     // P36  V3B cathode capacitor
        100000,    // P37  send divider, upper
        1000,      // P38  send divider, lower
        1e-06,     // P39  send coupling
        1000000,   // P40  return grid resistor
        220000,    // P41  V4B plate load
        2200,      // P42  V4B cathode resistor
        2.5e-05,   // P43  V4B cathode capacitor
        100000,    // P44  second cathode follower load
        3.9e-06,   // P45  cathode capacitor with bassMod
        4.7e-10,   // P46  treble capacitor
        47000,     // P47  tone stack series resistor
        2e-08,     // P48  bass capacitor
        2e-08,     // P49  middle capacitor
        250000,    // P50  treble pot
        1000000,   // P51  bass pot
        25000,     // P52  middle pot
        1000000,   // P53  each master pot
        2e-08,     // P54  phase inverter input coupling
        1000000,   // P55  phase inverter grid resistors
        470,       // P56  phase inverter cathode resistor
        10000,     // P57  tail resistor, upper
        4700,      // P58  tail resistor, lower
        1e-07,     // P59  second inverter grid to tail
        1e-07,     // P60  presence capacitor
        25000,     // P61  presence pot
        82000,     // P62  inverter plate load a
        100000,    // P63  inverter plate load b
        4.7e-11,   // P64  capacitor between inverter plates
        39000,     // P65  feedback resistor
        4.7e-08,   // P66  output-tube grid coupling
        220000,    // P67  bias feed resistor
        1100,      // P68  output-tube grid stopper
        235,       // P69  screen resistor (per pair)
        1.6e-12,   // P70  triode grid-cathode capacitance
        1.7e-12,   // P71  triode grid-plate capacitance
        600,       // P72  closed switch contact
        50000000,  // P73  open switch contact
        2200,      // P74  output transformer primary impedance for 8 ohm
        25,        // P75  primary inductance (whole primary)
        50,        // P76  primary winding resistance (whole)
        0.2,       // P77  secondary winding resistance
        0.9999,    // P78  coupling between primary halves
        0.9998,    // P79  coupling primary to secondary
        4e-10,     // P80  primary interwinding capacitance
        100000,    // P81  primary damping resistor
        510.45,    // P82  main supply voltage
        80,        // P83  supply source resistance (0.5 ohm is added)
        0.0002,    // P84  first filter capacitor
        10,        // P85  choke inductance
        100,       // P86  choke resistance
        0.0001,    // P87  screen supply capacitor
        10000,     // P88  dropping resistor to preamp supply
        4e-05,     // P89  preamp supply capacitor
        15000,     // P90  dropping resistor to B4
        1e-05,     // P91  B4 capacitor
        15000,     // P92  dropping resistor to B5
        1e-05,     // P93  B5 capacitor
        -58.103,   // P94  bias supply voltage
        15000,     // P95  bias supply source resistance
        1e-05,     // P96  bias filter capacitor
        6.4,       // P97  speaker voice-coil resistance Re
        0.0006,    // P98  voice-coil inductance Le
        30,        // P99  resistor across Le
        110,       // P100 speaker resonance frequency
        6,         // P101 speaker mechanical Q (Qms)
        1,         // P102 speaker electrical Q (Qes)
    };

    // Parts indexed by PartId, e.g. P[V4B_PLATE_R].
    double operator[](int32_t k) const noexcept { return p[static_cast<std::size_t>(k)]; }
    double& operator[](int32_t k) noexcept { return p[static_cast<std::size_t>(k)]; }

    bool operator==(const Parts&) const = default;
};

}  // namespace zel
