// Host side of presets: the strict indexer and metadata receiver, the host's preset-load
// table, and a crawl of a preset folder.
#include "tools/host/presets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/host/host.h"

namespace zh {
namespace {

// Plays the host's part towards a preset provider and records what it does. create, init and
// metadata pass their provider call through during, which notes the phase and the calling thread;
// the C callbacks find the PresetIndexer through their table's data pointer, check both and log
// breaches as faults. Declarations made in init fill the indexer's lists, while receiver calls
// fill the Metadata that metadata() returns. Apart from that, a host table notes preset-load
// results on the Host, and presetFiles lists the preset files under a folder.
std::string str(const char* s) { return s ? s : ""; }
// Unlike str, keeps a null visible in the record, so that it can be told from an empty string.
std::string shown(const char* s) { return s ? s : "(null)"; }

// ---- Host "clap.preset-load" --------------------------------------------------------

Host& hostOf(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

void record(Host& s, uint32_t kind, const char* location, const char* key) {
    // A call from another thread is counted but still recorded, so the last result is there to
    // inspect either way.
    if (std::this_thread::get_id() != s.mainThread) ++s.offThreadCalls;
    s.lastPresetKind = kind;
    s.lastPresetLocation = shown(location);
    s.lastPresetKey = shown(key);
}

// [main-thread]
void hpl_on_error(const clap_host_t* h, uint32_t kind, const char* location, const char* key, int32_t osError,
                  const char* msg) {
    Host& s = hostOf(h);
    record(s, kind, location, key);
    s.lastPresetOsError = osError;
    s.lastPresetMessage = shown(msg);
    ++s.presetErrors;
}

// [main-thread]
void hpl_loaded(const clap_host_t* h, uint32_t kind, const char* location, const char* key) {
    Host& s = hostOf(h);
    record(s, kind, location, key);
    ++s.presetLoads;
}

// ---- Indexer ---------------------------------------------------------------------------

PresetIndexer& indexerOf(const clap_preset_discovery_indexer_t* ix) {
    return *static_cast<PresetIndexer*>(ix->indexer_data);
}

// An indexer call is allowed only inside init, on the thread running it.
void checkIndexerCall(PresetIndexer& x, const char* fn) {
    // A breach is only logged; the caller goes on to handle the declaration as usual. The phase is
    // tested first, so one call yields at most one fault here.
    if (x.phase != PresetIndexer::INIT)
        x.fault(std::string(fn) + " called outside provider init");
    else if (std::this_thread::get_id() != x.callThread)
        x.fault(std::string(fn) + " called from a thread other than init's");
}

bool ix_declare_filetype(const clap_preset_discovery_indexer_t* ix, const clap_preset_discovery_filetype_t* ft) {
    PresetIndexer& x = indexerOf(ix);
    checkIndexerCall(x, "declare_filetype");
    if (!ft || !ft->name) return false;
    // The strings are copied, so the provider may free its own after the call. Missing optional
    // ones become empty.
    x.filetypes.push_back({ft->name, str(ft->description), str(ft->file_extension)});
    return true;
}

bool ix_declare_location(const clap_preset_discovery_indexer_t* ix, const clap_preset_discovery_location_t* loc) {
    PresetIndexer& x = indexerOf(ix);
    checkIndexerCall(x, "declare_location");
    if (!loc || !loc->name) return false;
    // A plug-in location carries no path; a file location must have one.
    if (loc->kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN
            ? loc->location != nullptr
            : (loc->kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !loc->location || !loc->location[0]))
        return false;
    // Whether a path was given is kept apart from its text, because str turns null into an empty
    // string.
    x.locations.push_back({loc->flags, loc->name, loc->kind, loc->location != nullptr, str(loc->location)});
    return true;
}

bool ix_declare_soundpack(const clap_preset_discovery_indexer_t* ix, const clap_preset_discovery_soundpack_t* sp) {
    PresetIndexer& x = indexerOf(ix);
    checkIndexerCall(x, "declare_soundpack");
    if (!sp || !sp->id || !sp->name) return false;
    // Sound packs are only counted; their contents are not kept.
    ++x.soundpacks;
    return true;
}

// Allowed from init on, during any provider call, on the thread making it.
const void* ix_get_extension(const clap_preset_discovery_indexer_t* ix, const char*) {
    PresetIndexer& x = indexerOf(ix);
    // A call during create is a fault too: the phase is not IDLE then, but initCalled is still
    // false.
    if (!x.initCalled || x.phase == PresetIndexer::IDLE)
        x.fault("indexer get_extension called before init or outside a provider call");
    else if (std::this_thread::get_id() != x.callThread)
        x.fault("indexer get_extension called from a thread other than the provider call's");
    // No indexer extension is offered, whatever id is asked for.
    return nullptr;
}

// ---- Metadata receiver -------------------------------------------------------------------

PresetIndexer& receiverOf(const clap_preset_discovery_metadata_receiver_t* r) {
    return *static_cast<PresetIndexer*>(r->receiver_data);
}

// A receiver call is allowed only inside get_metadata, on its thread, and not after a
// declined begin_preset; metadata of a preset needs an accepted begin_preset first.
PresetMeta* checkReceiverCall(PresetIndexer& x, const char* fn, bool needsPreset) {
    // Without a current Metadata there is nowhere to record, so the call is dropped after the
    // fault. The wrong-thread case below differs: it is logged and the call still goes on.
    if (x.phase != PresetIndexer::METADATA || !x.current) {
        x.fault(std::string(fn) + " called outside get_metadata");
        return nullptr;
    }
    if (std::this_thread::get_id() != x.callThread)
        x.fault(std::string(fn) + " called from a thread other than get_metadata's");
    if (x.declined) {
        x.fault(std::string(fn) + " called after begin_preset returned false");
        return nullptr;
    }
    if (needsPreset && !x.open) {
        x.fault(std::string(fn) + " called before begin_preset");
        return nullptr;
    }
    // Points into the presets vector, so it holds only until the next begin_preset, whose
    // push_back may move the elements. Null without a fault when no preset is open and none is
    // needed.
    return x.open ? &x.current->presets.back() : nullptr;
}

void rc_on_error(const clap_preset_discovery_metadata_receiver_t* r, int32_t osError, const char* msg) {
    PresetIndexer& x = receiverOf(r);
    // The result is ignored on purpose: errors belong to the whole get_metadata call, so they are
    // kept before the first preset and after a declined one as well.
    checkReceiverCall(x, "on_error", false);
    if (x.current) x.current->errors.push_back({osError, shown(msg)});
}

bool rc_begin_preset(const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* key) {
    PresetIndexer& x = receiverOf(r);
    checkReceiverCall(x, "begin_preset", false);
    // checkReceiverCall has already logged the fault for either case; this only refuses the
    // preset.
    if (!x.current || x.declined) return false;
    if (x.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && (!name || !key))
        x.fault("a preset inside the plug-in without name or load key");
    // With accept = 2 the first two presets take acceptLeft from 2 to 1 to 0, and the third is
    // declined. Closing the open preset here keeps later calls from being added to the one before.
    if (x.acceptLeft == 0) {
        x.declined = true;
        x.open = false;
        return false;
    }
    // A negative value is never counted down, so it means no limit.
    if (x.acceptLeft > 0) --x.acceptLeft;
    PresetMeta m;
    // The flags tell a null name or key from an empty one, which look the same once copied through
    // str.
    m.hasName = name != nullptr;
    m.hasKey = key != nullptr;
    m.name = str(name);
    m.loadKey = str(key);
    x.current->presets.push_back(std::move(m));
    x.open = true;
    return true;
}

void rc_add_plugin_id(const clap_preset_discovery_metadata_receiver_t* r, const clap_universal_plugin_id_t* id) {
    // A null id struct is recorded as "(null)" in both parts, whereas a null member inside a given
    // struct becomes an empty string.
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "add_plugin_id", true))
        m->pluginIds.push_back({id ? str(id->abi) : "(null)", id ? str(id->id) : "(null)"});
}
void rc_set_soundpack_id(const clap_preset_discovery_metadata_receiver_t* r, const char* id) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "set_soundpack_id", true)) m->soundpack = shown(id);
}
void rc_set_flags(const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "set_flags", true)) {
        // Tells flags set to 0 apart from flags that were never set.
        m->flagsSet = true;
        m->flags = flags;
    }
}
void rc_add_creator(const clap_preset_discovery_metadata_receiver_t* r, const char* creator) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "add_creator", true)) m->creators.push_back(shown(creator));
}
void rc_set_description(const clap_preset_discovery_metadata_receiver_t* r, const char* d) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "set_description", true)) m->description = shown(d);
}
void rc_set_timestamps(const clap_preset_discovery_metadata_receiver_t* r, clap_timestamp created,
                       clap_timestamp modified) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "set_timestamps", true)) {
        m->timestampsSet = true;
        m->created = created;
        m->modified = modified;
    }
}
void rc_add_feature(const clap_preset_discovery_metadata_receiver_t* r, const char* f) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "add_feature", true)) m->features.push_back(shown(f));
}
void rc_add_extra_info(const clap_preset_discovery_metadata_receiver_t* r, const char* k, const char* v) {
    if (PresetMeta* m = checkReceiverCall(receiverOf(r), "add_extra_info", true))
        m->extra.push_back({shown(k), shown(v)});
}

