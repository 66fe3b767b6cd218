// zel-live's dealings with the plug-in outside the audio path: finding the module, the state
// file, the port layout.
#pragma once

#include <string>

#include "tools/host/zelhost.h"
#include "tools/live/options.h"

namespace zl {

constexpr const char* MODULE_FILE = "kestova-zel100.clap";

// The module to load: `given` when set; otherwise the first that exists of: next to this program,
// <prefix>/lib/clap for a program in <prefix>/bin, ~/.clap, /usr/lib/clap. Throws Error when none
// exists.
std::string findModule(const std::string& given);

// [main-thread] Checks before the run that `path` can be read at start and written later (the
// state is loaded and saved with zr::loadStateFile and zr::saveStateFile): an existing file must
// be a regular file (or a link to one), a missing one needs an existing folder where the links
// lead. Throws Error.
void checkStateTarget(const std::string& path);

// [main-thread, inactive] Asks for a mono input and a stereo output port (our JACK ports) and
// returns the channel counts the plug-in ends up with. Throws Error for a layout we cannot feed.
void configurePorts(zh::Instance& inst, uint32_t& inChannels, uint32_t& outChannels);

}  // namespace zl
