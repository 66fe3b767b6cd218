#pragma once

#include "shell/plugin.h"

// [audio-thread] Installs new engines and resets them when needed, before the block's audio.
// p is the block's process record (frames_count > 0).
void maintainEngines(Plugin* pl, const clap_process_t* p);
