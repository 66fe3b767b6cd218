// The host side of presets: an indexer that runs a plug-in's preset-discovery provider and
// checks the rules of that conversation, and the host's "clap.preset-load" table.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "abi/clap.h"
#include "tools/host/instance.h"
#include "tools/host/module.h"

namespace zh {

// The host's "clap.preset-load" table; Host offers it under the stable or the compat id
// (EXT_PRESET_LOAD, EXT_PRESET_LOAD_COMPAT) and records the calls in its preset fields.
extern const clap_host_preset_load_t HOST_PRESET_LOAD;

// The module's preset-discovery factory under `id` (the stable id when null), or null.
const clap_preset_discovery_factory_t* presetFactory(const Module& module, const char* id = nullptr);
// The plug-in's "clap.preset-load" table (stable id first, then compat), or null.
const clap_plugin_preset_load_t* presetLoad(const Instance& inst);

struct DeclaredFiletype {
    std::string name, description, extension;
};
struct DeclaredLocation {
    uint32_t flags = 0;
    std::string name;
    uint32_t kind = 0;
    bool hasLocation = false;  // false when the plug-in passed null
    std::string location;
};

// Everything a provider said about one preset.
struct PresetMeta {
    bool hasName = false, hasKey = false;  // false when begin_preset got null
    std::string name, loadKey;
    std::vector<std::pair<std::string, std::string>> pluginIds;  // (abi, id)
    bool flagsSet = false;
    uint32_t flags = 0;
    std::vector<std::string> creators, features;
    std::string description, soundpack;
    bool timestampsSet = false;
    uint64_t created = 0, modified = 0;
    std::vector<std::pair<std::string, std::string>> extra;
};

struct Metadata {
    bool ok = false;  // get_metadata's result
    std::vector<PresetMeta> presets;
    std::vector<std::pair<int32_t, std::string>> errors;  // on_error calls: (os error, message)
};

// One indexing session with one provider, as a strict host runs it. Every call is made on
// the calling thread; the indexer and receiver count as a fault (with a line in faultLog)
// every call the rules forbid: a declaration outside init, an indexer get_extension before
// init or outside a provider call, an indexer call from another thread, a
// receiver call outside get_metadata, from another thread, before begin_preset or after a
// declined begin_preset, and a container preset (kind PLUGIN) without name or load key.
// Not copyable or movable (the provider keeps a pointer to `clap`).
struct PresetIndexer {
    PresetIndexer();
    ~PresetIndexer() { destroy(); }
    PresetIndexer(const PresetIndexer&) = delete;
    PresetIndexer& operator=(const PresetIndexer&) = delete;

    // Creates the provider `providerId` (the factory's first when null). False when the
    // factory has no such provider or create returned null.
    bool create(const clap_preset_discovery_factory_t* factory, const char* providerId = nullptr);
    // provider->init; the declarations land in filetypes and locations.
    bool init();
    // provider->get_metadata; begin_preset accepts `accept` presets and declines the next
    // one (every one when accept < 0).
    Metadata metadata(uint32_t kind, const char* location, int accept = -1);
    // provider->destroy; harmless when none exists.
    void destroy();

    clap_preset_discovery_indexer_t clap{};
    const clap_preset_discovery_factory_t* factory = nullptr;
    const clap_preset_discovery_provider_t* provider = nullptr;
    std::vector<DeclaredFiletype> filetypes;
    std::vector<DeclaredLocation> locations;
    int soundpacks = 0;

    std::atomic<int> faults{0};
    std::vector<std::string> faultLog;  // guarded by logM
    std::mutex logM;

    // The call in progress, for the rule checks.
    enum Phase { IDLE, CREATE, INIT, METADATA } phase = IDLE;
    std::thread::id callThread;
    uint32_t kind = 0;
    bool initCalled = false;
    Metadata* current = nullptr;
    int acceptLeft = -1;
    bool open = false;      // a begin_preset was accepted and its metadata may follow
    bool declined = false;  // begin_preset returned false: nothing more may come

    void fault(const std::string& what);
};

// The files below `dir` whose name ends in "." + ext, sorted; directories are entered up to
// 8 levels deep and symbolic links to directories are not followed. Empty when dir is missing.
std::vector<std::string> presetFiles(const std::string& dir, const std::string& ext);

}  // namespace zh
