/* CLAP extension "clap.audio-ports": the plug-in's audio ports. */
#ifndef ZEL_ABI_EXT_AUDIO_PORTS_H
#define ZEL_ABI_EXT_AUDIO_PORTS_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how a host discovers the plug-in's audio ports and how the plug-in announces that they
   changed. The host asks count for one direction, then calls get for each index below that count,
   and the plug-in fills the caller's info record. In the other direction the plug-in passes a
   rescan mask to the host. The id string selects both tables through the get_extension calls of
   the core records. */
static const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static const char CLAP_PORT_MONO[] = "mono";
static const char CLAP_PORT_STEREO[] = "stereo";

/* Bits for the flags field of the port record, combined with OR: a main port that also takes
   doubles reports 1 | 2 = 3. */
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

/* port_type may be null (unspecified); in_place_pair CLAP_INVALID_ID means no pairing. */
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    /* A string compared by content: the constants above are static, so each including source file
       has its own copy at its own address. */
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;
/* The fields end at 284; four bytes of tail padding round the record up to 288, a multiple of its
   8-byte alignment. */
CLAP_ABI_RECORD(clap_audio_port_info_t, 288, 8);
CLAP_ABI_FIELD(clap_audio_port_info_t, id, 0, 4);
CLAP_ABI_FIELD(clap_audio_port_info_t, name, 4, 256);
CLAP_ABI_FIELD(clap_audio_port_info_t, flags, 260, 4);
CLAP_ABI_FIELD(clap_audio_port_info_t, channel_count, 264, 4);
CLAP_ABI_FIELD(clap_audio_port_info_t, port_type, 272, 8);
CLAP_ABI_FIELD(clap_audio_port_info_t, in_place_pair, 280, 4);

typedef struct clap_plugin_audio_ports {
    /* [main-thread] */
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    /* [main-thread] */
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;
CLAP_ABI_RECORD(clap_plugin_audio_ports_t, 16, 8);
CLAP_ABI_FIELD(clap_plugin_audio_ports_t, count, 0, 8);
CLAP_ABI_FIELD(clap_plugin_audio_ports_t, get, 8, 8);

/* Apart from the names bit, these changes need the plug-in to be deactivated before the rescan. */
enum {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    /* [main-thread] */
    bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    /* [main-thread] */
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;
CLAP_ABI_RECORD(clap_host_audio_ports_t, 16, 8);
CLAP_ABI_FIELD(clap_host_audio_ports_t, is_rescan_flag_supported, 0, 8);
CLAP_ABI_FIELD(clap_host_audio_ports_t, rescan, 8, 8);

#ifdef __cplusplus
}
#endif

#endif
