// "clap.preset-load": loads a factory preset by its load key, or a preset file, through
// the state's own text loader.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/presets.h"
#include "shell/state.h"

namespace {

// [thread-safe] The host's preset-load table under the stable id, else the compat id; may be null.
const clap_host_preset_load_t* hostPresetLoad(const Plugin* pl) {
    const clap_host_t* h = pl->host;
    if (!h || !h->get_extension) return nullptr;
    const void* t = h->get_extension(h, CLAP_EXT_PRESET_LOAD);
    if (!t) t = h->get_extension(h, CLAP_EXT_PRESET_LOAD_COMPAT);
    return static_cast<const clap_host_preset_load_t*>(t);
}

// [main-thread] Tells the host why the load failed; returns false for the caller to pass on.
bool refuse(const Plugin* pl, uint32_t kind, const char* location, const char* key, int32_t osError, const char* msg) {
    const clap_host_preset_load_t* hpl = hostPresetLoad(pl);
    if (hpl && hpl->on_error) hpl->on_error(pl->host, kind, location, key, osError, msg);
    return false;
}

// [main-thread] Applies a preset as a state load does. The host asked for it, so the host
// already knows which preset is current: "loaded" is not called back.
bool prl_from_location(const clap_plugin_t* plugin, uint32_t kind, const char* location, const char* key) {
    Plugin* pl = Plugin::of(plugin);
    std::string text;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        const Preset* p = findPreset(key);
        if (!p) return refuse(pl, kind, location, key, 0, "no factory preset has this load key");
        // A factory preset is a sound, not the player's instrument: the learned input peak stays.
        char peak[48];
        std::snprintf(peak, sizeof peak, "%ld=%.17g\n", PEAK_KEY, pl->inPeak.load());
        text = presetText(*p) + peak;
    } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
        if (const int err = readPresetFile(location, text))
            return refuse(pl, kind, location, key, err,
                          err == EFBIG ? "preset file larger than 64 KiB" : std::strerror(err));
        // The listing's own test: a file it would not list (empty, binary, no parameter line)
        // is not a preset, and loading it would only reset the setting to defaults.
        if (!isPresetText(text)) return refuse(pl, kind, location, key, 0, "the file holds no Kestova ZEL-100 setting");
    } else {
        return refuse(pl, kind, location, key, 0, "unknown location kind");
    }
    if (!loadStateText(pl, text)) return refuse(pl, kind, location, key, 0, "the preset could not be applied");
    return true;
}

}  // namespace

const clap_plugin_preset_load_t EXT_PRESET_LOAD = {prl_from_location};
