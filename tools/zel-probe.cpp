// zel-probe: developer views into the amp model. One sub-command per file in probe/.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/args.h"
#include "tools/probe/common.h"

// Sanitizer builds only: fontconfig keeps some of the patterns the plots' text asks for until
// the process ends; LeakSanitizer passes over that library, and says nothing of it, so that
// zel-probe's standard error carries its own messages only.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" __attribute__((used)) const char* __lsan_default_options() { return "print_suppressions=0"; }

// The sub-commands: name and one line of usage. Adding one is adding a line here and
// its file tools/probe/NAME.cpp defining `int probe::NAME(const Args&)`.
#define ZEL_PROBE_COMMANDS(X)                                                                          \
    X(op, "op [--rate HZ] [--exact] [--set NAME=VALUE]...    node voltages after one second at rest")  \
    X(response,                                                                                        \
      "response [--rate HZ] [--tap amp|preamp|send] [--speaker] [--exact] [--set NAME=VALUE]...  "     \
      "plot curves: Hz, dB, reference dB")                                                             \
    X(render,                                                                                          \
      "render IN OUT [--os N] [--level MV] [--tap amp|preamp|send] [--speaker] [--meters] [--exact] "  \
      "[--set NAME=VALUE]...  "                                                                        \
      "left channel through one engine, written as 32-bit float WAV")                                  \
    X(spice,                                                                                           \
      "spice [--set NAME=VALUE]... [--tap amp|preamp|send] OUT.cir  the circuit at that setting as "   \
      "an ngspice deck (--param NAME=VALUE is the same as --set)")                                     \
    X(verify,                                                                                          \
      "verify [--set NAME=VALUE]... [--os N] [--level MV]... OUTDIR  the engine's exact path against " \
      "ngspice at that setting (operating point, response, 440 Hz at each level; by default 10, 50, "  \
      "200 and 1000 mV peak, circuit at 48 kHz x N, N = 8): OUTDIR/report.md with its plots")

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

std::string usage() {
    std::string u = "usage: zel-probe COMMAND [OPTIONS]\n";
    for (const Command& c : COMMANDS) u.append("  zel-probe ").append(c.usage).append("\n");
    u.append("NAME is a setting field (knobs 0 to 10, as on the panel; switches 0 or 1):\n  ")
        .append(probe::settingNames())
        .append(
            ".\n--exact solves with the circuit solver's reference arithmetic instead of the engine's fast path.\n");
    return u;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "help") {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    for (const Command& c : COMMANDS)
        if (c.name == name) return c.run(probe::Args(argv + 2, argv + argc));
    throw probe::Error("unknown command '" + std::string(name) + "' (try zel-probe --help)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string help = usage();
    return ztool::toolMain("zel-probe", argc, argv, {help.c_str()}, run);
}
