/* CLAP extension "clap.params": parameter list, values, texts and flush. */
#ifndef ZEL_ABI_EXT_PARAMS_H
#define ZEL_ABI_EXT_PARAMS_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how a host lists, reads, formats and changes parameters. The host walks the indexes
   below count with get_info, then uses the id from each record for values and texts. Changes do
   not go through a setter: they arrive as events, in process while audio runs or through flush
   otherwise, and the plug-in reports its own changes on the output list. The host table lets the
   plug-in ask for a rescan, a clear or a flush. */
static const char CLAP_EXT_PARAMS[] = "clap.params";

typedef uint32_t clap_param_info_flags;
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;
static_assert(sizeof(clap_param_info_flags) == 4, "clap_param_info_flags");
static_assert(sizeof(clap_param_rescan_flags) == 4, "clap_param_rescan_flags");
static_assert(sizeof(clap_param_clear_flags) == 4, "clap_param_clear_flags");

/* Bits of clap_param_info.flags. A stepped, automatable parameter reports 1 | 32 = 33. The
   per-note, per-key, per-channel and per-port bits refine the general automatable and modulatable
   bits. */
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    /* An enum parameter also has to set the stepped bit, since its values are whole numbers. */
    CLAP_PARAM_IS_ENUM = 1 << 16,
};

/* RESCAN_ALL is a bit of its own, 8, and not the union of the others, which is 7; testing for one
   of the lower bits does not detect it. It covers changes to the parameter list itself and needs a
   deactivated plug-in. */
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

/* CLEAR_ALL is likewise a separate bit, 1, while automations and modulations together give 6. */
enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

typedef struct clap_param_info {
    /* Stays the same for the life of the parameter, because saved automation refers to it; the
       index may move when the list changes. */
    clap_id id;
    clap_param_info_flags flags;
    /* The plug-in's own shortcut to the parameter, handed back in events to avoid a lookup by id.
       It may be null, so param_id has to remain sufficient. */
    void* cookie;
    char name[CLAP_NAME_SIZE];
    /* A group path with '/' between levels, such as "Filter/Envelope", from which a host can build
       a tree. */
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;
/* There is no padding: 16 + 256 = 272, 272 + 1024 = 1296, and three doubles bring the total to
   1320. */
CLAP_ABI_RECORD(clap_param_info_t, 1320, 8);
CLAP_ABI_FIELD(clap_param_info_t, id, 0, 4);
CLAP_ABI_FIELD(clap_param_info_t, flags, 4, 4);
CLAP_ABI_FIELD(clap_param_info_t, cookie, 8, 8);
CLAP_ABI_FIELD(clap_param_info_t, name, 16, 256);
CLAP_ABI_FIELD(clap_param_info_t, module, 272, 1024);
CLAP_ABI_FIELD(clap_param_info_t, min_value, 1296, 8);
CLAP_ABI_FIELD(clap_param_info_t, max_value, 1304, 8);
CLAP_ABI_FIELD(clap_param_info_t, default_value, 1312, 8);

typedef struct clap_plugin_params {
    /* [main-thread] */
    uint32_t (*count)(const clap_plugin_t* plugin);
    /* [main-thread] */
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    /* [main-thread] */
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    /* [main-thread] writes a NUL-terminated text of at most out_buffer_capacity bytes. */
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    /* [main-thread] */
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    /* [active ? audio-thread : main-thread] applies events outside process. */
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;
/* flush must not run at the same time as process, since both consume parameter events and change
   the same values. */
CLAP_ABI_RECORD(clap_plugin_params_t, 48, 8);
CLAP_ABI_FIELD(clap_plugin_params_t, count, 0, 8);
CLAP_ABI_FIELD(clap_plugin_params_t, get_info, 8, 8);
CLAP_ABI_FIELD(clap_plugin_params_t, get_value, 16, 8);
CLAP_ABI_FIELD(clap_plugin_params_t, value_to_text, 24, 8);
CLAP_ABI_FIELD(clap_plugin_params_t, text_to_value, 32, 8);
CLAP_ABI_FIELD(clap_plugin_params_t, flush, 40, 8);

typedef struct clap_host_params {
    /* [main-thread] */
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    /* [main-thread] */
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    /* [thread-safe] asks for a flush or a process call soon. */
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;
CLAP_ABI_RECORD(clap_host_params_t, 24, 8);
CLAP_ABI_FIELD(clap_host_params_t, rescan, 0, 8);
CLAP_ABI_FIELD(clap_host_params_t, clear, 8, 8);
CLAP_ABI_FIELD(clap_host_params_t, request_flush, 16, 8);

#ifdef __cplusplus
}
#endif

#endif
