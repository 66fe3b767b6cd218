// The saved state as text: what "clap.state" writes and reads, shared with every
// other way of loading a whole setting (presets).
#pragma once

#include <cstddef>
#include <string>

#include "shell/plugin.h"

// Larger state text is refused unread.
constexpr size_t MAX_STATE = 65536;
// The key of the learned input peak's line, beside the parameter ids.
constexpr long PEAK_KEY = 999;
// The loudest input peak the automatic input reference learns, +24 dBFS (linear 10^(24/20)):
// well above any instrument through an interface. A louder sample is a fault in the stream (a
// corrupt file, a broken plug-in before us), not playing; a stored peak above it is ignored.
constexpr double PEAK_PLAUSIBLE = 15.848931924611133;

// [main-thread] The state text of the instance: "key=value" lines for the 19
// parameters and the learned input peak, each value printed to read back bit for bit.
std::string stateText(const Plugin* pl);

// [main-thread] Applies state text as a whole: keys it does not name take their defaults,
// lines that do not parse are skipped. False, with nothing changed, for text over MAX_STATE.
// When a parameter value changed, asks the host for rescan(CLAP_PARAM_RESCAN_VALUES).
bool loadStateText(Plugin* pl, const std::string& text);
