// Shared parts of the zel-probe sub-commands: the error style, option parsing, and the
// circuit preparations every sub-command starts from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "amp/core.h"
#include "tools/args.h"

namespace probe {

// A user-facing failure: one line on stderr, exit status 2.
using Error = ztool::Error;

using Args = std::vector<std::string>;

// Options shared by the sub-commands; each accepts only the ones it names.
struct Options {
    double rate = 96000;         // --rate HZ
    zel::Setting setting;        // --set NAME=VALUE (or --param NAME=VALUE), repeatable
    std::string tap = "amp";     // --tap amp|preamp|send
    bool speaker = false;        // --speaker
    bool exact = false;          // --exact: the solver's reference arithmetic, not the engine's fast path
    int os = 0;                  // --os N, 1 to 16; 0 when not given (the sub-command's default)
    std::vector<double> levels;  // --level MV, millivolts peak (1 to 5000), repeatable
    bool meters = false;         // --meters
};

// Parses args; `allowed` lists the options this sub-command takes ("--rate", "--set",
// "--tap", "--speaker"). Throws Error for anything else or a malformed value.
Options parseOptions(const Args& args, const std::vector<std::string_view>& allowed);

// A sub-command's arguments split into options and positional arguments (files): an
// argument starting with '-' (but "-" alone) is an option, and one of the options that take
// a value (--rate, --set, --param, --tap, --os, --level) brings the next argument with it.
// A value left missing is for parseOptions to refuse.
struct Split {
    Args options;
    Args files;
};
Split splitArgs(const Args& args);

// printf into a string (at most 511 characters).
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

// Writes text to path; on failure removes what was written and throws Error.
void writeText(const std::string& path, const std::string& text);

// Sets one field of s by its name; knobs take the panel's 0..10, switches 0 or 1. Throws Error.
void setField(zel::Setting& s, std::string_view name, std::string_view value);

// The names setField takes: "knobs: preampOverdrive ...; switches: overdrive ...".
std::string settingNames();

// The setting as NAME=VALUE pairs in the units --set takes, knobs first.
std::string settingText(const zel::Setting& s);

// The setting with every knob at 0.5 and the switches of s.
zel::Setting knobsAtHalf(const zel::Setting& s);

// Runs the core's circuit `steps` samples with the constant inputs u.
void run(zel::Core& c, const double* u, long steps);

// The whole amplifier at `rate` for s, warmed up for one second of circuit time with
// the rest inputs (0, P82 - 0.62, P94); solved on the runner's fast path as the engine
// does, or with its reference arithmetic when exact.
zel::Core settledWhole(double rate, const zel::Setting& s, bool exact);

// The preamplifier tap core prepared from a settled whole amplifier as the engine
// prepares its tap (zel::preampTap), warmed up for half a second with its supplies. `atSend` chooses the effects send
// (gain 11.6549) over the phase inverter grid (gain 1.8117).
zel::Core preampFrom(const zel::Core& whole, bool atSend);

// Frequency of point k of a plot curve: 20 Hz to 20 kHz in 120 logarithmic steps.
double curveFreq(int k);
inline constexpr int CURVE_POINTS = 120;

// Applies s to the core and returns its response in dB relative to 1 kHz at the 120
// curve frequencies, all at the operating point the core stands at.
std::vector<double> curve(zel::Core& c, const zel::Setting& s);

}  // namespace probe
