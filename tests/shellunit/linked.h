// This binary links the shell itself, so that tests can reach what a host cannot (the
// editor's producers, the instance's fields); instances are still made through clap_entry.
#pragma once

#include "abi/clap.h"
#include "tools/host/zelhost.h"

extern "C" const clap_plugin_entry_t clap_entry;

// Creates and initialises the plug-in through clap_entry's factory for this host.
inline const clap_plugin_t* createLinked(zh::Host& host) {
    auto* fac = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* plugin = fac->create_plugin(fac, host.get(), fac->get_plugin_descriptor(fac, 0)->id);
    plugin->init(plugin);
    host.plugin = plugin;
    return plugin;
}