// Runs one provider call with the phase and thread the checks expect.
template <class F>
auto during(PresetIndexer& x, PresetIndexer::Phase p, F&& call) {
    // Phase and thread must be set before the call, since callbacks arrive while it runs. Going
    // back to IDLE afterwards makes any later callback a fault.
    x.phase = p;
    x.callThread = std::this_thread::get_id();
    auto r = call();
    x.phase = PresetIndexer::IDLE;
    return r;
}

}  // namespace

const clap_host_preset_load_t HOST_PRESET_LOAD = {hpl_on_error, hpl_loaded};

const clap_preset_discovery_factory_t* presetFactory(const Module& module, const char* id) {
    // entry is null unless the module is open. The entry is asked directly because Module keeps
    // only the plug-in factory.
    if (!module.entry) return nullptr;
    return static_cast<const clap_preset_discovery_factory_t*>(
        module.entry->get_factory(id ? id : CLAP_PRESET_DISCOVERY_FACTORY_ID));
}

const clap_plugin_preset_load_t* presetLoad(const Instance& inst) {
    const void* t = inst.extension(CLAP_EXT_PRESET_LOAD);
    // The compat id is tried only when the plug-in does not answer to the current one; null when
    // it knows neither.
    if (!t) t = inst.extension(CLAP_EXT_PRESET_LOAD_COMPAT);
    return static_cast<const clap_plugin_preset_load_t*>(t);
}

