// Command line of zel-render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/args.h"

namespace zr {

using ztool::Error;  // one line on stderr, exit status 2

struct ParamArg {
    std::string key;   // parameter name, name prefix or numeric id
    std::string text;  // value text or number
};

struct Options {
    std::string module, in, out;
    std::vector<ParamArg> params;
    uint32_t block = 256;
    bool offline = false;
    bool stats = false;  // print output level and processing load at the end
    std::string stateIn, stateOut;
    std::string preset;  // --preset NAME
    bool listParams = false;
    bool listPresets = false;
    bool info = false;
};

// Throws Error for unknown options, bad values and missing or extra arguments.
Options parseOptions(int argc, char** argv);

// One --param value: NAME=TEXT or ID=NUMBER, split at the first '='.
ParamArg parseParam(const std::string& s);

extern const char USAGE[];

}  // namespace zr
