// Knob and switch setting of the amplifier, and the table of its component values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

// Front-panel state. Knob rotations are fractions 0..1; the tapers are applied by the
// netlist builder, not here.
struct Setting {
    double preampOverdrive = 0.5;  // overdrive gain pot, linear
    double preampNormal = 0.5;     // normal-channel gain pot, linear
    double bass = 0.5;             // audio taper
    double middle = 0.5;           // linear
    double treble = 0.5;           // linear
    double masterOverdrive = 0.3;  // audio taper
    double masterNormal = 0.3;     // audio taper
    double presence = 0.5;         // linear
    bool overdrive = true;         // channel relay: overdrive channel selected
    bool crunch = false;           // normal channel in crunch instead of clean
    bool bright = false;           // normal-channel bright capacitor switched in
    bool bassMod = false;          // cathode bypass of V1B, V2A, V3B is P45 instead of 1 uF

    bool operator==(const Setting&) const = default;
};

inline constexpr int32_t N_PARTS = 103;

// Component values P0..P102 in ohms, farads, henries, volts and hertz. P82 (main supply)
// and P94 (bias supply) are not netlist values: the engine feeds them as source inputs.
struct Parts {
    std::array<double, N_PARTS> p = {
        1000000,     // P0   input to ground
        68000,       // P1   input grid stopper
        220000,      // P2   V1B plate load
        1800,        // P3   V1B cathode resistor
        1e-06,       // P4   V1B cathode capacitor
        2e-08,       // P5   V1B output coupling
        470000,      // P6   overdrive feed resistor
        2e-09,       // P7   capacitor across P6
        500000,      // P8   overdrive gain pot
        1e-09,       // P9   bright capacitor on gain pot
        470000,      // P10  V2A grid resistor
        100000,      // P11  V2A plate load
        1800,        // P12  V2A cathode resistor
        1e-06,       // P13  V2A cathode capacitor
        2e-08,       // P14  V2A output coupling
        470000,      // P15  third-stage series resistor
        1000000,     // P16  third-stage grid to ground
        39000,       // P17  third-stage cathode resistor
        100000,      // P18  third-stage plate load
        1e-09,       // P19  capacitor across P18
        2e-08,       // P20  third-stage output coupling
        2200000,     // P21  third-stage output to ground
        470000,      // P22  normal feed resistor
        39000,       // P23  clean divider to ground
        470000,      // P24  clean series resistor
        4.7e-10,     // P25  normal bright capacitor
        500000,      // P26  normal gain pot
        100000,      // P27  V1A plate load
        2200,        // P28  V1A cathode resistor
        2e-08,       // P29  V1A output coupling
        2200000,     // P30  normal mix resistor
        1.2e-10,     // P31  capacitor across P30
        330000,      // P32  mix node to ground
        220000,      // P33  V3B grid resistor
        220000,      // P34  V3B plate load
        1800,        // P35  V3B cathode resistor
        1e-06,       // P36  V3B cathode capacitor
        100000,      // P37  send divider, upper
        1000,        // P38  send divider, lower
        1e-06,       // P39  send coupling
        1000000,     // P40  return grid resistor
        220000,      // P41  V4B plate load
        2200,        // P42  V4B cathode resistor
        2.5e-05,     // P43  V4B cathode capacitor
        100000,      // P44  second cathode follower load
        3.9e-06,     // P45  cathode capacitor with bassMod
        4.7e-10,     // P46  treble capacitor
        47000,       // P47  tone stack series resistor
        2e-08,       // P48  bass capacitor
        2e-08,       // P49  middle capacitor
        250000,      // P50  treble pot
        1000000,     // P51  bass pot
        25000,       // P52  middle pot
        1000000,     // P53  each master pot
        2e-08,       // P54  phase inverter input coupling
        1000000,     // P55  phase inverter grid resistors
        470,         // P56  phase inverter cathode resistor
        10000,       // P57  tail resistor, upper
        4700,        // P58  tail resistor, lower
        1e-07,       // P59  second inverter grid to tail
        1e-07,       // P60  presence capacitor
        25000,       // P61  presence pot
        82000,       // P62  inverter plate load a
        100000,      // P63  inverter plate load b
        4.7e-11,     // P64  capacitor between inverter plates
        39000,       // P65  feedback resistor
        4.7e-08,     // P66  output-tube grid coupling
        220000,      // P67  bias feed resistor
        1100,        // P68  output-tube grid stopper
        235,         // P69  screen resistor (per pair)
        1.6e-12,     // P70  triode grid-cathode capacitance
        1.7e-12,     // P71  triode grid-plate capacitance
        600,         // P72  closed switch contact
        50000000,    // P73  open switch contact
        2200,        // P74  output transformer primary impedance for 8 ohm
        25,          // P75  primary inductance (whole primary)
        50,          // P76  primary winding resistance (whole)
        0.2,         // P77  secondary winding resistance
        0.9999,      // P78  coupling between primary halves
        0.9998,      // P79  coupling primary to secondary
        4e-10,       // P80  primary interwinding capacitance
        100000,      // P81  primary damping resistor
        510.45,      // P82  main supply voltage
        80,          // P83  supply source resistance (0.5 ohm is added)
        0.0002,      // P84  first filter capacitor
        10,          // P85  choke inductance
        100,         // P86  choke resistance
        0.0001,      // P87  screen supply capacitor
        10000,       // P88  dropping resistor to preamp supply
        4e-05,       // P89  preamp supply capacitor
        15000,       // P90  dropping resistor to B4
        1e-05,       // P91  B4 capacitor
        15000,       // P92  dropping resistor to B5
        1e-05,       // P93  B5 capacitor
        -58.103,     // P94  bias supply voltage
        15000,       // P95  bias supply source resistance
        1e-05,       // P96  bias filter capacitor
        6.4,         // P97  speaker voice-coil resistance Re
        0.0006,      // P98  voice-coil inductance Le
        30,          // P99  resistor across Le
        110,         // P100 speaker resonance frequency
        6,           // P101 speaker mechanical Q (Qms)
        1,           // P102 speaker electrical Q (Qes)
    };

    double operator[](int32_t k) const noexcept { return p[static_cast<std::size_t>(k)]; }
    double& operator[](int32_t k) noexcept { return p[static_cast<std::size_t>(k)]; }

    bool operator==(const Parts&) const = default;
};

}  // namespace zel