PresetIndexer::PresetIndexer() {
    clap.clap_version = CLAP_VERSION;
    clap.name = "zelhost indexer";
    clap.vendor = "Kestova";
    clap.url = nullptr;
    clap.version = "1.0";
    // The callbacks get back to this object through the pointer, and the provider is handed the
    // address of clap, so the indexer must stay where it is while a provider exists.
    clap.indexer_data = this;
    clap.declare_filetype = ix_declare_filetype;
    clap.declare_location = ix_declare_location;
    clap.declare_soundpack = ix_declare_soundpack;
    clap.get_extension = ix_get_extension;
}

void PresetIndexer::fault(const std::string& what) {
    ++faults;
    // A provider may call from a thread of its own, so the log is guarded.
    std::lock_guard<std::mutex> lock(logM);
    faultLog.push_back(what);
}

bool PresetIndexer::create(const clap_preset_discovery_factory_t* f, const char* providerId) {
    // Ends the previous provider first, so one indexer can be used for several in turn. The
    // recorded lists and faults are not cleared.
    destroy();
    factory = f;
    if (!f) return false;
    std::string id;
    if (providerId) {
        id = providerId;
    } else {
        // Without a providerId the first provider is taken; a factory that offers none gives
        // false.
        const clap_preset_discovery_provider_descriptor_t* d = f->count(f) > 0 ? f->get_descriptor(f, 0) : nullptr;
        if (!d || !d->id) return false;
        id = d->id;
    }
    // Cleared before the call so that get_extension during create is seen as too early.
    initCalled = false;
    provider = during(*this, CREATE, [&] { return f->create(f, &clap, id.c_str()); });
    return provider != nullptr;
}

bool PresetIndexer::init() {
    if (!provider) return false;
    // Set before the call, because get_extension is allowed while init is still running.
    initCalled = true;
    return during(*this, INIT, [&] { return provider->init(provider); });
}

Metadata PresetIndexer::metadata(uint32_t k, const char* location, int accept) {
    Metadata m;
    if (!provider) return m;
    const clap_preset_discovery_metadata_receiver_t rc = {
        this,           rc_on_error,        rc_begin_preset,   rc_add_plugin_id, rc_set_soundpack_id, rc_set_flags,
        rc_add_creator, rc_set_description, rc_set_timestamps, rc_add_feature,   rc_add_extra_info};
    kind = k;
    // Receiver calls write straight into the local result, so current is valid only during
    // get_metadata.
    current = &m;
    acceptLeft = accept;
    open = declined = false;
    m.ok = during(*this, METADATA, [&] { return provider->get_metadata(provider, k, location, &rc); });
    // Cleared before m goes out of reach: a late receiver call is then logged as a fault instead
    // of writing through a stale pointer.
    current = nullptr;
    open = declined = false;
    return m;
}

void PresetIndexer::destroy() {
    // Runs outside during, so the phase is IDLE and an indexer or receiver call made from the
    // provider's destroy is a fault.
    if (provider) provider->destroy(provider);
    provider = nullptr;
}

std::vector<std::string> presetFiles(const std::string& dir, const std::string& ext) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // A folder that cannot be opened sets ec, which skips the loop and gives an empty list.
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    const std::string suffix = "." + ext;
    // An error while advancing ends the crawl, but the files found so far are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        // Entries directly in dir have depth 0, so a folder at depth 8 is not entered and files
        // are found at most eight folders down.
        if (it.depth() >= 8) it.disable_recursion_pending();
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // crawl.
        std::error_code sec;
        // The name must be longer than the suffix: with ext "abc", "x.abc" is listed but a file
        // named just ".abc" is not. Case matters.
        if (it->is_regular_file(sec) && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(p.string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace zh
