/* The whole CLAP 1.2.2 ABI used by this project: core, every extension and the preset-discovery factory. */
#ifndef ZEL_ABI_CLAP_H
#define ZEL_ABI_CLAP_H

#include "clap_core.h"
#include "ext_audio_ports.h"
#include "ext_configurable_audio_ports.h"
#include "ext_gui.h"
#include "ext_latency.h"
#include "ext_params.h"
#include "ext_preset_load.h"
#include "ext_render.h"
#include "ext_state.h"
#include "ext_timer_support.h"
#include "factory_preset_discovery.h"

#endif
