/* CLAP extension "clap.timer-support": periodic main-thread ticks. */
#ifndef ZEL_ABI_EXT_TIMER_SUPPORT_H
#define ZEL_ABI_EXT_TIMER_SUPPORT_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

static const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support {
    /* [main-thread] one tick of the timer with that id. */
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;
CLAP_ABI_RECORD(clap_plugin_timer_support_t, 8, 8);
CLAP_ABI_FIELD(clap_plugin_timer_support_t, on_timer, 0, 8);

typedef struct clap_host_timer_support {
    /* [main-thread] writes the new timer's id through timer_id. */
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    /* [main-thread] */
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;
CLAP_ABI_RECORD(clap_host_timer_support_t, 16, 8);
CLAP_ABI_FIELD(clap_host_timer_support_t, register_timer, 0, 8);
CLAP_ABI_FIELD(clap_host_timer_support_t, unregister_timer, 8, 8);

#ifdef __cplusplus
}
#endif

#endif
