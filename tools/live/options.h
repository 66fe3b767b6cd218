// Command line of zel-live.
#pragma once

#include <string>
#include <vector>

#include "tools/render/options.h"

namespace zl {

using zr::Error;  // one line on stderr, exit status 2
using zr::ParamArg;

struct Options {
    std::vector<std::string> ins, outs;  // ports to connect; empty: the physical defaults
    bool noConnect = false;
    bool noGui = false;
    std::vector<ParamArg> params;
    std::string state;                     // --state FILE, empty for none
    std::string name = "Kestova ZEL-100";  // JACK client name
    std::string module;                    // empty: next to the program, then ~/.clap
    bool listPorts = false;
    bool verbose = false;
};

// Throws Error for unknown options, missing values, stray arguments and contradictions.
Options parseOptions(int argc, char** argv);

extern const char USAGE[];

}  // namespace zl
