// The amp's knobs as the plug-in's parameters: one row per zel::Knob, in the enum's order.
// Everything that goes from knobs to parameters, or names a knob, reads this table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "amp/circuit_parts.h"
#include "shell/param_ids.h"

struct KnobParam {
    zel::Knob knob;
    ParamId param;          // the parameter turning it: the panel's 0..10 is the rotation 0..1
    std::string_view name;  // its name in zel-probe's --set NAME=VALUE: the parameter's name in camel case
};

inline constexpr std::array<KnobParam, zel::N_KNOBS> KNOB_PARAMS = {{
    {zel::K_PREAMP_OVERDRIVE, PreampOverdrive, "preampOverdrive"},
    {zel::K_PREAMP_NORMAL, PreampNormal, "preampNormal"},
    {zel::K_BASS, Bass, "bass"},
    {zel::K_MIDDLE, Middle, "middle"},
    {zel::K_TREBLE, Treble, "treble"},
    {zel::K_MASTER_OVERDRIVE, MasterOverdrive, "masterOverdrive"},
    {zel::K_MASTER_NORMAL, MasterNormal, "masterNormal"},
    {zel::K_PRESENCE, Presence, "presence"},
}};

// True when row k holds knob k, for every knob (a missing row holds knob 0).
constexpr bool knobRowsInOrder() noexcept {
    for (std::size_t k = 0; k < KNOB_PARAMS.size(); ++k)
        if (std::size_t(KNOB_PARAMS[k].knob) != k) return false;
    return true;
}
static_assert(knobRowsInOrder(), "KNOB_PARAMS has one row per knob, in the order of zel::Knob");
