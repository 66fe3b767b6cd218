/* A minimal CLAP module for zel-render's tests, compiled at test time with macros:
     STUB_NO_ENTRY    export no clap_entry at all
     STUB_VERSION_0   declare CLAP version 0.9.0
     STUB_NO_FACTORY  get_factory returns null
     STUB_NO_PLUGINS  the factory lists no plug-in
     STUB_IN, STUB_OUT  channel counts of the audio ports (default 1 and 2)
     STUB_LATENCY     reported latency in samples (default 0)
     STUB_PROCESS_ERROR  process fails on its second call
     STUB_STATE       offer "clap.state": the gain as binary bytes (a marker with a zero byte,
                      then the double), loaded only from exactly those bytes
   The plug-in delays input channel (c mod STUB_IN) by STUB_LATENCY samples into output channel c
   and multiplies it by the gain parameter (id 3, "Gain", 0..1, default 1) as it stood at
   activation, halved in offline render mode. */
#include <stdlib.h>
#include <string.h>

#include "abi/clap.h"

#ifndef STUB_IN
/* Must be at least 1, because the ring and the per-frame buffer are sized by it and the output
   loop takes c % STUB_IN. */
#define STUB_IN 1
#endif
#ifndef STUB_OUT
#define STUB_OUT 2
#endif
#ifndef STUB_LATENCY
#define STUB_LATENCY 0
#endif

#ifndef STUB_NO_ENTRY

/* One plug-in instance. The CLAP struct handed to the host lives inside it, so freeing the Stub
   frees both. gain is the parameter as last set, while activeGain is the factor the audio is
   really multiplied by. calls runs over the whole life of the instance, since activation does not
   reset it. */
typedef struct {
    clap_plugin_t plugin;
    double gain, activeGain;
    int offline;
    /* One slot more than the latency, so a zero latency still has a slot to write and read back
       within the same frame. */
    float ring[STUB_IN][STUB_LATENCY + 1];
    uint32_t pos;
    int calls;
} Stub;

static Stub* stub(const clap_plugin_t* p) { return (Stub*)p->plugin_data; }

static bool s_init(const clap_plugin_t* p) {
    (void)p;
    return true;
}
static void s_destroy(const clap_plugin_t* p) { free(stub(p)); }
/* Takes the snapshot that s_process works with. A gain or render mode set later is stored but not
   heard until the next activation. For example, gain 0.8 in offline mode gives activeGain 0.4. */
static bool s_activate(const clap_plugin_t* p, double rate, uint32_t minf, uint32_t maxf) {
    (void)rate;
    (void)minf;
    (void)maxf;
    Stub* s = stub(p);
    s->activeGain = s->gain * (s->offline ? 0.5 : 1.0);
    /* An emptied ring makes the first STUB_LATENCY output samples silent, also when the instance
       is activated again. */
    memset(s->ring, 0, sizeof s->ring);
    s->pos = 0;
    return true;
}
static void s_deactivate(const clap_plugin_t* p) { (void)p; }
static bool s_start(const clap_plugin_t* p) {
    (void)p;
    return true;
}
static void s_stop(const clap_plugin_t* p) { (void)p; }
static void s_reset(const clap_plugin_t* p) { (void)p; }

/* Reads no parameter events from the process block; gain changes come in through par_flush or a
   loaded state. */
