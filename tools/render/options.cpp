// Command line parsing of zel-render.
#include "tools/render/options.h"

#include <cerrno>
#include <cstdlib>

#include "tools/out_name.h"

namespace zr {

// Turns the command line of zel-render into an Options value and holds the help text. parseOptions
// takes the options one by one from ztool::ArgScanner, and checks the positional arguments only
// after the last one, because the query options change how many are needed. Parameter names and
// values are merely split here; matching them to the plug-in's parameters needs a loaded module
// and happens later. Problems found here are thrown as Error.
const char USAGE[] =
    "usage: zel-render [options] MODULE.clap IN OUT\n"
    "       zel-render --info MODULE.clap\n"
    "       zel-render --list-params [--preset NAME] [--param ...] [--state-in FILE] MODULE.clap\n"
    "       zel-render --list-presets MODULE.clap\n"
    "\n"
    "Runs the first plug-in of a CLAP module over an audio file (mono or stereo WAV, FLAC,\n"
    "AIFF, ...) at the file's sample rate and writes OUT as 32-bit float WAV with the\n"
    "plug-in's output channel count. The plug-in's latency is compensated: OUT is aligned\n"
    "with IN and has the same length.\n"
    "\n"
    "options:\n"
    "  --param NAME=TEXT    set a parameter before processing; NAME is the exact name or a\n"
    "                       unique case-insensitive prefix, TEXT a value as --list-params\n"
    "                       shows it or as read below (\"Channel=Normal\", \"bass=7.5\", \"signal=FX\")\n"
    "  --param ID=NUMBER    set the parameter with that id to a plain value (repeatable)\n"
    "  --block N            frames per process call, 1..65536 (default 256)\n"
    "  --offline            ask the plug-in for offline (non-realtime) rendering\n"
    "  --stats              print the output's peak and RMS level and the processing load\n"
    "                       (time spent in process calls per second of audio, share of one core)\n"
    "  --state-in FILE      load the plug-in state from FILE before the parameters; for\n"
    "                       this amp a state text it saved (other files are refused)\n"
    "  --state-out FILE     save the plug-in state to FILE at the end\n"
    "  --preset NAME        load a preset after --state-in and before the parameters: a\n"
    "                       factory or user preset by name (or a unique case-insensitive\n"
    "                       prefix), a factory preset by its key, or a preset file's path\n"
    "  --list-presets       list the plug-in's factory and user presets\n"
    "  --list-params        list the parameters (id, name, min, max, default, value, text)\n"
    "  --info               show the descriptor and the extensions the plug-in offers\n"
    "  --help               show this text\n"
    "\n"
    "OUT and --state-out are replaced whole at the end (through a symbolic link, the file\n"
    "it leads to; the link stays); a device or FIFO is written, never replaced.\n"
    "\n"
    "Exit status: 0 on success, 2 on any error (one line on stderr, OUT not written).\n";

namespace {

uint32_t parseBlock(const std::string& s) {
    char* end = nullptr;
    errno = 0;
    // strtol would accept a sign and turn empty text into 0, so these cases get -1 and fail the
    // range test below.
    long v = s.empty() || s[0] == '-' || s[0] == '+' ? -1 : std::strtol(s.c_str(), &end, 10);
    // The range test comes first, so the -1 case leaves before end, still null then, is looked at.
    // The last test refuses trailing text: "64k" reads as 64 but stops at the k.
    if (v < 1 || v > 65536 || errno != 0 || !end || *end != '\0')
        throw Error("block size must be an integer from 1 to 65536, not '" + s + "'");
    return uint32_t(v);
}

}  // namespace

ParamArg parseParam(const std::string& s) {
    size_t eq = s.find('=');
    // An empty name is refused, but an empty text is not: "bass=" passes here and is judged when
    // the parameter is resolved.
    if (eq == std::string::npos || eq == 0) throw Error("--param wants NAME=TEXT or ID=NUMBER, not '" + s + "'");
    // Later equals signs stay in the text: "a=b=c" gives key "a" and text "b=c".
    return {s.substr(0, eq), s.substr(eq + 1)};
}

Options parseOptions(int argc, char** argv) {
    Options o;
    ztool::ArgScanner args(argc, argv);
    // Each --param is appended, so their order on the command line is kept. For the other options
    // that take a value, a repeated one replaces the earlier.
    while (args.next()) {
        const std::string& name = args.name();
        if (name == "--param")
            o.params.push_back(parseParam(args.value()));
        else if (name == "--block")
            o.block = parseBlock(args.value());
        else if (name == "--state-in")
            o.stateIn = args.value();
        else if (name == "--state-out")
            o.stateOut = args.value();
        else if (name == "--preset")
            o.preset = args.value();
        else if (name == "--list-presets")
            args.flag(o.listPresets);
        else if (name == "--offline")
            args.flag(o.offline);
        else if (name == "--stats")
            args.flag(o.stats);
        else if (name == "--list-params")
            args.flag(o.listParams);
        else if (name == "--info")
            args.flag(o.info);
        else
            throw args.unknown();
    }
    const std::vector<std::string>& pos = args.positional;
    // dashName returns a reason, or an empty string when the name is acceptable. This check stands
    // before the early return below so that it covers the query options as well.
    if (std::string why = ztool::dashName(o.stateOut); !why.empty()) throw Error(why);
    // Queries need only the module and return with in and out empty, so the caller must test these
    // flags before using the file names.
    if (o.info || o.listParams || o.listPresets) {
        if (pos.empty()) throw Error("missing argument MODULE.clap (see --help)");
        if (pos.size() > 1) throw Error("--info, --list-params and --list-presets take only MODULE.clap (see --help)");
        o.module = pos[0];
        return o;
    }
    // The message names just what is absent: with one argument given it asks for IN OUT, with two
    // for OUT.
    if (pos.size() < 3)
        throw Error(pos.empty()
                        ? "missing arguments MODULE.clap IN OUT (see --help)"
                        : std::string("missing argument ") + (pos.size() == 1 ? "IN OUT" : "OUT") + " (see --help)");
    if (pos.size() > 3) throw Error("too many arguments: '" + pos[3] + "' (see --help)");
    o.module = pos[0];
    o.in = pos[1];
    o.out = pos[2];
    // OUT can be checked only now, once the counts above have shown that it exists.
    if (std::string why = ztool::dashName(o.out); !why.empty()) throw Error(why);
    return o;
}

}  // namespace zr
