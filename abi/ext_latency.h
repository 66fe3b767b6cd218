/* CLAP extension "clap.latency": processing latency in samples. */
#ifndef ZEL_ABI_EXT_LATENCY_H
#define ZEL_ABI_EXT_LATENCY_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

static const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
    /* [main-thread] may be called while activating or active. */
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;
CLAP_ABI_RECORD(clap_plugin_latency_t, 8, 8);
CLAP_ABI_FIELD(clap_plugin_latency_t, get, 0, 8);

typedef struct clap_host_latency {
    /* [main-thread] only from inside activate. */
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;
CLAP_ABI_RECORD(clap_host_latency_t, 8, 8);
CLAP_ABI_FIELD(clap_host_latency_t, changed, 0, 8);

#ifdef __cplusplus
}
#endif

#endif
