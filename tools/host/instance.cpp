// Plug-in instance: creation through the factory, lifecycle and extension lookup.
#include "tools/host/instance.h"

#include <cstring>
#include <utility>

namespace zh {

// The source is left without a plug-in, so destroy() on it returns at once and the plug-in has one
// owner. The host needs no update: it points at the plug-in, not at the Instance.
Instance::Instance(Instance&& o) noexcept
    : plugin(std::exchange(o.plugin, nullptr)),
      host(std::exchange(o.host, nullptr)),
      active(std::exchange(o.active, false)),
      processing(std::exchange(o.processing, false)),
      err(std::move(o.err)) {}

Instance& Instance::operator=(Instance&& o) noexcept {
    // Without this test a self-assignment would destroy the plug-in it is meant to keep.
    if (this != &o) {
        destroy();
        plugin = std::exchange(o.plugin, nullptr);
        host = std::exchange(o.host, nullptr);
        active = std::exchange(o.active, false);
        processing = std::exchange(o.processing, false);
        err = std::move(o.err);
    }
    return *this;
}

bool Instance::create(const Module& module, Host& h, const char* id) {
    // The plug-in held so far goes first, so it is gone even if the creation below fails.
    destroy();
    err.clear();
    if (!module.isOpen()) {
        err = "module not open";
        return false;
    }
    const clap_plugin_descriptor_t* d = module.find(id);
    if (!d) {
        err = id ? std::string("no plug-in with id ") + id : "module offers no plug-in";
        return false;
    }
    const clap_plugin_t* p = module.factory->create_plugin(module.factory, h.get(), d->id);
    if (!p) {
        err = std::string("the factory could not create ") + d->id;
        return false;
    }
    // Set before init, so the host already knows its plug-in while init calls back into it; the
    // failure path takes it back.
    h.plugin = p;
    if (!p->init(p)) {
        // CLAP wants destroy even after a failed init. The members are assigned only on success,
        // so a failure leaves this Instance empty.
        p->destroy(p);
        h.plugin = nullptr;
        err = std::string("plug-in init failed: ") + d->id;
        return false;
    }
    plugin = p;
    host = &h;
    return true;
}

void Instance::destroy() {
    if (!plugin) return;
    // CLAP's order: stop processing, deactivate, destroy.
    stopProcessing();
    deactivate();
    plugin->destroy(plugin);
    // Cleared only if the host still points at this plug-in; it may have been given another since.
    if (host && host->plugin == plugin) host->plugin = nullptr;
    plugin = nullptr;
    host = nullptr;
}

bool Instance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    // Call only after a successful create(). If already active, the new rate and frame limits are
    // ignored and true is returned; deactivate() first to change them.
    if (!active) active = plugin->activate(plugin, sampleRate, minFrames, maxFrames);
    return active;
}

void Instance::deactivate() {
    // Processing must end before deactivation; without a running one this does nothing.
    stopProcessing();
    if (active) plugin->deactivate(plugin);
    active = false;
}

bool Instance::startProcessing() {
    // Returns false when not active, without asking the plug-in.
    if (active && !processing) processing = plugin->start_processing(plugin);
    return processing;
}

void Instance::stopProcessing() {
    // The flag makes repeated calls harmless, which destroy() relies on: it stops directly and
    // again through deactivate().
    if (processing) plugin->stop_processing(plugin);
    processing = false;
}

// Null without a plug-in, so the typed getters below can be called at any time; their casts keep
// null as null.
const void* Instance::extension(const char* id) const { return plugin ? plugin->get_extension(plugin, id) : nullptr; }

const clap_plugin_params_t* Instance::params() const {
    return static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
}
const clap_plugin_state_t* Instance::state() const {
    return static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
}
const clap_plugin_audio_ports_t* Instance::audioPorts() const {
    return static_cast<const clap_plugin_audio_ports_t*>(extension(CLAP_EXT_AUDIO_PORTS));
}
const clap_plugin_configurable_audio_ports_t* Instance::configurableAudioPorts() const {
    const void* t = extension(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    // The compat id is tried only when the plug-in does not know the current one; both are read as
    // the same table type.
    if (!t) t = extension(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
    return static_cast<const clap_plugin_configurable_audio_ports_t*>(t);
}
const clap_plugin_latency_t* Instance::latency() const {
    return static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
}
const clap_plugin_render_t* Instance::render() const {
    return static_cast<const clap_plugin_render_t*>(extension(CLAP_EXT_RENDER));
}
const clap_plugin_gui_t* Instance::gui() const {
    return static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
}
const clap_plugin_timer_support_t* Instance::timer() const {
    return static_cast<const clap_plugin_timer_support_t*>(extension(CLAP_EXT_TIMER_SUPPORT));
}

}  // namespace zh
