// zel-live's dealings with the plug-in outside the audio path: finding the module, the state
// file, the port layout.
#pragma once

#include <string>

#include "tools/host/zelhost.h"
#include "tools/live/options.h"

namespace zl {

constexpr const char *MODULE_FILE = "kestova-zel100.clap";

// The module to load: `given` when set; otherwise the module next to this program, then the
// one in ~/.clap. Throws Error when none exists.
std::string findModule(const std::string &given);

// [main-thread] Loads the state from `path`. False (and nothing changed) when the file does not
// exist yet; throws Error when it exists but cannot be read whole or the plug-in rejects it.
bool loadStateFile(zh::Instance &inst, const std::string &path);
// [main-thread] Checks before the run that a state can be written to `path` later: a missing
// file needs an existing folder. Throws Error.
void checkStateTarget(const std::string &path);
// [main-thread] Writes the state to `path` through a temporary file that replaces it.
// Throws Error.
void saveStateFile(zh::Instance &inst, const std::string &path);

// [main-thread, inactive] Asks for a mono input and a stereo output port (our JACK ports) and
// returns the channel counts the plug-in ends up with. Throws Error for a layout we cannot feed.
void configurePorts(zh::Instance &inst, uint32_t &inChannels, uint32_t &outChannels);

} // namespace zl