static clap_process_status s_process(const clap_plugin_t* p, const clap_process_t* pr) {
    Stub* s = stub(p);
#ifdef STUB_PROCESS_ERROR
    if (++s->calls == 2) return CLAP_PROCESS_ERROR;
#endif
    /* Any other port layout, or missing 32-bit buffers, is an error, so a host that ignores the
       counts given by ap_get fails here instead of causing reads outside its buffers. */
    if (pr->audio_inputs_count != 1 || pr->audio_outputs_count != 1 || pr->audio_inputs[0].channel_count != STUB_IN ||
        pr->audio_outputs[0].channel_count != STUB_OUT || !pr->audio_inputs[0].data32 || !pr->audio_outputs[0].data32)
        return CLAP_PROCESS_ERROR;
    for (uint32_t i = 0; i < pr->frames_count; ++i) {
        float delayed[STUB_IN];
        for (int c = 0; c < STUB_IN; ++c) {
            s->ring[c][s->pos] = pr->audio_inputs[0].data32[c][i];
            /* The slot after the one just written is the oldest. With a latency of 2 there are 3
               slots: frame 5 writes slot 2 and reads slot 0, filled at frame 3. With latency 0
               both are slot 0. */
            delayed[c] = s->ring[c][(s->pos + 1) % (STUB_LATENCY + 1)];
        }
        /* Moves on only after every input channel is stored, as the channels share one position. */
        s->pos = (s->pos + 1) % (STUB_LATENCY + 1);
        /* Output channels beyond the inputs wrap round: with 1 input and 2 outputs, both carry
           input 0. */
        for (int c = 0; c < STUB_OUT; ++c)
            pr->audio_outputs[0].data32[c][i] = (float)(delayed[c % STUB_IN] * s->activeGain);
    }
    return CLAP_PROCESS_CONTINUE;
}

static uint32_t ap_count(const clap_plugin_t* p, bool in) {
    (void)p;
    (void)in;
    return 1;
}
static bool ap_get(const clap_plugin_t* p, uint32_t i, bool in, clap_audio_port_info_t* info) {
    (void)p;
    if (i != 0) return false;
    memset(info, 0, sizeof *info);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = in ? STUB_IN : STUB_OUT;
    /* Has to be set explicitly, since the zero left by memset would be a valid port id and so name
       an in-place partner. */
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
static const clap_plugin_audio_ports_t PORTS = {ap_count, ap_get};

static uint32_t lat_get(const clap_plugin_t* p) {
    (void)p;
    return STUB_LATENCY;
}
static const clap_plugin_latency_t LATENCY = {lat_get};

static bool rn_hard(const clap_plugin_t* p) {
    (void)p;
    return false;
}
/* Only stores the mode, so it must be called before activation to change the level. */
static bool rn_set(const clap_plugin_t* p, clap_plugin_render_mode m) {
    stub(p)->offline = m == CLAP_RENDER_OFFLINE;
    return true;
}
static const clap_plugin_render_t RENDER = {rn_hard, rn_set};

static uint32_t par_count(const clap_plugin_t* p) {
    (void)p;
    return 1;
}
/* The index is 0 but the id is 3, and the other parameter calls accept only the id. The minimum
   stays at the 0 written by memset. */
static bool par_info(const clap_plugin_t* p, uint32_t i, clap_param_info_t* info) {
    (void)p;
    if (i != 0) return false;
    memset(info, 0, sizeof *info);
    info->id = 3;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    strcpy(info->name, "Gain");
    info->max_value = 1;
    info->default_value = 1;
    return true;
}
static bool par_value(const clap_plugin_t* p, clap_id id, double* v) {
    if (id != 3) return false;
    *v = stub(p)->gain;
    return true;
}
/* Succeeds with an empty text whatever the value; a buffer of size 0 is refused because it has no
   room for the terminator. */
static bool par_v2t(const clap_plugin_t* p, clap_id id, double v, char* buf, uint32_t n) {
    (void)p;
    (void)v;
    if (id != 3 || n == 0) return false;
    buf[0] = 0;
    return true;
}
static bool par_t2v(const clap_plugin_t* p, clap_id id, const char* t, double* v) {
    (void)p;
    char* end;
    if (id != 3) return false;
    *v = strtod(t, &end);
    /* The whole text must be a number: "0.5" is accepted, "0.5x" and "" are not. By then *v has
       been written even on failure. */
    return *t && !*end;
}
/* Applies the events in order, so the last value for id 3 wins. A null list does nothing. */
static void par_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    (void)out;
    for (uint32_t i = 0; in && i < in->size(in); ++i) {
        const clap_event_header_t* h = in->get(in, i);
        /* The space is tested first because type numbers have their core meaning only within the
           core space; the cast to a parameter event relies on both tests. */
        if (h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_VALUE &&
            ((const clap_event_param_value_t*)h)->param_id == 3)
            stub(p)->gain = ((const clap_event_param_value_t*)h)->value;
    }
}
static const clap_plugin_params_t PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};

