// The module's composition root: the exported entry record, the factory, the descriptor, and
// each instance's construction, extension lookup and destruction. It sits above the shell and
// the editor and joins them; neither includes anything from here.
#include <dlfcn.h>

#include <cstring>
#include <new>

#include "editor/editor.h"
#include "editor/editor_state.h"
#include "shell/engines.h"
#include "shell/params.h"
#include "shell/plugin.h"
#include "shell/presets.h"

static const char* const FEATURES[] = {"audio-effect", "distortion", "stereo", nullptr};

static const clap_plugin_descriptor_t DESC = {
    CLAP_VERSION_INIT,
    PLUGIN_ID,
    "Kestova ZEL-100 Guitar Amp",
    "zarnwick",
    "",
    "",
    "",
    "1.9",
    "Tube guitar amp after the Quarrow ZEL-100 schematic: five 12AX7 with normal and overdrive channel, tone "
    "stack, phase inverter, four 6L6GC with output transformer, feedback and presence, 100 W into a speaker "
    "load; no cabinet simulation",
    FEATURES,
};

// [thread-safe] Touches no instance state: extension tables are static and shared.
static const void* pl_ext(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    // In this fixed order: gui, timer support, latency, params, audio ports, configurable audio
    // ports (both ids), state, render, preset load (both ids).
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &EXT_GUI;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &EXT_TIMER;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &EXT_LATENCY;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &EXT_PARAMS;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &EXT_PORTS;
    if (std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) == 0) return &EXT_CAP;
    if (std::strcmp(id, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT) == 0) return &EXT_CAP;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &EXT_STATE;
    if (std::strcmp(id, CLAP_EXT_RENDER) == 0) return &EXT_RENDER;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &EXT_PRESET_LOAD;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0) return &EXT_PRESET_LOAD;
    return nullptr;
}

// [main-thread] only while inactive
static void pl_destroy(const clap_plugin_t* plugin) {
    Plugin* pl = Plugin::of(plugin);
    pl->joinWorker();
    guiStopPlot(pl);  // plot job joined, its cores freed
    guiStopTimer(pl);
    guiTeardown(pl);  // editor, window and display connection
    freeEngines(pl);
    dropPark(pl);
    freeEvictedProtos();
    delete pl->ed;
    delete pl;
}

// [main-thread] Returns null unless plugin_id is exactly ours; builds no engine and starts no thread.
static const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (!id || std::strcmp(id, PLUGIN_ID) != 0) return nullptr;
    Plugin* pl = new (std::nothrow) Plugin{};
    if (!pl) return nullptr;
    pl->ed = new (std::nothrow) kgui::EditorState{};
    if (!pl->ed) {
        delete pl;
        return nullptr;
    }
    for (int k = 0; k < N_PARAMS; ++k) pl->par[k].exchange(PD[k].def);
    for (auto& m : pl->meter) m.exchange(0.0);
    pl->host = host;
    pl->clap = {&DESC,    pl,      pl_init,  pl_destroy, pl_activate, pl_deactivate,
                pl_start, pl_stop, pl_reset, pl_process, pl_ext,      pl_main};
    return &pl->clap;
}

// [thread-safe]
static uint32_t fac_count(const clap_plugin_factory_t*) { return 1; }

// [thread-safe]
static const clap_plugin_descriptor_t* fac_desc(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &DESC : nullptr;
}

static const clap_plugin_factory_t FACTORY = {fac_count, fac_desc, create};

// Libraries of the editor that allocate in their constructors (libX11 its thread locks,
// pixman its implementations) or keep process-wide caches (cairo, fontconfig, FreeType) and
// never free them when unloaded: a host that loads and unloads the module again and again
// would lose that memory each time. They stay loaded once the module has been loaded.
static const char* const PINNED[] = {"libX11.so.6", "libpixman-1.so.0", "libcairo.so.2", "libfontconfig.so.1",
                                     "libfreetype.so.6"};

// [main-thread] Marks the libraries above, already loaded with the module, as never unloaded.
static bool entry_init(const char*) {
    for (const char* lib : PINNED)
        if (void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
    return true;
}
// [main-thread] After the host destroyed every instance: frees what the module keeps for the
// whole process (the prototype engines), so that unloading it leaves nothing behind.
static void entry_deinit() { clearProtoCache(); }
// [thread-safe] The plug-in factory, and the preset-discovery factory under its stable and
// compat ids; null for anything else, including the older incompatible draft ids.
static const void* entry_factory(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &FACTORY;
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0) return &PRESET_FACTORY;
    if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0) return &PRESET_FACTORY;
    return nullptr;
}

extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entry_init, entry_deinit, entry_factory};
