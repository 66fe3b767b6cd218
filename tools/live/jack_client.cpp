// The JACK client of zel-live.
#include "tools/live/jack_client.h"

#include <cerrno>
#include <cstring>

namespace zl {
namespace {

// Runs zel-live's side of the JACK connection: a client with one input and two outputs is opened,
// tied to the bridge's callbacks, activated and wired to other ports. open comes first because the
// rest hand its client handle to libjack, and attach comes before connect, which uses the port
// handles stored there. Failures leave as Error, and close clears the handles, so a second call
// from the destructor does nothing.
void quiet(const char*) {}
void toStderr(const char* msg) { std::fprintf(stderr, "zel-live: jack: %s\n", msg); }

// The port names of a jack_get_ports query, freed properly.
std::vector<std::string> ports(jack_client_t* c, unsigned long flags) {
    std::vector<std::string> r;
    // The result is null, not an empty list, when nothing matches. A port must carry every bit of
    // flags to be listed.
    if (const char** names = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (const char** p = names; *p; ++p) r.emplace_back(*p);
        jack_free(names);
    }
    return r;
}

}  // namespace

void jackMessages(bool verbose) {
    jack_set_error_function(verbose ? toStderr : quiet);
    jack_set_info_function(verbose ? toStderr : quiet);
}

void Jack::open(const std::string& clientName) {
    jack_status_t status{};
    client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client) {
        // status is a set of bits: 0x11, general failure plus JackServerFailed, ends here. The raw
        // number is shown only when no bit tested here explains the failure.
        if (status & (JackServerFailed | JackServerError))
            throw Error("no JACK server is running (start one, or PipeWire's JACK service)");
        if (status & JackNameNotUnique) throw Error("the JACK client name '" + clientName + "' is taken");
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", unsigned(status));
        throw Error("cannot open the JACK client '" + clientName + "' (status " + code + ")");
    }
    // Without JackUseExactName the server may alter a name already in use, so the requested one
    // cannot be relied on.
    name = jack_get_client_name(client);
}

void Jack::attach(Bridge& b) {
    in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out[0] = jack_port_register(client, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    out[1] = jack_port_register(client, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!in || !out[0] || !out[1]) throw Error("cannot register the JACK ports of client '" + name + "'");
    b.in = in;
    b.out[0] = out[0];
    b.out[1] = out[1];
    b.rate.store(jack_get_sample_rate(client));
    b.bufferSize.store(jack_get_buffer_size(client));
    // Set while the client is still inactive, as JACK requires, and after the bridge has its
    // ports, rate and buffer size. JACK keeps the address of b, so the bridge must outlive the
    // client.
    if (jack_set_process_callback(client, brProcess, &b) || jack_set_buffer_size_callback(client, brBufferSize, &b) ||
        jack_set_sample_rate_callback(client, brSampleRate, &b) || jack_set_xrun_callback(client, brXrun, &b) ||
        jack_set_latency_callback(client, brLatency, &b))
        throw Error("the JACK server refused zel-live's callbacks");
    jack_on_info_shutdown(client, brShutdown, &b);
}

void Jack::checkPorts(const Options& opt) const {
    // Directions are the other port's: a source for our input is an output port. The inner opt is
    // the option's name and hides the Options.
    auto check = [&](const std::string& n, unsigned long wanted, const char* opt, const char* role) {
        jack_port_t* p = jack_port_by_name(client, n.c_str());
        if (!p) throw Error("no JACK port '" + n + "' (see --list-ports)");
        if (!(jack_port_flags(p) & wanted) || std::strcmp(jack_port_type(p), JACK_DEFAULT_AUDIO_TYPE) != 0)
            throw Error(std::string(opt) + " '" + n + "': not an audio port that " + role + " (see --list-ports)");
    };
    for (const std::string& n : opt.ins) check(n, JackPortIsOutput, "--in", "sends audio");
    for (const std::string& n : opt.outs) check(n, JackPortIsInput, "--out", "receives audio");
}

void Jack::activate() {
    if (jack_activate(client)) throw Error("the JACK server refused to activate client '" + name + "'");
}

std::vector<std::string> Jack::connect(const Options& opt) {
    std::vector<std::string> made;
    if (opt.noConnect) return made;
    std::vector<std::string> ins = opt.ins, outs = opt.outs;
    // Each side gets its defaults separately, so --in alone still connects the playback ports.
    // With no physical port the side stays unconnected, without an error.
    if (ins.empty()) {
        const auto cap = ports(client, JackPortIsPhysical | JackPortIsOutput);
        if (!cap.empty()) ins.push_back(cap[0]);
    }
    if (outs.empty()) {
        const auto play = ports(client, JackPortIsPhysical | JackPortIsInput);
        for (size_t k = 0; k < play.size() && k < 2; ++k) outs.push_back(play[k]);
    }
    auto link = [&](const std::string& from, const std::string& to) {
        const int rc = jack_connect(client, from.c_str(), to.c_str());
        // EEXIST means the connection is already there, which is as good as made, so it is listed
        // too.
        if (rc != 0 && rc != EEXIST) throw Error("cannot connect " + from + " to " + to);
        made.push_back(from + " -> " + to);
    };
    for (const std::string& p : ins) link(p, fullName(in));
    // Even positions take out_L and odd ones out_R: three ports get left, right, left, and a
    // single one only left.
    for (size_t k = 0; k < outs.size(); ++k) link(fullName(out[k % 2]), outs[k]);
    return made;
}

void Jack::listPorts(FILE* f) const {
    auto show = [&](const char* title, unsigned long dir) {
        std::fprintf(f, "%s\n", title);
        const auto names = ports(client, dir);
        if (names.empty()) std::fprintf(f, "  (none)\n");
        for (const std::string& n : names) {
            // A port can vanish between the query and this lookup, so null counts as not physical.
            jack_port_t* p = jack_port_by_name(client, n.c_str());
            const bool physical = p && (jack_port_flags(p) & JackPortIsPhysical);
            std::fprintf(f, "  %s%s\n", n.c_str(), physical ? "  (physical)" : "");
        }
    };
    show("ports that send audio (for --in):", JackPortIsOutput);
    show("ports that receive audio (for --out):", JackPortIsInput);
}

void Jack::close() {
    if (client) jack_client_close(client);
    client = nullptr;
    in = out[0] = out[1] = nullptr;
}

}  // namespace zl
