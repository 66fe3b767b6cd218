// Shared parts of the preset tests: the module with an instance, a scratch $HOME, files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/host/zelhost.h"

// A module opened through clap_entry with one instance and its host.
struct Loaded {
    zh::Module mod;
    std::unique_ptr<zh::Host> host;
    zh::Instance inst;

    explicit Loaded(unsigned hostExtensions = zh::EXT_ALL) : host(new zh::Host(hostExtensions)) {
        EXPECT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
        EXPECT_TRUE(inst.create(mod, *host)) << inst.error();
    }
    ~Loaded() { inst.destroy(); }

    const clap_plugin_preset_load_t* presetLoad() const { return zh::presetLoad(inst); }
    bool load(uint32_t kind, const char* location, const char* key) const {
        return presetLoad()->from_location(inst.plugin, kind, location, key);
    }
    double value(clap_id id) const {
        double v = -12345;
        EXPECT_TRUE(inst.params()->get_value(inst.plugin, id, &v));
        return v;
    }
    void set(std::initializer_list<std::pair<clap_id, double>> values) const {
        zh::InputEvents in;
        for (auto [id, v] : values) in.addParam(id, v);
        inst.params()->flush(inst.plugin, in.list(), nullptr);
    }
    std::string saved() const {
        zh::MemOStream out;
        EXPECT_TRUE(inst.state()->save(inst.plugin, out.stream()));
        return out.text();
    }
    bool restore(const std::string& text) const {
        zh::MemIStream in(text);
        return inst.state()->load(inst.plugin, in.stream());
    }
};

// A fresh folder that stands in for $HOME while the object lives; the old $HOME returns after.
struct TempHome {
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    // The user preset folder below it, created on first use.
    std::string presetDir();
    std::string dir;
    std::string oldHome;
    bool hadHome = false;
};

void writeFile(const std::string& path, const std::string& data);
