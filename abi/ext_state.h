/* CLAP extension "clap.state": saving and loading through byte streams. */
#ifndef ZEL_ABI_EXT_STATE_H
#define ZEL_ABI_EXT_STATE_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

static const char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_istream clap_istream_t;
typedef struct clap_ostream clap_ostream_t;

struct clap_istream {
    void* ctx;
    /* Bytes read, 0 at end of stream, -1 on error; may read fewer than asked. */
    int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};
CLAP_ABI_RECORD(clap_istream_t, 16, 8);
CLAP_ABI_FIELD(clap_istream_t, ctx, 0, 8);
CLAP_ABI_FIELD(clap_istream_t, read, 8, 8);

struct clap_ostream {
    void* ctx;
    /* Bytes written or -1 on error; may write fewer than asked. */
    int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};
CLAP_ABI_RECORD(clap_ostream_t, 16, 8);
CLAP_ABI_FIELD(clap_ostream_t, ctx, 0, 8);
CLAP_ABI_FIELD(clap_ostream_t, write, 8, 8);

typedef struct clap_plugin_state {
    /* [main-thread] */
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    /* [main-thread] */
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;
CLAP_ABI_RECORD(clap_plugin_state_t, 16, 8);
CLAP_ABI_FIELD(clap_plugin_state_t, save, 0, 8);
CLAP_ABI_FIELD(clap_plugin_state_t, load, 8, 8);

typedef struct clap_host_state {
    /* [main-thread] */
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;
CLAP_ABI_RECORD(clap_host_state_t, 8, 8);
CLAP_ABI_FIELD(clap_host_state_t, mark_dirty, 0, 8);

#ifdef __cplusplus
}
#endif

#endif
