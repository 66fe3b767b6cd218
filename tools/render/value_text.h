// How the tools read the TEXT of --param NAME=TEXT: a choice by a unique beginning or word of its
// text, a bare number only where it cannot be mistaken, and a warning where a value is clamped.
// The plug-in's own text conversion stays strict; these rules are the tools' alone.
#pragma once

#include <string>
#include <vector>

namespace zr {

// One choice of an enumerated parameter: its plain value and the plug-in's text for it.
struct Choice {
    double value;
    std::string text;
};

// The value of the choice that `text` names (rules in VALUE_RULES). Throws Error naming the
// parameter and listing the accepted texts when no choice or more than one fits.
double matchChoice(const std::string& param, const std::vector<Choice>& choices, const std::string& text);

// The number that starts `text` (after blanks), as typed; false when it starts with none.
bool leadingNumber(const std::string& text, double& v);

// The paragraph of --help that states the rules, shared by zel-render, zel-live and zel-shot.
extern const char VALUE_RULES[];

}  // namespace zr
