// The knob table (shell/knob_params.h) against the parameters a host sees: each row's
// parameter carries the row's name and, at its default, the knob's rest rotation, and the
// setting the engines follow takes each knob from its row's parameter and from no other.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "linked.h"
#include "shell/knob_params.h"
#include "shell/plugin.h"

namespace {

// A name without spaces and case: "Preamp Overdrive" and "preampOverdrive" both give "preampoverdrive".
std::string folded(std::string_view name) {
    std::string out;
    for (const char c : name)
        if (c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(KnobParams, EachRowIsItsParameterAndItsKnob) {
    zh::Host host;
    const clap_plugin_t* plugin = createLinked(host);
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    Plugin* pl = Plugin::of(plugin);
    const zel::Setting rest;
    for (const KnobParam& k : KNOB_PARAMS) {
        SCOPED_TRACE(std::string(k.name));
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin, k.param, &info));
        EXPECT_EQ(info.id, k.param);
        EXPECT_EQ(folded(info.name), folded(k.name));
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 10.0);
        EXPECT_EQ(info.default_value / 10, rest[k.knob]);

        pl->par[k.param].store(7.5);
        zel::Setting want = rest;
        want[k.knob] = 0.75;
        EXPECT_EQ(pl->target(), want);
        pl->par[k.param].store(info.default_value);
    }
    EXPECT_EQ(pl->target(), rest);
    plugin->destroy(plugin);
}

}  // namespace
