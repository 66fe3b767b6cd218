#pragma once

#include "shell/plugin.h"

// [audio-thread] Installs new engines and resets them when needed, before the block's audio.
void maintainEngines(Plugin* pl, uint32_t frames);
