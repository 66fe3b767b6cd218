/* CLAP extension "clap.preset-load": the host asks the plug-in to load a preset that the
   preset-discovery factory published. */
#ifndef ZEL_ABI_EXT_PRESET_LOAD_H
#define ZEL_ABI_EXT_PRESET_LOAD_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both ids name the same tables on either side. The older "clap.preset-load.draft/0" and
   "clap.preset-load.draft/1" had other signatures and are not answered. */
static const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";
static_assert(sizeof(CLAP_EXT_PRESET_LOAD) == 19, "CLAP_EXT_PRESET_LOAD");
static_assert(sizeof(CLAP_EXT_PRESET_LOAD_COMPAT) == 25, "CLAP_EXT_PRESET_LOAD_COMPAT");

typedef struct clap_plugin_preset_load {
    /* [main-thread] Kind, location and load key exactly as discovery published them
       (PLUGIN: location null; a single-preset file: load_key may be null). True on success. */
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
} clap_plugin_preset_load_t;
CLAP_ABI_RECORD(clap_plugin_preset_load_t, 8, 8);
CLAP_ABI_FIELD(clap_plugin_preset_load_t, from_location, 0, 8);

typedef struct clap_host_preset_load {
    /* [main-thread] from_location failed; os_error is 0 when no OS error applies. */
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                     int32_t os_error, const char* msg);
    /* [main-thread] This preset is now the current one; load_key set only for a container. */
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key);
} clap_host_preset_load_t;
CLAP_ABI_RECORD(clap_host_preset_load_t, 16, 8);
CLAP_ABI_FIELD(clap_host_preset_load_t, on_error, 0, 8);
CLAP_ABI_FIELD(clap_host_preset_load_t, loaded, 8, 8);

#ifdef __cplusplus
}
#endif

#endif
