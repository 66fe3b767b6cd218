// zel-probe: developer views into the amp model. One sub-command per file in probe/.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "tools/probe/common.h"

// The sub-commands: name and one line of usage. Adding one is adding a line here and
// its file tools/probe/NAME.cpp defining `int probe::NAME(const Args&)`.
#define ZEL_PROBE_COMMANDS(X)                                                                         \
    X(op, "op [--rate HZ] [--exact] [--set NAME=VALUE]...    node voltages after one second at rest") \
    X(response,                                                                                       \
      "response [--rate HZ] [--tap amp|preamp|send] [--speaker] [--exact] [--set NAME=VALUE]...  "    \
      "plot curves: Hz, dB, reference dB")                                                            \
    X(render,                                                                                         \
      "render IN OUT [--os N] [--level MV] [--tap amp|preamp|send] [--speaker] [--meters] [--exact] " \
      "[--set NAME=VALUE]...  "                                                                       \
      "left channel through one engine, written as 32-bit float WAV")                                 \
    X(spice,                                                                                          \
      "spice [--set NAME=VALUE]... [--tap amp|preamp|send] OUT.cir  the circuit at that setting as "  \
      "an ngspice deck (--param NAME=VALUE is the same as --set)")

namespace probe {
#define ZEL_PROBE_DECLARE(name, usage) int name(const Args& args);
ZEL_PROBE_COMMANDS(ZEL_PROBE_DECLARE)
}  // namespace probe

namespace {

struct Command {
    std::string_view name;
    int (*run)(const probe::Args&);
    const char* usage;
};

#define ZEL_PROBE_ENTRY(name, usage) {#name, &probe::name, usage},
constexpr Command COMMANDS[] = {ZEL_PROBE_COMMANDS(ZEL_PROBE_ENTRY)};

void usage(std::FILE* f) {
    std::fputs("usage: zel-probe COMMAND [OPTIONS]\n", f);
    for (const Command& c : COMMANDS) std::fprintf(f, "  zel-probe %s\n", c.usage);
    std::fprintf(f,
                 "NAME is a setting field (knobs 0 to 10, as on the panel; switches 0 or 1):\n  %s.\n"
                 "--exact solves with the circuit solver's reference arithmetic instead of the engine's fast path.\n",
                 probe::settingNames().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    bool help = name == "help";
    for (int i = 1; i < argc; ++i) help |= std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h";
    if (help) {
        usage(stdout);
        return 0;
    }
    try {
        for (const Command& c : COMMANDS)
            if (c.name == name) return c.run(probe::Args(argv + 2, argv + argc));
        throw probe::Error("unknown command '" + std::string(name) + "' (try zel-probe --help)");
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "zel-probe: %s\n", e.what());
        return 2;
    }
}
