/* CLAP 1.2.2 core ABI for x86-64 Linux: typedefs, constants, version, entry, factory,
   descriptor, plug-in, host, process, audio buffers, event records and event lists.
   Plain C declarations usable from C and C++20. Every size, alignment and offset is
   checked at compile time next to its record. */
#ifndef ZEL_ABI_CLAP_CORE_H
#define ZEL_ABI_CLAP_CORE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#include <stdalign.h>
#include <stdbool.h>
#endif

/* Layout check of one record: size and alignment. */
#define CLAP_ABI_RECORD(T, SIZE, ALIGN)             \
    static_assert(sizeof(T) == (SIZE), #T " size"); \
    static_assert(alignof(T) == (ALIGN), #T " alignment")
/* Layout check of one field: offset and size. The size check stays on one line with its
   NOLINT (the field may be a pointer), so the formatter leaves it as written. */
/* clang-format off */
#define CLAP_ABI_FIELD(T, F, OFFSET, SIZE) \
    static_assert(offsetof(T, F) == (OFFSET), #T "." #F " offset"); \
    static_assert(sizeof(((T*)0)->F) == (SIZE), #T "." #F " size") /* NOLINT(bugprone-sizeof-expression) */
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- General ---------------------------------------------------------------------- */

enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

typedef uint32_t clap_id;
typedef int32_t clap_process_status;
typedef int64_t clap_beattime; /* fixed point, 1.0 beat = 2^31 */
typedef int64_t clap_sectime;  /* fixed point, 1.0 s = 2^31 */

static const clap_id CLAP_INVALID_ID = UINT32_MAX;
static const int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static const int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

static_assert(sizeof(clap_id) == 4, "clap_id");
static_assert(sizeof(clap_process_status) == 4, "clap_process_status");
static_assert(sizeof(clap_beattime) == 8, "clap_beattime");
static_assert(sizeof(clap_sectime) == 8, "clap_sectime");
static_assert(sizeof(bool) == 1, "bool");
static_assert(sizeof(void*) == 8, "pointer");
static_assert(sizeof(unsigned long) == 8, "unsigned long");
static_assert(alignof(double) == 8 && alignof(int64_t) == 8, "8-byte scalars");

/* ---- Version ---------------------------------------------------------------------- */

typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;
CLAP_ABI_RECORD(clap_version_t, 12, 4);
CLAP_ABI_FIELD(clap_version_t, major, 0, 4);
CLAP_ABI_FIELD(clap_version_t, minor, 4, 4);
CLAP_ABI_FIELD(clap_version_t, revision, 8, 4);

enum { CLAP_VERSION_MAJOR = 1, CLAP_VERSION_MINOR = 2, CLAP_VERSION_REVISION = 2 };
#define CLAP_VERSION_INIT \
    { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }
static const clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

/* 0.x versions were pre-release and are not compatible. */
static inline bool clap_version_is_compatible(const clap_version_t v) { return v.major >= 1; }

/* ---- Forward declarations --------------------------------------------------------- */

typedef struct clap_plugin clap_plugin_t;
typedef struct clap_host clap_host_t;
typedef struct clap_process clap_process_t;
typedef struct clap_plugin_descriptor clap_plugin_descriptor_t;
typedef struct clap_plugin_factory clap_plugin_factory_t;
typedef struct clap_event_header clap_event_header_t;
typedef struct clap_event_transport clap_event_transport_t;
typedef struct clap_input_events clap_input_events_t;
typedef struct clap_output_events clap_output_events_t;
typedef struct clap_audio_buffer clap_audio_buffer_t;

/* ---- Entry: the module's only exported symbol, the data object `clap_entry` -------- */

typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    /* [main-thread] called once after dlopen, with the module's path. */
    bool (*init)(const char* plugin_path);
    /* [main-thread] called once before dlclose. */
    void (*deinit)(void);
    /* [thread-safe] returns the factory with that id, or null. */
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;
CLAP_ABI_RECORD(clap_plugin_entry_t, 40, 8);
CLAP_ABI_FIELD(clap_plugin_entry_t, clap_version, 0, 12);
CLAP_ABI_FIELD(clap_plugin_entry_t, init, 16, 8);
CLAP_ABI_FIELD(clap_plugin_entry_t, deinit, 24, 8);
CLAP_ABI_FIELD(clap_plugin_entry_t, get_factory, 32, 8);

/* ---- Plug-in factory -------------------------------------------------------------- */

static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
    /* [thread-safe] */
    uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    /* [thread-safe] null when index is out of range. */
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, uint32_t index);
    /* [main-thread] null on failure; the host must call init on the result. */
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};
CLAP_ABI_RECORD(clap_plugin_factory_t, 24, 8);
CLAP_ABI_FIELD(clap_plugin_factory_t, get_plugin_count, 0, 8);
CLAP_ABI_FIELD(clap_plugin_factory_t, get_plugin_descriptor, 8, 8);
CLAP_ABI_FIELD(clap_plugin_factory_t, create_plugin, 16, 8);

/* ---- Descriptor ------------------------------------------------------------------- */

/* `id` and `name` are mandatory; `features` is a null-terminated array of strings. */
struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};
CLAP_ABI_RECORD(clap_plugin_descriptor_t, 88, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, clap_version, 0, 12);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, id, 16, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, name, 24, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, vendor, 32, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, url, 40, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, manual_url, 48, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, support_url, 56, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, version, 64, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, description, 72, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor_t, features, 80, 8);

