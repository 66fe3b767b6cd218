/* CLAP extension "clap.configurable-audio-ports/1" (same table under the draft id). */
#ifndef ZEL_ABI_EXT_CONFIGURABLE_AUDIO_PORTS_H
#define ZEL_ABI_EXT_CONFIGURABLE_AUDIO_PORTS_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how a host proposes a new port layout to the plug-in instead of only reading the one it
   has. The host builds an array of requests, one for each port to change, may test it with
   can_apply_configuration, and then submits it with apply_configuration. Both calls take the same
   array and count, and both need the plug-in to be inactive. */
static const char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] = "clap.configurable-audio-ports/1";
/* Compatibility alias for hosts written against the pre-1.2.0 draft. */
static const char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT[] = "clap.configurable-audio-ports.draft1";

/* For "mono" and "stereo" port_details carries nothing and is ignored. */
typedef struct clap_audio_port_configuration_request {
    bool is_input;
    /* Indexes count separately within each direction, so is_input and port_index together identify
       the port. */
    uint32_t port_index;
    uint32_t channel_count;
    const char* port_type;
    const void* port_details;
} clap_audio_port_configuration_request_t;
CLAP_ABI_RECORD(clap_audio_port_configuration_request_t, 32, 8);
/* The bool takes one byte, and three bytes of padding put port_index at 4. */
CLAP_ABI_FIELD(clap_audio_port_configuration_request_t, is_input, 0, 1);
CLAP_ABI_FIELD(clap_audio_port_configuration_request_t, port_index, 4, 4);
CLAP_ABI_FIELD(clap_audio_port_configuration_request_t, channel_count, 8, 4);
CLAP_ABI_FIELD(clap_audio_port_configuration_request_t, port_type, 16, 8);
CLAP_ABI_FIELD(clap_audio_port_configuration_request_t, port_details, 24, 8);

/* A batch is applied as a whole or not at all, so an implementation has to check every request
   before changing its first port; returning false halfway through would leave a mixed layout. */
typedef struct clap_plugin_configurable_audio_ports {
    /* [main-thread && !active] requests: request_count records. */
    bool (*can_apply_configuration)(const clap_plugin_t* plugin,
                                    const clap_audio_port_configuration_request_t* requests, uint32_t request_count);
    /* [main-thread && !active] */
    bool (*apply_configuration)(const clap_plugin_t* plugin, const clap_audio_port_configuration_request_t* requests,
                                uint32_t request_count);
} clap_plugin_configurable_audio_ports_t;
CLAP_ABI_RECORD(clap_plugin_configurable_audio_ports_t, 16, 8);
CLAP_ABI_FIELD(clap_plugin_configurable_audio_ports_t, can_apply_configuration, 0, 8);
CLAP_ABI_FIELD(clap_plugin_configurable_audio_ports_t, apply_configuration, 8, 8);

#ifdef __cplusplus
}
#endif

#endif
