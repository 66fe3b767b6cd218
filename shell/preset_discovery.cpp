// The preset-discovery factory: one provider that tells the host's indexer about the
// factory presets inside the module and the user's preset files. It works without any
// plug-in instance and on any thread; the only data it shares is read-only.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "shell/presets.h"

namespace {

const clap_preset_discovery_provider_descriptor_t PROVIDER_DESC = {
    CLAP_VERSION_INIT,
    "com.zarnwick.kestova-zel100.presets",
    "Kestova ZEL-100 presets",
    "zarnwick",
};

const clap_preset_discovery_filetype_t FILETYPE = {
    "Kestova ZEL-100 preset",
    "Kestova ZEL-100 Guitar Amp state text",
    PRESET_EXT,
};

// One provider: the indexer it was created for and the user folder, fixed at creation.
struct Provider {
    clap_preset_discovery_provider_t clap;
    const clap_preset_discovery_indexer_t* indexer;
    std::string userDir;

    static Provider* of(const clap_preset_discovery_provider_t* p) { return static_cast<Provider*>(p->provider_data); }
};

const clap_universal_plugin_id_t OUR_ID = {"clap", PLUGIN_ID};

// The file name of a path: what follows its last slash.
std::string baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The name minus ".zelpreset"; empty when it does not end so or has nothing before it.
std::string stem(const std::string& name) {
    const std::string ext = std::string(".") + PRESET_EXT;
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return {};
    return name.substr(0, name.size() - ext.size());
}

// Every factory preset, in table order, until the receiver declines one.
bool factoryMetadata(const clap_preset_discovery_metadata_receiver_t* r) {
    for (int i = 0; i < N_PRESETS; ++i) {
        const Preset& p = PRESETS[i];
        if (!r->begin_preset(r, p.name, p.key)) return true;
        r->add_plugin_id(r, &OUR_ID);
        r->set_flags(r, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        r->add_creator(r, "zarnwick");
        r->set_description(r, p.description);
        r->add_feature(r, "audio-effect");
        for (const char* tag : p.tags)
            if (tag) r->add_feature(r, tag);
    }
    return true;
}

// The one preset a file holds; a file that cannot be read or holds no setting is reported.
bool fileMetadata(const char* path, const clap_preset_discovery_metadata_receiver_t* r) {
    if (!path || !path[0]) {
        r->on_error(r, 0, "no preset file given");
        return false;
    }
    const std::string name = stem(baseName(path));
    if (name.empty()) {
        r->on_error(r, 0, "not a .zelpreset file");
        return false;
    }
    std::string text;
    if (const int err = readPresetFile(path, text)) {
        r->on_error(r, err, err == EFBIG ? "preset file larger than 64 KiB" : std::strerror(err));
        return false;
    }
    if (!isPresetText(text)) {
        r->on_error(r, 0, "the file holds no Kestova ZEL-100 setting");
        return false;
    }
    struct stat st {};
    const clap_timestamp modified =
        ::stat(path, &st) == 0 && st.st_mtime > 0 ? static_cast<clap_timestamp>(st.st_mtime) : CLAP_TIMESTAMP_UNKNOWN;
    if (!r->begin_preset(r, name.c_str(), nullptr)) return true;
    r->add_plugin_id(r, &OUR_ID);
    r->set_flags(r, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    r->set_timestamps(r, CLAP_TIMESTAMP_UNKNOWN, modified);
    return true;
}

// Any thread, never concurrently on one provider. Declares the file type, the factory
// presets inside the plug-in and the user folder (when $HOME names one that exists).
bool prv_init(const clap_preset_discovery_provider_t* provider) {
    Provider* pv = Provider::of(provider);
    const clap_preset_discovery_indexer_t* ix = pv->indexer;
    if (!ix || !ix->declare_filetype || !ix->declare_location) return false;
    ix->declare_filetype(ix, &FILETYPE);
    const clap_preset_discovery_location_t factory = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory",
                                                      CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    if (!ix->declare_location(ix, &factory)) return false;
    // Only a folder that exists: a host checks every declared location, and one that is
    // missing fails its crawl. A folder made later is found at the host's next crawl.
    struct stat st {};
    if (!pv->userDir.empty() && ::stat(pv->userDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const clap_preset_discovery_location_t user = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User",
                                                       CLAP_PRESET_DISCOVERY_LOCATION_FILE, pv->userDir.c_str()};
        ix->declare_location(ix, &user);
    }
    return true;
}

// Any thread, never concurrently on one provider.
void prv_destroy(const clap_preset_discovery_provider_t* provider) { delete Provider::of(provider); }

// Any thread, never concurrently on one provider. Needs no init: a host that cached the
// declarations may skip it.
bool prv_metadata(const clap_preset_discovery_provider_t*, uint32_t kind, const char* location,
                  const clap_preset_discovery_metadata_receiver_t* receiver) {
    if (!receiver) return false;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) return factoryMetadata(receiver);
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) return fileMetadata(location, receiver);
    receiver->on_error(receiver, 0, "unknown location kind");
    return false;
}

// Any thread. No provider extensions exist.
const void* prv_extension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

// [thread-safe]
uint32_t pdf_count(const clap_preset_discovery_factory_t*) { return 1; }

// [thread-safe]
const clap_preset_discovery_provider_descriptor_t* pdf_desc(const clap_preset_discovery_factory_t*, uint32_t index) {
    return index == 0 ? &PROVIDER_DESC : nullptr;
}

// [thread-safe] Keeps the indexer without calling it; the host frees the provider with destroy.
const clap_preset_discovery_provider_t* pdf_create(const clap_preset_discovery_factory_t*,
                                                   const clap_preset_discovery_indexer_t* indexer, const char* id) {
    if (!indexer || !id || std::strcmp(id, PROVIDER_DESC.id) != 0) return nullptr;
    Provider* pv = new (std::nothrow) Provider{};
    if (!pv) return nullptr;
    pv->indexer = indexer;
    pv->userDir = userPresetDir();
    pv->clap = {&PROVIDER_DESC, pv, prv_init, prv_destroy, prv_metadata, prv_extension};
    return &pv->clap;
}

}  // namespace

const clap_preset_discovery_factory_t PRESET_FACTORY = {pdf_count, pdf_desc, pdf_create};