/* ---- Plug-in ---------------------------------------------------------------------- */

struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data; /* the plug-in's own; the host never touches it */
    /* [main-thread] */
    bool (*init)(const clap_plugin_t* plugin);
    /* [main-thread] */
    void (*destroy)(const clap_plugin_t* plugin);
    /* [main-thread] */
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    /* [main-thread] */
    void (*deactivate)(const clap_plugin_t* plugin);
    /* [audio-thread] */
    bool (*start_processing)(const clap_plugin_t* plugin);
    /* [audio-thread] */
    void (*stop_processing)(const clap_plugin_t* plugin);
    /* [audio-thread] */
    void (*reset)(const clap_plugin_t* plugin);
    /* [audio-thread] */
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    /* [thread-safe] the extension table with that id, or null. */
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    /* [main-thread] answers an earlier clap_host.request_callback. */
    void (*on_main_thread)(const clap_plugin_t* plugin);
};
CLAP_ABI_RECORD(clap_plugin_t, 96, 8);
CLAP_ABI_FIELD(clap_plugin_t, desc, 0, 8);
CLAP_ABI_FIELD(clap_plugin_t, plugin_data, 8, 8);
CLAP_ABI_FIELD(clap_plugin_t, init, 16, 8);
CLAP_ABI_FIELD(clap_plugin_t, destroy, 24, 8);
CLAP_ABI_FIELD(clap_plugin_t, activate, 32, 8);
CLAP_ABI_FIELD(clap_plugin_t, deactivate, 40, 8);
CLAP_ABI_FIELD(clap_plugin_t, start_processing, 48, 8);
CLAP_ABI_FIELD(clap_plugin_t, stop_processing, 56, 8);
CLAP_ABI_FIELD(clap_plugin_t, reset, 64, 8);
CLAP_ABI_FIELD(clap_plugin_t, process, 72, 8);
CLAP_ABI_FIELD(clap_plugin_t, get_extension, 80, 8);
CLAP_ABI_FIELD(clap_plugin_t, on_main_thread, 88, 8);

/* ---- Host ------------------------------------------------------------------------- */

struct clap_host {
    clap_version_t clap_version;
    void* host_data; /* the host's own; the plug-in never touches it */
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    /* [thread-safe] the host's extension table with that id, or null. */
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    /* [thread-safe] asks for deactivate + activate. */
    void (*request_restart)(const clap_host_t* host);
    /* [thread-safe] asks for processing to be (re)started. */
    void (*request_process)(const clap_host_t* host);
    /* [thread-safe] leads to a later clap_plugin.on_main_thread on the main thread. */
    void (*request_callback)(const clap_host_t* host);
};
CLAP_ABI_RECORD(clap_host_t, 88, 8);
CLAP_ABI_FIELD(clap_host_t, clap_version, 0, 12);
CLAP_ABI_FIELD(clap_host_t, host_data, 16, 8);
CLAP_ABI_FIELD(clap_host_t, name, 24, 8);
CLAP_ABI_FIELD(clap_host_t, vendor, 32, 8);
CLAP_ABI_FIELD(clap_host_t, url, 40, 8);
CLAP_ABI_FIELD(clap_host_t, version, 48, 8);
CLAP_ABI_FIELD(clap_host_t, get_extension, 56, 8);
CLAP_ABI_FIELD(clap_host_t, request_restart, 64, 8);
CLAP_ABI_FIELD(clap_host_t, request_process, 72, 8);
CLAP_ABI_FIELD(clap_host_t, request_callback, 80, 8);

