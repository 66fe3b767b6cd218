// Output file names of the tools: one that starts with '-' is taken for an option typed in the
// wrong place and refused, so that no tool writes a file called "--help" or "-o".
#pragma once

#include <string>

namespace ztool {

// The one-line refusal for an output name starting with '-', or empty for any other name.
inline std::string dashName(const std::string& name) {
    if (name.empty() || name[0] != '-') return {};
    return "will not write a file named '" + name +
           "' (an option in the wrong place?); for a file of that name, "
           "write ./" +
           name;
}

}  // namespace ztool
