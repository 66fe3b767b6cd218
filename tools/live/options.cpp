// Command line parsing of zel-live.
#include "tools/live/options.h"

#include "tools/out_name.h"

namespace zl {

// Holds the help text and turns the command line into an Options value. One pass over the
// arguments fills the fields, and the checks that need the whole line follow it. Nothing here
// touches JACK, the plug-in or the disk settings beyond their text: whether ports and parameters
// exist is found out later, at start. The header's extern declaration gives this const array the
// external linkage other sources need.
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
    "                       program, then in ../lib/clap from it, ~/.clap, /usr/lib/clap)\n"
    "  --list-ports         list the JACK audio ports and exit\n"
    "  --verbose            print the setup, connections and every xrun as it happens\n"
    "  --help               show this text\n"
    "\n"
    "Exit status: 0 after a clean run, 2 on any error (one line on stderr; the state file\n"
    "is then left as it was).\n";

// Works on a local Options, so a throw hands the caller nothing half filled. Ports and parameters
// keep their command line order; for --out that order decides which port gets left and which
// right.
Options parseOptions(int argc, char** argv) {
    Options o;
    ztool::ArgScanner args(argc, argv);
    while (args.next()) {
        const std::string& name = args.name();
        if (name == "--in")
            o.ins.push_back(args.nonEmptyValue());
        else if (name == "--out")
            o.outs.push_back(args.nonEmptyValue());
        else if (name == "--no-connect")
            args.flag(o.noConnect);
        else if (name == "--no-gui")
            args.flag(o.noGui);
        else if (name == "--param")
            o.params.push_back(zr::parseParam(args.value()));
        else if (name == "--state")
            o.state = args.nonEmptyValue();
        else if (name == "--name")
            o.name = args.nonEmptyValue();
        else if (name == "--module")
            o.module = args.nonEmptyValue();
        else if (name == "--list-ports")
            args.flag(o.listPorts);
        else if (name == "--verbose")
            args.flag(o.verbose);
        else
            throw args.unknown();
    }
    // Tested after the loop, so an unknown option is reported ahead of a stray argument. Only the
    // first stray one is named.
    if (!args.positional.empty()) throw Error("unexpected argument '" + args.positional[0] + "' (see --help)");
    // dashName answers with the reason for a refusal, and an empty answer lets the name pass. It
    // is asked even when no --state was given.
    if (std::string why = ztool::dashName(o.state); !why.empty()) throw Error(why);
    // Checked once everything is read, so the order of the options does not matter. Jack::connect
    // returns at once under --no-connect, and the named ports would otherwise be dropped without a
    // word.
    if (o.noConnect && (!o.ins.empty() || !o.outs.empty()))
        throw Error("--no-connect cannot be combined with --in or --out");
    return o;
}

}  // namespace zl
