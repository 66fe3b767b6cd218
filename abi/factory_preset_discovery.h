/* CLAP preset-discovery factory: the plug-in's providers tell an indexer (the host) where
   presets live and what each one is. Every function may be called from a background
   thread, possibly in a process that has no plug-in instance at all. */
#ifndef ZEL_ABI_FACTORY_PRESET_DISCOVERY_H
#define ZEL_ABI_FACTORY_PRESET_DISCOVERY_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both ids name the same table; a plug-in answers both with the same pointer. The older
   "clap.preset-discovery-factory/draft-1" had other layouts and is not answered. */
static const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
static const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";
static_assert(sizeof(CLAP_PRESET_DISCOVERY_FACTORY_ID) == 32, "CLAP_PRESET_DISCOVERY_FACTORY_ID");
static_assert(sizeof(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 38, "CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT");

/* ---- Plug-in id across formats ---------------------------------------------------- */

typedef struct clap_universal_plugin_id {
    const char* abi; /* "clap", "vst3", ... */
    const char* id;  /* for "clap": the descriptor id */
} clap_universal_plugin_id_t;
CLAP_ABI_RECORD(clap_universal_plugin_id_t, 16, 8);
CLAP_ABI_FIELD(clap_universal_plugin_id_t, abi, 0, 8);
CLAP_ABI_FIELD(clap_universal_plugin_id_t, id, 8, 8);

/* ---- Timestamps, kinds, flags ----------------------------------------------------- */

/* Seconds since the UNIX epoch; 0 means unknown. */
typedef uint64_t clap_timestamp;
static const clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;
static_assert(sizeof(clap_timestamp) == 8 && alignof(clap_timestamp) == 8, "clap_timestamp");

/* Stored and passed as uint32_t, not as the enum type. */
enum clap_preset_discovery_location_kind {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,   /* a file or folder on disk */
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1, /* inside the plug-in; the location is null */
};
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_FILE == 0, "LOCATION_FILE");
static_assert(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN == 1, "LOCATION_PLUGIN");

enum clap_preset_discovery_flags {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};
static_assert(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT == 1, "IS_FACTORY_CONTENT");
static_assert(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT == 2, "IS_USER_CONTENT");
static_assert(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT == 4, "IS_DEMO_CONTENT");
static_assert(CLAP_PRESET_DISCOVERY_IS_FAVORITE == 8, "IS_FAVORITE");

/* ---- Metadata receiver (host) ----------------------------------------------------- */

typedef struct clap_preset_discovery_metadata_receiver clap_preset_discovery_metadata_receiver_t;

/* Not thread-safe: called only from the thread running get_metadata, during that call.
   begin_preset comes first for every preset; after it returns false nothing more is sent. */
struct clap_preset_discovery_metadata_receiver {
    void* receiver_data; /* the host's */
    void (*on_error)(const clap_preset_discovery_metadata_receiver_t* receiver, int32_t os_error,
                     const char* error_message);
    /* name and load_key are mandatory for a container (the plug-in location), optional for a
       file holding one preset. */
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver_t* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* soundpack_id);
    /* Without it the preset has its location's flags. */
    void (*set_flags)(const clap_preset_discovery_metadata_receiver_t* receiver, uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* description);
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver_t* receiver, clap_timestamp creation_time,
                           clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* key,
                           const char* value);
};
CLAP_ABI_RECORD(clap_preset_discovery_metadata_receiver_t, 88, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, receiver_data, 0, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, on_error, 8, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, begin_preset, 16, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, add_plugin_id, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, set_soundpack_id, 32, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, set_flags, 40, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, add_creator, 48, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, set_description, 56, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, set_timestamps, 64, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, add_feature, 72, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver_t, add_extra_info, 80, 8);

/* ---- Declarations made in provider init ------------------------------------------- */

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;    /* may be null */
    const char* file_extension; /* without the dot; null or "" matches every file */
} clap_preset_discovery_filetype_t;
CLAP_ABI_RECORD(clap_preset_discovery_filetype_t, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_filetype_t, name, 0, 8);
CLAP_ABI_FIELD(clap_preset_discovery_filetype_t, description, 8, 8);
CLAP_ABI_FIELD(clap_preset_discovery_filetype_t, file_extension, 16, 8);

