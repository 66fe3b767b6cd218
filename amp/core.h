// The amp core: one complete, running amplifier circuit at one sample rate, kept in step
// with a knob and switch setting. apply() moves the circuit to a new setting without
// losing its state; init() also places it at the amplifier's idle operating point;
// response() gives the small-signal frequency response of the present operating point.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "amp/circuit.h"
#include "amp/circuit_parts.h"
#include "amp/speaker.h"
#include "circuit/compiler.h"
#include "circuit/net.h"
#include "circuit/runner.h"

namespace zel {

// Node voltage of the amplifier at rest, in volts.
struct IdleV {
    std::string_view node;
    double v;
};

// Where the real amplifier rests with the default parts and setting. init() starts the
// circuit from these voltages; every node missing here starts at 0 V.
inline constexpr std::array<IdleV, 40> IDLE = {{
    {"B1", 496.996}, {"B2", 495.053}, {"B3", 379.672},  {"B4", 361.286},  {"B5", 352.776}, {"BIAS", -58.103},
    {"F", 12.306},   {"T", 41.645},   {"a5", 495.248},  {"a5w", 496.998}, {"a6", 495.244}, {"a6w", 496.994},
    {"c5", -58.103}, {"c6", -58.103}, {"chk", 496.996}, {"f1", 189.163},  {"f2", 203.924}, {"fx", 1.873},
    {"g5", -58.103}, {"g6", -58.103}, {"ga", 41.645},   {"gb", 41.645},   {"k1", 1.465},   {"k2", 2.012},
    {"k3", 4.21},    {"k4", 1.567},   {"k5", 1.766},    {"kc", 2.154},    {"kp", 43.024},  {"p1", 173.664},
    {"p2", 249.505}, {"p3", 350.491}, {"p4", 188.121},  {"p5", 203.107},  {"pa", 251.865}, {"pb", 242.148},
    {"pc", 254.882}, {"s5", 494.126}, {"s6", 494.126},  {"ts", 203.924},
}};

// Source inputs of a whole-amplifier or power circuit besides the signal: the main supply
// less the rectifier drop, and the bias supply.
inline constexpr double RECTIFIER_DROP = 0.62;

struct Core {
    double fs = 48000;  // sample rate the circuit is compiled for
    Parts parts;
    Setting setting;    // the setting last applied
    dk::Net net;        // the netlist the runner runs
    dk::Runner runner;  // compiled system, devices, state and solver settings
    Built built;        // the latest build's stage indices (they feed the level meters)
                        // and the controls apply() writes the setting through
    dk::Compiler compiler;
    // Node names added as outputs after the fixed ones; not owned, may be null, must
    // outlive every apply().
    const std::vector<std::string>* taps = nullptr;
    int32_t mode = MODE_WHOLE;
    bool withPiGrid = false;
    double responseGain = 1.0;  // factor of response() in MODE_PREAMP
    bool speakerOn = false;     // response() includes the speaker filter
    bool plotAtSend = false;    // MODE_PREAMP response() reads "send" instead of "ga"
    spkv::Filter speaker;

    // Storage of apply(), sized by rebuild() like the running system and copied with
    // the core, so that a setting change in this core or in a copy allocates nothing:
    // the system compiled into, which the runner then takes over while handing back the
    // one it ran, and the capacitor conductances before the change.
    struct Work {
        dk::Sys sys;
        std::vector<double> oldG;
    };
    Work work;
    // What the netlist was built for: apply() builds it again when any of these changed.
    struct Shape {
        int32_t mode = -1;
        bool withPiGrid = false;
        const std::vector<std::string>* taps = nullptr;
        std::size_t tapCount = 0;
        bool operator==(const Shape&) const = default;
    };
    Shape shape;

    // Full start at rate fs: fresh runner, netlist for s, circuit placed at IDLE.
    void init(double rate, const Parts& p, const Setting& s);

    // Moves the circuit to setting s, keeping the solver state; a capacitor whose value
    // changed keeps its voltage. The values the setting decides (built.controls) are
    // written into the netlist and compiled (incrementally when only resistor values
    // changed) into storage sized by rebuild(): nothing is allocated. The result is
    // exactly that of rebuild(s); on the fast path (runner.fast), where only resistor
    // values changed, the compiled system is updated in place instead (dk::Compiler::carry),
    // which equals it to rounding. Falls back to rebuild() when no netlist was built yet
    // or mode, withPiGrid or taps changed since.
    void apply(const Setting& s);

    // The same by building the netlist from scratch and compiling it. Allocates; not for
    // the audio thread.
    void rebuild(const Setting& s);

    // Complex small-signal gain from the signal input to the output node (speaker
    // terminals "s8", or "ga"/"send" in MODE_PREAMP) at f hertz, tubes linearised at
    // the present port voltages. Throws std::out_of_range ("map::at") when the node
    // is missing (also before init).
    std::complex<double> response(double f) const;

    // Places the circuit at the node voltages v (v[node], ground first, at least
    // net.count + 1 entries): capacitor states -capG * (V(a) - V(b)), port voltages
    // and the predictor's previous ports V(a) - V(b). Other states are left alone.
    void placeAt(const std::vector<double>& v);

    // Compiles net into work.sys and hands it to the runner, keeping capacitor voltages.
    void recompile();
    Shape shapeNow() const noexcept { return {mode, withPiGrid, taps, taps ? taps->size() : 0}; }

    // Inputs (0, SUPPLY_V - 0.62, BIAS_V) that hold the whole amplifier at rest.
    std::array<double, 3> restInputs() const noexcept { return {0.0, parts[SUPPLY_V] - RECTIFIER_DROP, parts[BIAS_V]}; }
};

// Voltage of every node (index = node number, 0 = ground) for the core's present
// state x, port currents i and the inputs u (one per system input):
// y = Ys x + Yu u + Yi i of a system with one output per node. Compiles a copy of the
// netlist; not for the audio thread. Empty when that compilation fails.
std::vector<double> nodeVoltages(const Core& c, const double* u);

// Node voltage by name from nodeVoltages(); throws std::out_of_range for a missing name.
double nodeV(const Core& c, const std::vector<double>& v, const std::string& name);

}  // namespace zel
