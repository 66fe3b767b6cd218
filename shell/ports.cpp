// "clap.audio-ports" and the configurable audio ports: one port each way, mono or stereo.
#include <cstdio>
#include <cstring>

#include "shell/plugin.h"

// [main-thread]
static uint32_t ap_count(const clap_plugin_t*, bool) { return 1; }

// [main-thread]
static bool ap_get(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    // The count reported by ap_count is 1 for either direction, so only index 0 exists; on false,
    // info is left untouched.
    if (index != 0) return false;
    const Plugin* pl = Plugin::of(plugin);
    // Each direction has its own atomic count, the ones cap_apply stores, so a mono input with a
    // stereo output is a possible answer.
    const uint32_t channels = static_cast<uint32_t>(isInput ? pl->inChannels.load() : pl->outChannels.load());
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = channels;
    // Any count other than 1 is labelled stereo, so the stored counts must stay 1 or 2;
    // acceptable() holds cap_apply to that.
    info->port_type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t EXT_PORTS = {ap_count, ap_get};

// Port 0 with 1 or 2 channels; a named port type must match the count.
static bool acceptable(const clap_audio_port_configuration_request_t& r) {
    if (r.port_index != 0 || (r.channel_count != 1 && r.channel_count != 2)) return false;
    // A null type leaves the choice to the count alone. With a type given, 2 channels named mono
    // are refused.
    if (!r.port_type) return true;
    return std::strcmp(r.port_type, r.channel_count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO) == 0;
}

// [main-thread]
static bool cap_can(const clap_plugin_t*, const clap_audio_port_configuration_request_t* requests, uint32_t count) {
    // An empty request list passes, and cap_apply then succeeds without storing anything.
    for (uint32_t k = 0; k < count; ++k)
        if (!acceptable(requests[k])) return false;
    return true;
}

// [main-thread] All or nothing: one unacceptable request changes no count.
static bool cap_apply(const clap_plugin_t* plugin, const clap_audio_port_configuration_request_t* requests,
                      uint32_t count) {
    // The whole list is checked before the first store, which is what keeps a refused call from
    // leaving one direction changed.
    if (!cap_can(plugin, requests, count)) return false;
    Plugin* pl = Plugin::of(plugin);
    // Requests are stored in order, so when two name the same direction the later one wins.
    for (uint32_t k = 0; k < count; ++k)
        (requests[k].is_input ? pl->inChannels : pl->outChannels)
            .exchange(static_cast<int32_t>(requests[k].channel_count));
    return true;
}

const clap_plugin_configurable_audio_ports_t EXT_CAP = {cap_can, cap_apply};