typedef struct clap_preset_discovery_location {
    uint32_t flags; /* default flags of the presets found there */
    const char* name;
    uint32_t kind;        /* clap_preset_discovery_location_kind */
    const char* location; /* FILE: a folder or file path; PLUGIN: null */
} clap_preset_discovery_location_t;
CLAP_ABI_RECORD(clap_preset_discovery_location_t, 32, 8);
CLAP_ABI_FIELD(clap_preset_discovery_location_t, flags, 0, 4);
CLAP_ABI_FIELD(clap_preset_discovery_location_t, name, 8, 8);
CLAP_ABI_FIELD(clap_preset_discovery_location_t, kind, 16, 4);
CLAP_ABI_FIELD(clap_preset_discovery_location_t, location, 24, 8);

typedef struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;  /* may be null */
    const char* homepage_url; /* may be null */
    const char* vendor;       /* may be null */
    const char* image_path;   /* may be null */
    clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;
CLAP_ABI_RECORD(clap_preset_discovery_soundpack_t, 64, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, flags, 0, 4);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, id, 8, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, name, 16, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, description, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, homepage_url, 32, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, vendor, 40, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, image_path, 48, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack_t, release_timestamp, 56, 8);

/* ---- Provider (plug-in) ----------------------------------------------------------- */

typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id; /* what the host passes to create */
    const char* name;
    const char* vendor; /* may be null */
} clap_preset_discovery_provider_descriptor_t;
CLAP_ABI_RECORD(clap_preset_discovery_provider_descriptor_t, 40, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor_t, clap_version, 0, 12);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor_t, id, 16, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor_t, name, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor_t, vendor, 32, 8);

typedef struct clap_preset_discovery_provider clap_preset_discovery_provider_t;

/* Not thread-safe: the host never calls one provider from two threads at once, but any
   thread may make the calls. */
struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data; /* the plug-in's */
    /* Declares locations, file types and sound packs through the indexer. */
    bool (*init)(const clap_preset_discovery_provider_t* provider);
    void (*destroy)(const clap_preset_discovery_provider_t* provider);
    /* PLUGIN: location is null; FILE: the path of one file under a declared location. */
    bool (*get_metadata)(const clap_preset_discovery_provider_t* provider, uint32_t location_kind, const char* location,
                         const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    /* Not before init. */
    const void* (*get_extension)(const clap_preset_discovery_provider_t* provider, const char* extension_id);
};
CLAP_ABI_RECORD(clap_preset_discovery_provider_t, 48, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_t, desc, 0, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_t, provider_data, 8, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_t, init, 16, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_t, destroy, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_t, get_metadata, 32, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_t, get_extension, 40, 8);

/* ---- Indexer (host) --------------------------------------------------------------- */

typedef struct clap_preset_discovery_indexer clap_preset_discovery_indexer_t;

/* Not thread-safe. Never called inside create or before the provider's init; each
   declare_* returns false for an invalid declaration. */
struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;  /* may be null */
    const char* url;     /* may be null */
    const char* version; /* may be null */
    void* indexer_data;  /* the host's */
    bool (*declare_filetype)(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer_t* indexer, const char* extension_id);
};
CLAP_ABI_RECORD(clap_preset_discovery_indexer_t, 88, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, clap_version, 0, 12);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, name, 16, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, vendor, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, url, 32, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, version, 40, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, indexer_data, 48, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, declare_filetype, 56, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, declare_location, 64, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, declare_soundpack, 72, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer_t, get_extension, 80, 8);

/* ---- Factory (plug-in) ------------------------------------------------------------ */

typedef struct clap_preset_discovery_factory clap_preset_discovery_factory_t;

struct clap_preset_discovery_factory {
    /* [thread-safe] */
    uint32_t (*count)(const clap_preset_discovery_factory_t* factory);
    /* [thread-safe] owned by the plug-in; null for a bad index */
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(const clap_preset_discovery_factory_t* factory,
                                                                         uint32_t index);
    /* [thread-safe] keeps the indexer and calls none of it; the host frees the result with
       its destroy. Null for an unknown provider_id. */
    const clap_preset_discovery_provider_t* (*create)(const clap_preset_discovery_factory_t* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
};
CLAP_ABI_RECORD(clap_preset_discovery_factory_t, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_factory_t, count, 0, 8);
CLAP_ABI_FIELD(clap_preset_discovery_factory_t, get_descriptor, 8, 8);
CLAP_ABI_FIELD(clap_preset_discovery_factory_t, create, 16, 8);

#ifdef __cplusplus
}
#endif

#endif
