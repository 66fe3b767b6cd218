// The 19 parameters: their table, the "clap.params" extension, host event intake
// and the editor's queue of edits towards the host.
#pragma once

#include <array>

#include "shell/plugin.h"

// How a parameter's value reads as text: a knob's "5.0", a level's "+1.5 dB", the instrument
// level's "100 mV (-23.8 dBu)", or one of the row's value names.
enum class Format : uint8_t { Knob, Decibels, Millivolts, Names };

// The unit written after the number, and accepted after it when read back; null for none.
constexpr const char* unitOf(Format f) {
    return f == Format::Decibels ? "dB" : (f == Format::Millivolts ? "mV" : nullptr);
}

// One parameter.
struct ParamDesc {
    const char* name;
    double min, max, def;
    Format format;
    std::array<const char*, 3> names;  // Format::Names: the texts of the values 0, 1, 2, ...
    bool fades;                        // a change is applied under a fade-out and fade-in (a switch in the signal path)
    bool circuit;                      // part of the circuit: a change asks for a re-settled reference engine

    constexpr int32_t nNames() const {
        int32_t n = 0;
        for (const char* s : names) n += s != nullptr;
        return n;
    }
};

// The table, in id order. Names are what hosts show and what the state and presets' texts use.
inline constexpr ParamDesc PD[N_PARAMS] = {
    {"Preamp Normal", 0, 10, 5, Format::Knob, {}, false, true},
    {"Preamp Overdrive", 0, 10, 5, Format::Knob, {}, false, true},
    {"Bass", 0, 10, 5, Format::Knob, {}, false, true},
    {"Middle", 0, 10, 5, Format::Knob, {}, false, true},
    {"Treble", 0, 10, 5, Format::Knob, {}, false, true},
    {"Master Normal", 0, 10, 3, Format::Knob, {}, false, true},
    {"Master Overdrive", 0, 10, 3, Format::Knob, {}, false, true},
    {"Presence", 0, 10, 5, Format::Knob, {}, false, true},
    {"Channel", 0, 1, 1, Format::Names, {"Normal", "Overdrive"}, true, true},
    {"Normal channel: Clean/Crunch", 0, 1, 0, Format::Names, {"Clean", "Crunch"}, true, true},
    {"Normal channel: Bright", 0, 1, 0, Format::Names, {"Normal", "Bright"}, true, true},
    {"Instrument level (mV peak)", 1, 5000, 100, Format::Millivolts, {}, false, false},
    {"Oversampling (distortion)", 0, 2, 1, Format::Names, {"1x", "2x", "4x"}, false, true},
    {"Output level (dB)", -36, 24, 0, Format::Decibels, {}, false, false},
    {"Input reference",
     0,
     1,
     0,
     Format::Names,
     {"Peak of your playing (auto)", "0 dBFS (fixed, before this version)"},
     false,
     false},
    {"Oversampling when rendering offline", 0, 2, 1, Format::Names, {"Same as live", "8x", "16x"}, false, false},
    {"Speaker (Celestion Vintage 30, data sheet curve)", 0, 1, 0, Format::Names, {"Off", "On"}, false, true},
    {"Signal tap",
     0,
     2,
     0,
     Format::Names,
     {"Speaker output (whole amp)", "After preamp (phase inverter grid, power amp not computed)",
      "FX send (before V4B and tone stack)"},
     false,
     true},
    {"Cathode caps V1B, V2A, V3B (bass mod)", 0, 1, 0, Format::Names, {"1 uF (original)", "3.9 uF (bass)"}, true, true},
};

// The ids outside the circuit, as a bit mask over the parameter id.
constexpr uint32_t nonCircuitMask() {
    uint32_t m = 0;
    for (int k = 0; k < N_PARAMS; ++k) m |= PD[k].circuit ? 0u : 1u << k;
    return m;
}
constexpr uint32_t NON_CIRCUIT_MASK = nonCircuitMask();
static_assert(NON_CIRCUIT_MASK ==
              ((1u << InstrumentLevel) | (1u << OutputLevel) | (1u << InputReference) | (1u << OfflineOversampling)));

extern const clap_plugin_params_t EXT_PARAMS;

// A value clamped into the range of parameter id; NaN becomes the maximum.
double clampParam(int id, double v);

// [audio-thread, or whoever calls flush] Takes the host's parameter-value events.
void apply_events(Plugin* pl, const clap_input_events_t* in);
// [audio-thread, or whoever calls flush] Sends the editor's waiting events to the host; one the
// host refuses waits, with those after it, for the next call. Without a list they are dropped.
void emit_gui(Plugin* pl, const clap_output_events_t* out);

// The editor's producers. [main-thread]
// A value edit of parameter p to v; queues gesture and value events and asks the host to flush.
void guiSetParam(Plugin* pl, int p, double v);
// Opens a gesture on p (closing any other open one first).
void guiGestureBegin(Plugin* pl, int p);
// Closes the gesture on p; ignored unless p's gesture is open.
void guiGestureEnd(Plugin* pl, int p);
