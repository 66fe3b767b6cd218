// Loading a CLAP module: dlopen, clap_entry, version check, init, plug-in factory.
#pragma once

#include <cstdint>
#include <string>

#include "abi/clap.h"

namespace zh {

// One opened module. Move-only; close() (or the destructor) calls deinit and dlclose.
// Every instance created from the module must be destroyed before it is closed.
struct Module {
    Module() = default;
    ~Module() { close(); }
    Module(Module&& o) noexcept;
    Module& operator=(Module&& o) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // [main-thread] Opens the module (RTLD_NOW | RTLD_LOCAL), checks clap_entry and its version,
    // calls init(path) and gets the plug-in factory. False on failure, with the reason in error().
    bool open(const std::string& path);
    // [main-thread] deinit + dlclose; harmless when not open.
    void close();

    bool isOpen() const { return handle != nullptr; }
    const std::string& error() const { return err; }

    uint32_t count() const;  // number of plug-ins the factory offers
    const clap_plugin_descriptor_t* descriptor(uint32_t index) const;
    // The descriptor with that id, or the first one when id is null; null when none matches.
    const clap_plugin_descriptor_t* find(const char* id) const;

    std::string path;
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string err;
};

}  // namespace zh