#ifdef STUB_STATE
static const char STATE_MARK[4] = {0, 'S', 'T', 'B'};
static bool st_save(const clap_plugin_t* p, const clap_ostream_t* out) {
    unsigned char buf[12];
    memcpy(buf, STATE_MARK, 4);
    memcpy(buf + 4, &stub(p)->gain, 8);
    /* A partial write counts as failure. The double is stored in the machine's own byte order. */
    return out->write(out, buf, sizeof buf) == (int64_t)sizeof buf;
}
static bool st_load(const clap_plugin_t* p, const clap_istream_t* in) {
    /* Larger than the 12 bytes of a valid state so that extra data is noticed: a 13-byte stream
       gives n = 13 and is refused. */
    unsigned char buf[64];
    int64_t n = 0, got;
    while (n < (int64_t)sizeof buf && (got = in->read(in, buf + n, sizeof buf - (uint64_t)n)) > 0) n += got;
    /* Checked before gain is touched, so a refused state leaves the old value in place. */
    if (n != 12 || memcmp(buf, STATE_MARK, 4) != 0) return false;
    memcpy(&stub(p)->gain, buf + 4, 8);
    return true;
}
static const clap_plugin_state_t STATE = {st_save, st_load};
#endif

/* NULL tells the host that an extension is not supported, which is also the answer for the state
   extension without STUB_STATE. */
static const void* s_ext(const clap_plugin_t* p, const char* id) {
    (void)p;
#ifdef STUB_STATE
    if (!strcmp(id, CLAP_EXT_STATE)) return &STATE;
#endif
    if (!strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &PORTS;
    if (!strcmp(id, CLAP_EXT_LATENCY)) return &LATENCY;
    if (!strcmp(id, CLAP_EXT_RENDER)) return &RENDER;
    if (!strcmp(id, CLAP_EXT_PARAMS)) return &PARAMS;
    return NULL;
}
static void s_main(const clap_plugin_t* p) { (void)p; }

static const char* const FEATURES[] = {"audio-effect", NULL};
static const clap_plugin_descriptor_t DESC = {CLAP_VERSION_INIT, "test.stub", "Stub", "", "", "", "", "1", "",
                                              FEATURES};

static uint32_t f_count(const clap_plugin_factory_t* f) {
    (void)f;
#ifdef STUB_NO_PLUGINS
    return 0;
#else
    return 1;
#endif
}
static const clap_plugin_descriptor_t* f_desc(const clap_plugin_factory_t* f, uint32_t i) {
    (void)f;
    /* Goes through f_count, so with STUB_NO_PLUGINS even index 0 gives NULL. */
    return i < f_count(f) ? &DESC : NULL;
}
/* The caller owns the result and releases it through the plug-in's destroy, which frees the block
   allocated here. */
static const clap_plugin_t* f_create(const clap_plugin_factory_t* f, const clap_host_t* h, const char* id) {
    (void)f;
    (void)h;
    if (strcmp(id, DESC.id) != 0) return NULL;
    Stub* s = (Stub*)calloc(1, sizeof(Stub));
    /* Matches the default reported by par_info; calloc has zeroed everything else, so a new
       instance starts in realtime mode. */
    s->gain = 1;
    clap_plugin_t pl = {&DESC,   s,      s_init,  s_destroy, s_activate, s_deactivate,
                        s_start, s_stop, s_reset, s_process, s_ext,      s_main};
    s->plugin = pl;
    return &s->plugin;
}
static const clap_plugin_factory_t FACTORY = {f_count, f_desc, f_create};

static bool e_init(const char* path) {
    (void)path;
    return true;
}
static void e_deinit(void) {}
static const void* e_factory(const char* id) {
#ifdef STUB_NO_FACTORY
    (void)id;
    return NULL;
#else
    return strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &FACTORY : NULL;
#endif
}

#ifdef STUB_VERSION_0
const clap_plugin_entry_t clap_entry = {{0, 9, 0}, e_init, e_deinit, e_factory};
#else
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, e_init, e_deinit, e_factory};
#endif

#else
/* An exported symbol under another name, so that a lookup of clap_entry in this module finds
   nothing. */
int stub_without_entry = 1;
#endif
