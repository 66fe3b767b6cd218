// A module loaded through clap_entry with one instance, as a host holds it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tools/host/zelhost.h"

struct Loaded {
    zh::Module mod;
    std::unique_ptr<zh::Host> host;
    zh::Instance inst;

    explicit Loaded(unsigned hostExtensions = zh::EXT_ALL) : host(new zh::Host(hostExtensions)) {
        EXPECT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
        EXPECT_TRUE(inst.create(mod, *host)) << inst.error();
    }
    ~Loaded() { inst.destroy(); }

    const clap_plugin_params_t* params() const { return inst.params(); }

    double value(clap_id id) const {
        double v = -12345;
        EXPECT_TRUE(params()->get_value(inst.plugin, id, &v));
        return v;
    }
    // Sets parameters through the params flush, as a host does while not processing.
    void set(std::initializer_list<std::pair<clap_id, double>> values) {
        zh::InputEvents in;
        for (auto [id, v] : values) in.addParam(id, v);
        params()->flush(inst.plugin, in.list(), nullptr);
    }
};
