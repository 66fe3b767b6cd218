// zel-render's dealings with the plug-in outside processing: parameters, state, info.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/zelhost.h"
#include "tools/render/options.h"

namespace zr {

struct ParamSet {
    clap_id id;
    double value;
};

// Turns --param arguments into ids and values. Throws Error for an unknown or ambiguous name,
// an unknown id or a text the plug-in cannot convert.
std::vector<ParamSet> resolveParams(const zh::Instance& inst, const std::vector<ParamArg>& args);
// Applies the values through the params extension's flush (one event list).
void applyParams(zh::Instance& inst, const std::vector<ParamSet>& sets);

void listParams(const zh::Instance& inst, FILE* out);
void printInfo(const zh::Module& module, const zh::Instance& inst, FILE* out);

}  // namespace zr
