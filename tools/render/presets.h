// zel-render's dealings with presets: listing them through the module's preset-discovery
// factory and loading one through the plug-in's "clap.preset-load".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/zelhost.h"

namespace zr {

// One preset as discovery reported it, with where to load it from.
struct PresetRef {
    std::string name, description, loadKey;
    uint32_t kind = 0;
    std::string location;  // file path for a file preset
    std::vector<std::string> features;
};

// The plug-in's presets: first those inside it, then the files in its declared folders.
// Throws Error when the module has no preset-discovery factory or its provider fails.
std::vector<PresetRef> discoverPresets(const zh::Module& module);

void listPresets(const std::vector<PresetRef>& presets, FILE* out);

// The preset named `name`: exact name, else exact load key, else a unique case-insensitive
// name prefix; a path to an existing file is a file preset. Throws Error otherwise.
PresetRef findPreset(const std::vector<PresetRef>& presets, const std::string& name);

// Loads it through "clap.preset-load"; throws Error with the plug-in's reason when refused.
void loadPreset(zh::Host& host, zh::Instance& inst, const PresetRef& preset);

}  // namespace zr
