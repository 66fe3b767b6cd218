// The 19 parameters: their table, the "clap.params" extension, host event intake
// and the editor's queue of edits towards the host.
#pragma once

#include "shell/plugin.h"

// One parameter: names is null for a continuous parameter, else it lists the
// texts of the values 0, 1, 2, ... of an enumerated one.
struct ParamDesc {
    const char* name;
    double min;
    double max;
    double def;
    const char* const* names;
    int32_t nNames;
};

extern const ParamDesc PD[N_PARAMS];
extern const char* const N_CH[2];
extern const char* const N_CR[2];
extern const char* const N_BR[2];
extern const char* const N_OS[3];
extern const char* const N_ROS[3];
extern const char* const N_ONOFF[2];
extern const char* const N_PRE[3];
extern const char* const N_BCK[2];
namespace zwin { extern const char* const N_REF[2]; }

// Ids grouped by role, as bit masks over the parameter id.
constexpr uint32_t bit(ParamId id) { return 1u << id; }
// Not part of the circuit: a change needs no re-settled reference engine.
constexpr uint32_t NON_CIRCUIT_MASK =
    bit(InstrumentLevel) | bit(OutputLevel) | bit(InputReference) | bit(OfflineOversampling);
// Enumerated, but applied without a fade.
constexpr uint32_t NOT_SWITCH_MASK =
    bit(Oversampling) | bit(InputReference) | bit(OfflineOversampling) | bit(Speaker) | bit(SignalTap);
static_assert(NON_CIRCUIT_MASK == 0xE800 && NOT_SWITCH_MASK == 0x3D000, "the masks as first written");

// True for the enumerated parameters whose change is applied under a fade (Channel, Crunch,
// Bright, BassMod).
bool isSwitch(int id);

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
