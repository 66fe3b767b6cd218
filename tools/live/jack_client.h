// zel-live's JACK client: opening, our three ports, callbacks, connections, port listing.
#pragma once

#include <jack/jack.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/live/bridge.h"
#include "tools/live/options.h"

namespace zl {

// Routes libjack's own messages: to stderr with --verbose, nowhere otherwise (errors that
// matter reach the user as zel-live's one line).
void jackMessages(bool verbose);

// One JACK client. close() (and the destructor) closes it; after that JACK calls nothing.
struct Jack {
    Jack() = default;
    ~Jack() { close(); }
    Jack(const Jack&) = delete;
    Jack& operator=(const Jack&) = delete;

    // [main-thread] Connects to the running server (never starts one). Throws Error.
    void open(const std::string& clientName);
    // [main-thread] Registers "in", "out_L", "out_R" and the callbacks into `b`; sets b's ports,
    // rate and buffer size. Throws Error.
    void attach(Bridge& b);
    // [main-thread] Checks the ports named by --in/--out before anything is connected:
    // each must exist and send (for --in) or receive (for --out) audio. Throws Error.
    void checkPorts(const Options& opt) const;
    void activate();  // throws Error
    // [main-thread] Makes the connections of --in/--out or the physical defaults (after
    // activate). Returns one "a -> b" line per connection made. Throws Error.
    std::vector<std::string> connect(const Options& opt);
    void listPorts(FILE* out) const;
    void close();

    std::string fullName(jack_port_t* p) const { return jack_port_name(p); }

    jack_client_t* client = nullptr;
    jack_port_t *in = nullptr, *out[2] = {};
    std::string name;  // the name the server gave us
};

}  // namespace zl