/* ---- Audio buffers and process ---------------------------------------------------- */

/* Either data32 or data64 carries the samples (test which is non-null); it points to
   channel_count channel pointers. Bit n of constant_mask: channel n is constant (a hint). */
struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};
CLAP_ABI_RECORD(clap_audio_buffer_t, 32, 8);
CLAP_ABI_FIELD(clap_audio_buffer_t, data32, 0, 8);
CLAP_ABI_FIELD(clap_audio_buffer_t, data64, 8, 8);
CLAP_ABI_FIELD(clap_audio_buffer_t, channel_count, 16, 4);
CLAP_ABI_FIELD(clap_audio_buffer_t, latency, 20, 4);
CLAP_ABI_FIELD(clap_audio_buffer_t, constant_mask, 24, 8);

enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

/* steady_time is -1 when unknown; transport may be null (free-running host). */
struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};
CLAP_ABI_RECORD(clap_process_t, 64, 8);
CLAP_ABI_FIELD(clap_process_t, steady_time, 0, 8);
CLAP_ABI_FIELD(clap_process_t, frames_count, 8, 4);
CLAP_ABI_FIELD(clap_process_t, transport, 16, 8);
CLAP_ABI_FIELD(clap_process_t, audio_inputs, 24, 8);
CLAP_ABI_FIELD(clap_process_t, audio_outputs, 32, 8);
CLAP_ABI_FIELD(clap_process_t, audio_inputs_count, 40, 4);
CLAP_ABI_FIELD(clap_process_t, audio_outputs_count, 44, 4);
CLAP_ABI_FIELD(clap_process_t, in_events, 48, 8);
CLAP_ABI_FIELD(clap_process_t, out_events, 56, 8);

/* ---- Events ----------------------------------------------------------------------- */

/* size: bytes of the whole event including this header; time: sample offset in the block. */
struct clap_event_header {
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};
CLAP_ABI_RECORD(clap_event_header_t, 16, 4);
CLAP_ABI_FIELD(clap_event_header_t, size, 0, 4);
CLAP_ABI_FIELD(clap_event_header_t, time, 4, 4);
CLAP_ABI_FIELD(clap_event_header_t, space_id, 8, 2);
CLAP_ABI_FIELD(clap_event_header_t, type, 10, 2);
CLAP_ABI_FIELD(clap_event_header_t, flags, 12, 4);

static const uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

/* note_id, port_index, channel, key: -1 is the wildcard; cookie mirrors clap_param_info.cookie. */
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;
CLAP_ABI_RECORD(clap_event_param_value_t, 56, 8);
CLAP_ABI_FIELD(clap_event_param_value_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_param_value_t, param_id, 16, 4);
CLAP_ABI_FIELD(clap_event_param_value_t, cookie, 24, 8);
CLAP_ABI_FIELD(clap_event_param_value_t, note_id, 32, 4);
CLAP_ABI_FIELD(clap_event_param_value_t, port_index, 36, 2);
CLAP_ABI_FIELD(clap_event_param_value_t, channel, 38, 2);
CLAP_ABI_FIELD(clap_event_param_value_t, key, 40, 2);
CLAP_ABI_FIELD(clap_event_param_value_t, value, 48, 8);

typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;
CLAP_ABI_RECORD(clap_event_param_mod_t, 56, 8);
CLAP_ABI_FIELD(clap_event_param_mod_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_param_mod_t, param_id, 16, 4);
CLAP_ABI_FIELD(clap_event_param_mod_t, cookie, 24, 8);
CLAP_ABI_FIELD(clap_event_param_mod_t, note_id, 32, 4);
CLAP_ABI_FIELD(clap_event_param_mod_t, port_index, 36, 2);
CLAP_ABI_FIELD(clap_event_param_mod_t, channel, 38, 2);
CLAP_ABI_FIELD(clap_event_param_mod_t, key, 40, 2);
CLAP_ABI_FIELD(clap_event_param_mod_t, amount, 48, 8);

typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;
CLAP_ABI_RECORD(clap_event_param_gesture_t, 20, 4);
CLAP_ABI_FIELD(clap_event_param_gesture_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_param_gesture_t, param_id, 16, 4);

enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};
CLAP_ABI_RECORD(clap_event_transport_t, 104, 8);
CLAP_ABI_FIELD(clap_event_transport_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_transport_t, flags, 16, 4);
CLAP_ABI_FIELD(clap_event_transport_t, song_pos_beats, 24, 8);
CLAP_ABI_FIELD(clap_event_transport_t, song_pos_seconds, 32, 8);
CLAP_ABI_FIELD(clap_event_transport_t, tempo, 40, 8);
CLAP_ABI_FIELD(clap_event_transport_t, tempo_inc, 48, 8);
CLAP_ABI_FIELD(clap_event_transport_t, loop_start_beats, 56, 8);
CLAP_ABI_FIELD(clap_event_transport_t, loop_end_beats, 64, 8);
CLAP_ABI_FIELD(clap_event_transport_t, loop_start_seconds, 72, 8);
CLAP_ABI_FIELD(clap_event_transport_t, loop_end_seconds, 80, 8);
CLAP_ABI_FIELD(clap_event_transport_t, bar_start, 88, 8);
CLAP_ABI_FIELD(clap_event_transport_t, bar_number, 96, 4);
CLAP_ABI_FIELD(clap_event_transport_t, tsig_num, 100, 2);
CLAP_ABI_FIELD(clap_event_transport_t, tsig_denom, 102, 2);

typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
} clap_event_note_t;
CLAP_ABI_RECORD(clap_event_note_t, 40, 8);
CLAP_ABI_FIELD(clap_event_note_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_note_t, note_id, 16, 4);
CLAP_ABI_FIELD(clap_event_note_t, port_index, 20, 2);
CLAP_ABI_FIELD(clap_event_note_t, channel, 22, 2);
CLAP_ABI_FIELD(clap_event_note_t, key, 24, 2);
CLAP_ABI_FIELD(clap_event_note_t, velocity, 32, 8);

typedef int32_t clap_note_expression;
static_assert(sizeof(clap_note_expression) == 4, "clap_note_expression");

typedef struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;
CLAP_ABI_RECORD(clap_event_note_expression_t, 40, 8);
CLAP_ABI_FIELD(clap_event_note_expression_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_note_expression_t, expression_id, 16, 4);
CLAP_ABI_FIELD(clap_event_note_expression_t, note_id, 20, 4);
CLAP_ABI_FIELD(clap_event_note_expression_t, port_index, 24, 2);
CLAP_ABI_FIELD(clap_event_note_expression_t, channel, 26, 2);
CLAP_ABI_FIELD(clap_event_note_expression_t, key, 28, 2);
CLAP_ABI_FIELD(clap_event_note_expression_t, value, 32, 8);

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;
CLAP_ABI_RECORD(clap_event_midi_t, 24, 4);
CLAP_ABI_FIELD(clap_event_midi_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_midi_t, port_index, 16, 2);
CLAP_ABI_FIELD(clap_event_midi_t, data, 18, 3);

typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;
CLAP_ABI_RECORD(clap_event_midi_sysex_t, 40, 8);
CLAP_ABI_FIELD(clap_event_midi_sysex_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_midi_sysex_t, port_index, 16, 2);
CLAP_ABI_FIELD(clap_event_midi_sysex_t, buffer, 24, 8);
CLAP_ABI_FIELD(clap_event_midi_sysex_t, size, 32, 4);

typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;
CLAP_ABI_RECORD(clap_event_midi2_t, 36, 4);
CLAP_ABI_FIELD(clap_event_midi2_t, header, 0, 16);
CLAP_ABI_FIELD(clap_event_midi2_t, port_index, 16, 2);
CLAP_ABI_FIELD(clap_event_midi2_t, data, 20, 16);

/* ---- Event lists ------------------------------------------------------------------ */

/* Input events arrive sorted by time; ctx belongs to the list's owner. */
struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const clap_input_events_t* list);
    /* The event at index; valid until the call that received the list returns. */
    const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};
CLAP_ABI_RECORD(clap_input_events_t, 24, 8);
CLAP_ABI_FIELD(clap_input_events_t, ctx, 0, 8);
CLAP_ABI_FIELD(clap_input_events_t, size, 8, 8);
CLAP_ABI_FIELD(clap_input_events_t, get, 16, 8);

struct clap_output_events {
    void* ctx;
    /* Copies header.size bytes; false if the event could not be queued. Push in time order. */
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};
CLAP_ABI_RECORD(clap_output_events_t, 16, 8);
CLAP_ABI_FIELD(clap_output_events_t, ctx, 0, 8);
CLAP_ABI_FIELD(clap_output_events_t, try_push, 8, 8);

#ifdef __cplusplus
}
#endif

#endif
