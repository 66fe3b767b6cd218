// Presets: the factory table embedded in the module, preset files on disk, and the two
// host-facing tables that offer both (the preset-discovery factory and "clap.preset-load").
#pragma once

#include <string>

#include "shell/plugin.h"

// One factory preset: a whole setting with the words a host's browser shows for it.
struct Preset {
    const char* key;  // load key: stable across versions, never reused
    const char* name;
    const char* description;  // one line
    const char* tags[4];      // browser keywords, unused entries null
    double vals[N_PARAMS];    // parameter values by id
};

extern const Preset PRESETS[];
extern const int N_PRESETS;

// The factory preset with that load key, or null.
const Preset* findPreset(const char* key);

// The preset as state text: one "key=value" line per parameter, as the state writes them.
std::string presetText(const Preset& p);

// The file extension of preset files (without the dot) and the user's preset folder
// below $HOME; empty when $HOME is unset or not an absolute path.
extern const char PRESET_EXT[];
std::string userPresetDir();

// Reads one preset file whole: a regular file of at most MAX_STATE bytes. Returns 0, or
// an errno value: the open or read failure, EISDIR or EINVAL for something that is not a
// regular file, EFBIG for a larger file. Never blocks on a FIFO or device.
int readPresetFile(const char* path, std::string& text);

// True when the text names at least one parameter: what a preset file must hold to be listed.
bool isPresetText(const std::string& text);

// The plug-in id, shared with the descriptor.
inline constexpr char PLUGIN_ID[] = "com.zarnwick.kestova-zel100";

extern const clap_preset_discovery_factory_t PRESET_FACTORY;
extern const clap_plugin_preset_load_t EXT_PRESET_LOAD;
