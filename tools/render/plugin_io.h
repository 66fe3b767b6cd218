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
    std::string warning;  // the value was clamped into the range: one line saying so, else empty
};

// Turns --param arguments into ids and values: choices as value_text.h reads them, other texts
// through the plug-in's text conversion, values outside the range clamped with a warning. Throws
// Error for an unknown or ambiguous name, an unknown id or a text that names no value; an unknown
// name or id ends in "(HINT)", the tool's way of listing the parameters.
std::vector<ParamSet> resolveParams(const zh::Instance& inst, const std::vector<ParamArg>& args,
                                    const std::string& hint = "see --list-params");
// Prints the warnings of sets on f, each as "TOOL: warning: ...".
void printWarnings(const char* tool, const std::vector<ParamSet>& sets, FILE* f);
// Applies the values through the params extension's flush (one event list).
void applyParams(zh::Instance& inst, const std::vector<ParamSet>& sets);

void listParams(const zh::Instance& inst, FILE* out);
void printInfo(const zh::Module& module, const zh::Instance& inst, FILE* out);

}  // namespace zr
