// Preset listing and loading for zel-render.
#include "tools/render/presets.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "tools/render/options.h"

namespace zr {

std::vector<PresetRef> discoverPresets(const zh::Module& module) {
    const clap_preset_discovery_factory_t* f = zh::presetFactory(module);
    // The compat id is tried only when the current one finds nothing, so a module that offers both
    // is read once, through the current factory.
    if (!f) f = zh::presetFactory(module, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT);
    if (!f) throw Error("the module offers no presets (no preset-discovery factory)");
    std::vector<PresetRef> all;
    for (uint32_t i = 0, n = f->count(f); i < n; ++i) {
        const clap_preset_discovery_provider_descriptor_t* d = f->get_descriptor(f, i);
        // Each provider gets its own indexer, so the locations and file types one declares are not
        // combined with another's. One provider failing to start ends the whole listing.
        zh::PresetIndexer ix;
        if (!d || !d->id || !ix.create(f, d->id) || !ix.init())
            throw Error("the module's preset provider failed to start");
        auto add = [&](const zh::Metadata& m, uint32_t kind, const std::string& location) {
            for (const zh::PresetMeta& p : m.presets)
                all.push_back({p.hasName ? p.name : location, p.description, p.loadKey, kind, location, p.features});
        };
        for (const zh::DeclaredLocation& loc : ix.locations) {
            // Presets inside the plug-in have no path: the null location goes with this kind, and
            // the load key tells them apart.
            if (loc.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
                add(ix.metadata(loc.kind, nullptr), loc.kind, "");
                continue;
            }
            // A file location: the folder's files of the declared types (every file when a
            // type has no extension), or the one file it names.
            struct stat st {};
            std::vector<std::string> files;
            if (::stat(loc.location.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                for (const zh::DeclaredFiletype& ft : ix.filetypes)
                    for (const std::string& file : zh::presetFiles(loc.location, ft.extension)) files.push_back(file);
            } else if (::stat(loc.location.c_str(), &st) == 0) {
                // A location naming a single file is taken whatever its extension. One that does
                // not exist fails both stat calls, leaves the list empty and is skipped without an
                // error.
                files.push_back(loc.location);
            }
            for (const std::string& file : files) add(ix.metadata(loc.kind, file.c_str()), loc.kind, file);
        }
    }
    return all;
}

void listPresets(const std::vector<PresetRef>& presets, FILE* out) {
    size_t width = 4;
    for (const PresetRef& p : presets) width = std::max(width, p.name.size());
    for (const PresetRef& p : presets) {
        std::string tags;
        for (const std::string& f : p.features) tags += (tags.empty() ? "" : ", ") + f;
        if (p.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
            std::fprintf(out, "%-*s  factory  %s [%s]\n", int(width), p.name.c_str(), p.description.c_str(),
                         tags.c_str());
        else
            std::fprintf(out, "%-*s  user     %s\n", int(width), p.name.c_str(), p.location.c_str());
    }
}

// Each pass covers the whole list before the next begins, so an exact name wins over a prefix
// wherever it stands: with "Clean Bright" listed before "Clean", the text "Clean" still finds the
// second.
PresetRef findPreset(const std::vector<PresetRef>& presets, const std::string& name) {
    for (const PresetRef& p : presets)
        if (p.name == name) return p;
    for (const PresetRef& p : presets)
        if (p.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && p.loadKey == name) return p;
    const PresetRef* hit = nullptr;
    std::string names;
    for (const PresetRef& p : presets)
        if (strncasecmp(name.c_str(), p.name.c_str(), name.size()) == 0) {
            names += (hit ? ", '" : "'") + p.name + "'";
            // The search stops at the second hit, so the message names two candidates and the dots
            // stand for possible others: "cl" against "Clean" and "Clean Bright" gives 'Clean',
            // 'Clean Bright', ....
            if (hit)
                throw Error(std::string("ambiguous preset '").append(name).append("': ").append(names).append(", ..."));
            hit = &p;
        }
    if (hit) return *hit;
    struct stat st {};
    // Paths come last, so a file called "cle" in the working folder loses to a preset "Clean";
    // writing "./cle" reaches the file. Folders and devices are not accepted.
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        PresetRef file;
        file.name = name;
        file.kind = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
        file.location = name;
        return file;
    }
    throw Error("unknown preset '" + name + "' (see --list-presets)");
}

void loadPreset(zh::Host& host, zh::Instance& inst, const PresetRef& p) {
    const clap_plugin_preset_load_t* pl = zh::presetLoad(inst);
    if (!pl) throw Error("the plug-in cannot load presets (no clap.preset-load)");
    const bool inside = p.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
    // Taken before the call, so that the host's last message is quoted only if this load reported
    // an error; otherwise a message left by an earlier failure could be shown as the reason.
    const int errors = host.presetErrors.load();
    if (!pl->from_location(inst.plugin, p.kind, inside ? nullptr : p.location.c_str(),
                           inside ? p.loadKey.c_str() : nullptr)) {
        const std::string why = host.presetErrors.load() > errors ? ": " + host.lastPresetMessage : "";
        throw Error("the plug-in refused the preset '" + p.name + "'" + why);
    }
}

}  // namespace zr
