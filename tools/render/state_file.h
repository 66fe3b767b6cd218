// State files of zel-render and zel-live: read whole, checked to be our plug-in's state text
// before the plug-in sees them, written through zh::OutFile.
#pragma once

#include <string>
#include <vector>

#include "tools/host/zelhost.h"

namespace zr {

// The id of the plug-in whose state text the tools check (another plug-in's state goes to it
// unchecked: its format is its own).
constexpr const char OUR_PLUGIN_ID[] = "com.zarnwick.kestova-zel100";

// Why `text` is not a state text of ours, or empty when it is one. The plug-in saves one
// "KEY=VALUE" line per parameter id and one for its learned input peak; presets hold the
// parameter lines only. So: every line that is not blank is a whole number, "=" and a number
// (spaces and a carriage return around them allowed), and at least one key is in `paramIds`.
// Keys outside `paramIds` are allowed (the plug-in skips them), so older and newer states load.
std::string stateTextFault(const std::string& text, const std::vector<clap_id>& paramIds);

// [main-thread] Loads the state in `path` into the instance. False, with nothing changed, when
// the file does not exist and `missingOk`. Throws Error, with nothing changed, when it cannot be
// read whole (a folder, a read error, over 1 MiB), is not a state text of ours, or the plug-in
// rejects it.
bool loadStateFile(zh::Instance& inst, const std::string& path, bool missingOk = false);

// [main-thread] Saves the instance's state to `path` through zh::OutFile: a regular file is
// replaced whole (through a link, the link stays), a device or FIFO is written. Throws Error.
void saveStateFile(zh::Instance& inst, const std::string& path);

}  // namespace zr
