// One plug-in instance created from a module with a host: RAII lifecycle and extension access.
#pragma once

#include <string>

#include "abi/clap.h"
#include "tools/host/host.h"
#include "tools/host/module.h"

namespace zh {

// Move-only. The destructor stops processing, deactivates and destroys the plug-in as needed.
// The Host and the Module must outlive the instance.
struct Instance {
    Instance() = default;
    ~Instance() { destroy(); }
    Instance(Instance&& o) noexcept;
    Instance& operator=(Instance&& o) noexcept;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // [main-thread] Creates the plug-in with that id (the first one when id is null) and calls
    // init. Sets host.plugin. False on failure, with the reason in error().
    bool create(const Module& module, Host& host, const char* id = nullptr);
    // [main-thread] stop_processing / deactivate as needed, then destroy. Harmless when empty.
    void destroy();

    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    clap_process_status process(const clap_process_t& p) const { return plugin->process(plugin, &p); }

    const void* extension(const char* id) const;
    const clap_plugin_params_t* params() const;
    const clap_plugin_state_t* state() const;
    const clap_plugin_audio_ports_t* audioPorts() const;
    const clap_plugin_configurable_audio_ports_t* configurableAudioPorts() const;  // either id
    const clap_plugin_latency_t* latency() const;
    const clap_plugin_render_t* render() const;
    const clap_plugin_gui_t* gui() const;
    const clap_plugin_timer_support_t* timer() const;

    explicit operator bool() const { return plugin != nullptr; }
    const clap_plugin_t* operator->() const { return plugin; }
    const std::string& error() const { return err; }

    const clap_plugin_t* plugin = nullptr;
    Host* host = nullptr;
    bool active = false;
    bool processing = false;
    std::string err;
};

}  // namespace zh
