/* A CLAP module that watches how zel-live hosts it, compiled at test time. It registers a
   33 ms timer at init, asks for a main-thread callback every 50 process calls, passes its mono
   input to both outputs and reports a latency of 7 frames. At destroy it writes what it saw,
   as NAME=VALUE lines, to the file named by ZEL_LIVE_STUB_REPORT. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "abi/clap.h"

/* Each lifecycle call, process block, timer tick and callback passes through here and updates
   counters in one Stub, and no call is refused for a wrong thread or order, so a faulty host keeps
   running and is judged afterwards. The host reaches the factory through clap_entry, which creates
   the Stub; init then records the main thread, and later calls are checked against it. The active
   and processing flags carry the expected order from activate through start, process and stop to
   deactivate. Destroy writes the counters out as text and frees the Stub. */
typedef struct {
    clap_plugin_t plugin;
    const clap_host_t *host;
    const clap_host_timer_support_t *timers;
    pthread_t mainThread, audioThread;
    int haveAudioThread;
    clap_id timer;
    double timerSince; /* seconds, when the timer was registered */
    int active, processing;
    unsigned activations, lastMax, maxSeen, overMax, badOrder, offMain, onMain, audioOnMain, startStopOff;
    unsigned ticks, callbacks, calls;
} Stub;

