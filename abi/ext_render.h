/* CLAP extension "clap.render": realtime or offline rendering. */
#ifndef ZEL_ABI_EXT_RENDER_H
#define ZEL_ABI_EXT_RENDER_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the host a two-function table to ask the plug-in about a hard realtime requirement and to
   set its rendering mode. */
static const char CLAP_EXT_RENDER[] = "clap.render";

/* A fixed 32-bit type, since C leaves an enum's size to the compiler; the enum below only supplies
   its values. */
typedef int32_t clap_plugin_render_mode;
static_assert(sizeof(clap_plugin_render_mode) == 4, "clap_plugin_render_mode");

enum {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};

typedef struct clap_plugin_render {
    /* [main-thread] */
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    /* [main-thread] */
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;
CLAP_ABI_RECORD(clap_plugin_render_t, 16, 8);
CLAP_ABI_FIELD(clap_plugin_render_t, has_hard_realtime_requirement, 0, 8);
CLAP_ABI_FIELD(clap_plugin_render_t, set, 8, 8);

#ifdef __cplusplus
}
#endif

#endif
