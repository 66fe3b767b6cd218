// Command line parsing of zel-live.
#include "tools/live/options.h"

#include "tools/out_name.h"

namespace zl {

const char USAGE[] =
    "usage: zel-live [options]\n"
    "\n"
    "Plays the Kestova ZEL-100 amp live as a JACK client (JACK or PipeWire's JACK service):\n"
    "one input, two outputs, the editor in a window of its own (without an X display it says\n"
    "so and plays on). The plug-in's latency is reported to JACK. Ends when the window is\n"
    "closed, on Ctrl-C or SIGTERM, or when the JACK server goes away.\n"
    "\n"
    "options:\n"
    "  --in PORT            connect PORT to our input (repeatable; default: the first\n"
    "                       physical capture port)\n"
    "  --out PORT           connect our outputs to PORT, left and right in turn (repeatable;\n"
    "                       default: the first two physical playback ports)\n"
    "  --no-connect         make no connections\n"
    "  --no-gui             run without the editor window\n"
    "  --param NAME=TEXT    set a parameter at start; NAME is the exact name or a unique\n"
    "                       case-insensitive prefix, TEXT a value read as below\n"
    "                       (\"Channel=Normal\", \"bass=7.5\", \"Signal tap=FX\")\n"
    "  --param ID=NUMBER    set the parameter with that id to a plain value (repeatable)\n"
    "  --state FILE         load the amp's state from FILE at start (when it exists) and save\n"
    "                       it there on exit and on SIGUSR1; --param applies on top. A FILE\n"
    "                       that is not a state the amp saved is refused, never overwritten\n"
    "  --name CLIENT        JACK client name (default \"Kestova ZEL-100\")\n"
    "  --module PATH        the plug-in module (default: kestova-zel100.clap next to this\n"
    "                       program, then in ~/.clap)\n"
    "  --list-ports         list the JACK audio ports and exit\n"
    "  --verbose            print the setup, connections and every xrun as it happens\n"
    "  --help               show this text\n"
    "\n"
    "Exit status: 0 after a clean run, 2 on any error (one line on stderr; the state file\n"
    "is then left as it was).\n";

namespace {

ParamArg parseParam(const std::string &s) {
    size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Error("--param wants NAME=TEXT or ID=NUMBER, not '" + s + "'");
    return {s.substr(0, eq), s.substr(eq + 1)};
}

} // namespace

Options parseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0)
            throw Error(a.size() > 1 && a[0] == '-' ? "unknown option '" + a + "' (see --help)"
                                                    : "unexpected argument '" + a + "' (see --help)");
        std::string name = a, value;
        bool hasValue = false;
        if (size_t eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        auto take = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                throw Error("option " + name + " needs a value");
            return argv[++i];
        };
        auto flag = [&](bool &f) {
            if (hasValue)
                throw Error("option " + name + " takes no value");
            f = true;
        };
        auto nonEmpty = [&](std::string s) {
            if (s.empty())
                throw Error("option " + name + " needs a non-empty value");
            return s;
        };
        if (name == "--in")
            o.ins.push_back(nonEmpty(take()));
        else if (name == "--out")
            o.outs.push_back(nonEmpty(take()));
        else if (name == "--no-connect")
            flag(o.noConnect);
        else if (name == "--no-gui")
            flag(o.noGui);
        else if (name == "--param")
            o.params.push_back(parseParam(take()));
        else if (name == "--state")
            o.state = nonEmpty(take());
        else if (name == "--name")
            o.name = nonEmpty(take());
        else if (name == "--module")
            o.module = nonEmpty(take());
        else if (name == "--list-ports")
            flag(o.listPorts);
        else if (name == "--verbose")
            flag(o.verbose);
        else if (name == "--help")
            flag(o.help);
        else
            throw Error("unknown option '" + name + "' (see --help)");
    }
    if (o.help)
        return o;
    if (std::string why = ztool::dashName(o.state); !why.empty())
        throw Error(why);
    if (o.noConnect && (!o.ins.empty() || !o.outs.empty()))
        throw Error("--no-connect cannot be combined with --in or --out");
    return o;
}

} // namespace zl