static Stub *stub(const clap_plugin_t *p) { return (Stub *)p->plugin_data; }
static double now(void) {
    struct timespec t;
    /* The monotonic clock is not moved by changes to the system time, so a difference of two
       readings is a true duration. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}
/* Main-thread calls: counted when made from any other thread. */
static void mainOnly(Stub *s) {
    if (!pthread_equal(pthread_self(), s->mainThread)) s->offMain++;
}
/* Audio-thread calls: all from one thread that is not the main thread. */
static void audioOnly(Stub *s, int startOrStop) {
    if (pthread_equal(pthread_self(), s->mainThread)) s->audioOnMain++;
    /* The first audio call, of whatever kind, fixes the audio thread. Process passes 0, so only
       start and stop are compared with it afterwards. */
    if (!s->haveAudioThread) {
        s->audioThread = pthread_self();
        s->haveAudioThread = 1;
    } else if (startOrStop && !pthread_equal(pthread_self(), s->audioThread)) {
        s->startStopOff++;
    }
}

static bool s_init(const clap_plugin_t *p) {
    Stub *s = stub(p);
    /* Must come before any call that uses mainOnly or audioOnly, as both compare against it. */
    s->mainThread = pthread_self();
    s->timers = (const clap_host_timer_support_t *)s->host->get_extension(s->host, CLAP_EXT_TIMER_SUPPORT);
    if (s->timers && s->timers->register_timer(s->host, 33, &s->timer)) s->timerSince = now();
    return true;
}
static void s_destroy(const clap_plugin_t *p) {
    Stub *s = stub(p);
    mainOnly(s);
    /* Measured before the timer is unregistered and the file is written, so it spans the time in
       which ticks could arrive. The test allows timerMs / 33 + 1 ticks: 3300 ms permits at most
       101. */
    const double elapsed = now() - s->timerSince;
    if (s->timers) s->timers->unregister_timer(s->host, s->timer);
    const char *path = getenv("ZEL_LIVE_STUB_REPORT");
    FILE *f = path ? fopen(path, "w") : NULL;
    if (f) {
        /* The test looks these names up in a map, where a missing name reads as 0. A counter
           expected to be 0 would therefore still pass if its name were changed only here. */
        fprintf(f, "activations=%u\nlastMax=%u\nmaxSeen=%u\noverMax=%u\nbadOrder=%u\noffMain=%u\n"
                   "audioOnMain=%u\nstartStopOff=%u\nticks=%u\ntimerMs=%.0f\ncallbacks=%u\ncalls=%u\n",
                s->activations, s->lastMax, s->maxSeen, s->overMax, s->badOrder, s->offMain, s->audioOnMain,
                s->startStopOff, s->ticks, elapsed * 1000.0, s->callbacks, s->calls);
        fclose(f);
    }
    free(s);
}
static bool s_activate(const clap_plugin_t *p, double rate, uint32_t minf, uint32_t maxf) {
    (void)rate; (void)minf;
    Stub *s = stub(p);
    mainOnly(s);
    if (s->active) s->badOrder++;
    s->active = 1;
    s->activations++;
    /* Replaced at each activation, so process checks blocks against the current limit: after
       activations for 128 and then 1024, a block of 1024 is in range. */
    s->lastMax = maxf;
    return true;
}
static void s_deactivate(const clap_plugin_t *p) {
    Stub *s = stub(p);
    mainOnly(s);
    /* One bad call adds one, even if both conditions hold. */
    if (!s->active || s->processing) s->badOrder++;
    s->active = 0;
}
static bool s_start(const clap_plugin_t *p) {
    Stub *s = stub(p);
    audioOnly(s, 1);
    if (!s->active || s->processing) s->badOrder++;
    s->processing = 1;
    return true;
}
static void s_stop(const clap_plugin_t *p) {
    Stub *s = stub(p);
    audioOnly(s, 1);
    if (!s->processing) s->badOrder++;
    s->processing = 0;
}
static void s_reset(const clap_plugin_t *p) { (void)p; }

static clap_process_status s_process(const clap_plugin_t *p, const clap_process_t *pr) {
    Stub *s = stub(p);
    audioOnly(s, 0);
    if (!s->processing) s->badOrder++;
    if (pr->frames_count > s->lastMax) s->overMax++;
    if (pr->frames_count > s->maxSeen) s->maxSeen = pr->frames_count;
    /* Counts first, then tests: calls 50, 100 and so on make the request, and s_main counts those
       the host serves. */
    if (++s->calls % 50 == 0) s->host->request_callback(s->host);
    /* The counters are already updated here, so a block with the wrong port layout is still
       counted, but its outputs are left unwritten. */
    if (pr->audio_inputs_count != 1 || pr->audio_outputs_count != 1 || pr->audio_inputs[0].channel_count != 1 ||
        pr->audio_outputs[0].channel_count != 2)
        return CLAP_PROCESS_ERROR;
    for (uint32_t i = 0; i < pr->frames_count; ++i)
        pr->audio_outputs[0].data32[0][i] = pr->audio_outputs[0].data32[1][i] = pr->audio_inputs[0].data32[0][i];
    return CLAP_PROCESS_CONTINUE;
}

static uint32_t ap_count(const clap_plugin_t *p, bool in) { (void)p; (void)in; return 1; }
static bool ap_get(const clap_plugin_t *p, uint32_t i, bool in, clap_audio_port_info_t *info) {
    (void)p;
    if (i != 0) return false;
    memset(info, 0, sizeof *info);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    /* One channel in and two out, the same layout s_process insists on. */
    info->channel_count = in ? 1 : 2;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
static const clap_plugin_audio_ports_t PORTS = {ap_count, ap_get};
/* Only a reported figure: s_process copies its input without delay. */
static uint32_t lat_get(const clap_plugin_t *p) { mainOnly(stub(p)); return 7; }
static const clap_plugin_latency_t LATENCY = {lat_get};
static void on_timer(const clap_plugin_t *p, clap_id id) {
    Stub *s = stub(p);
    mainOnly(s);
    if (id == s->timer) s->ticks++;
}
static const clap_plugin_timer_support_t TIMER = {on_timer};

static const void *s_ext(const clap_plugin_t *p, const char *id) {
    (void)p;
    if (!strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &PORTS;
    if (!strcmp(id, CLAP_EXT_LATENCY)) return &LATENCY;
    if (!strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &TIMER;
    return NULL;
}
static void s_main(const clap_plugin_t *p) {
    Stub *s = stub(p);
    mainOnly(s);
    s->callbacks++;
}

static const char *const FEATURES[] = {"audio-effect", NULL};
static const clap_plugin_descriptor_t DESC = {
    CLAP_VERSION_INIT, "test.live-stub", "Live stub", "", "", "", "", "1", "", FEATURES};

static uint32_t f_count(const clap_plugin_factory_t *f) { (void)f; return 1; }
static const clap_plugin_descriptor_t *f_desc(const clap_plugin_factory_t *f, uint32_t i) {
    (void)f;
    return i == 0 ? &DESC : NULL;
}
static const clap_plugin_t *f_create(const clap_plugin_factory_t *f, const clap_host_t *h, const char *id) {
    (void)f;
    /* Ids are compared by content, and an unknown one yields no instance. */
    if (strcmp(id, DESC.id) != 0) return NULL;
    Stub *s = (Stub *)calloc(1, sizeof(Stub));
    s->host = h;
    /* The second member is plugin_data, which stub() casts back to reach the Stub. The plugin
       struct lives inside that same allocation, so the pointer returned to the host is dead once
       s_destroy has run. */
    clap_plugin_t pl = {&DESC, s, s_init, s_destroy, s_activate, s_deactivate, s_start, s_stop,
                        s_reset, s_process, s_ext, s_main};
    s->plugin = pl;
    return &s->plugin;
}
static const clap_plugin_factory_t FACTORY = {f_count, f_desc, f_create};

static bool e_init(const char *path) { (void)path; return true; }
static void e_deinit(void) {}
static const void *e_factory(const char *id) { return strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &FACTORY : NULL; }
/* Not static, unlike the rest: the host finds the module by this exported symbol. */
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, e_init, e_deinit, e_factory};
