// Module loading: dlopen, clap_entry lookup, version check, init and factory.
#include "tools/host/module.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

namespace zh {

// Loads a CLAP library and keeps its handle, entry and factory together. open runs the steps in
// order, and each failure undoes just what was done so far: dlclose alone before init has
// succeeded, deinit and then dlclose after it. A non-null handle marks the module as open, and a
// move empties the source's handle so that only one object closes the library.
Module::Module(Module&& o) noexcept
    : path(std::move(o.path)),
      handle(std::exchange(o.handle, nullptr)),
      entry(std::exchange(o.entry, nullptr)),
      factory(std::exchange(o.factory, nullptr)),
      err(std::move(o.err)) {}

Module& Module::operator=(Module&& o) noexcept {
    if (this != &o) {
        // The library held so far must be closed first; overwriting its handle would leave it
        // loaded with deinit never called.
        close();
        path = std::move(o.path);
        handle = std::exchange(o.handle, nullptr);
        entry = std::exchange(o.entry, nullptr);
        factory = std::exchange(o.factory, nullptr);
        err = std::move(o.err);
    }
    return *this;
}

bool Module::open(const std::string& p) {
    close();
    path = p;
    err.clear();
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        err = "cannot load module " + p + ": " + (why ? why : "unknown error");
        return false;
    }
    auto* e = static_cast<const clap_plugin_entry_t*>(dlsym(h, "clap_entry"));
    if (!e) {
        err = "not a CLAP module (no clap_entry symbol): " + p;
        dlclose(h);
        return false;
    }
    if (!clap_version_is_compatible(e->clap_version)) {
        err = "incompatible CLAP version " + std::to_string(e->clap_version.major) + "." +
              std::to_string(e->clap_version.minor) + "." + std::to_string(e->clap_version.revision) + " in " + p;
        dlclose(h);
        return false;
    }
    if (!e->init || !e->deinit || !e->get_factory) {
        err = "incomplete clap_entry (null function) in " + p;
        dlclose(h);
        return false;
    }
    if (!e->init(p.c_str())) {
        err = "module initialisation failed: " + p;
        dlclose(h);
        return false;
    }
    auto* f = static_cast<const clap_plugin_factory_t*>(e->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!f) {
        err = "module offers no plug-in factory: " + p;
        e->deinit();
        dlclose(h);
        return false;
    }
    // Set before count(), which reads factory and gives 0 without it. From here close() can do the
    // whole clean-up, as it acts only on a non-null handle.
    handle = h;
    entry = e;
    factory = f;
    if (count() == 0) {
        err = "module offers no plug-in: " + p;
        // close() leaves err alone, so the reason set above survives.
        close();
        return false;
    }
    return true;
}

void Module::close() {
    if (!handle) return;
    // deinit is code inside the library, so it must run before dlclose can unmap it.
    if (entry) entry->deinit();
    dlclose(handle);
    handle = nullptr;
    entry = nullptr;
    factory = nullptr;
}

uint32_t Module::count() const { return factory ? factory->get_plugin_count(factory) : 0; }

const clap_plugin_descriptor_t* Module::descriptor(uint32_t index) const {
    return factory ? factory->get_plugin_descriptor(factory, index) : nullptr;
}

const clap_plugin_descriptor_t* Module::find(const char* id) const {
    for (uint32_t i = 0, n = count(); i < n; ++i) {
        const clap_plugin_descriptor_t* d = descriptor(i);
        // Null descriptors and those without an id are skipped, so a null id gives the first
        // usable entry, not necessarily index 0.
        if (d && d->id && (!id || std::strcmp(d->id, id) == 0)) return d;
    }
    return nullptr;
}

}  // namespace zh
