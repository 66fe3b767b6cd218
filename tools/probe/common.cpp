/*
 * Turns command-line text into settings and options, and prepares warmed-up amplifier cores for
 * measuring. Arguments go through splitArgs first, which only sorts them, and then parseOptions,
 * which checks them and passes NAME=VALUE pairs to setField. The knob and switch tables drive
 * parsing, the list of names and the printed form alike, so these agree on spelling and order. On
 * the circuit side, settledWhole yields the core that preampFrom derives its tap from, and curve
 * measures a core's response. Failures leave as Error exceptions.
 */
#include "tools/probe/common.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "amp/amp.h"
#include "shell/knob_params.h"

namespace probe {

namespace {

// Pairs a command-line name with the member it sets, so that one table serves both reading and
// writing a switch.
struct Switch {
    std::string_view name;
    bool zel::Switches::*field;
};

// The order here is the order in which settingNames and settingText list the switches.
constexpr std::array<Switch, 4> SWITCHES = {{
    {"overdrive", &zel::Switches::overdrive},
    {"crunch", &zel::Switches::crunch},
    {"bright", &zel::Switches::bright},
    {"bassMod", &zel::Switches::bassMod},
}};

// The whole text as a finite number, or false.
bool number(std::string_view text, double& out) {
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string s(text);
    // strtod would skip leading blanks and accept " 5", so they are refused first.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // Stopping early means trailing text: "5x" ends after the 5 and fails. The finite test turns
    // away "inf", "nan" and overflowing numbers such as 1e999.
    return end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

// Knobs are searched before switches, and the value is checked before it is stored, so s is
// unchanged when this throws.
void setField(zel::Setting& s, std::string_view name, std::string_view value) {
    double v = 0;
    for (const KnobParam& k : KNOB_PARAMS) {
        if (k.name != name) continue;
        if (!number(value, v) || v < 0 || v > 10)
            throw Error("--set " + std::string(name) + ": knob value '" + std::string(value) +
                        "' is not a number from 0 to 10");
        s[k.knob] = v / 10;  // the panel's 0 to 10 as the setting's rotation 0 to 1
        return;
    }
    for (const Switch& k : SWITCHES) {
        if (k.name != name) continue;
        if (!number(value, v) || (v != 0 && v != 1))
            throw Error("--set " + std::string(name) + ": switch value '" + std::string(value) + "' is not 0 or 1");
        s.switches.*k.field = v == 1;
        return;
    }
    throw Error("--set: unknown setting '" + std::string(name) + "' (" + settingNames() + ")");
}

std::string settingNames() {
    std::string out = "knobs:";
    for (const KnobParam& k : KNOB_PARAMS) out.append(" ").append(k.name);
    out += "; switches:";
    for (const Switch& k : SWITCHES) out.append(" ").append(k.name);
    return out;
}

std::string settingText(const zel::Setting& s) {
    std::string out;
    char b[32];
    for (const KnobParam& k : KNOB_PARAMS) {
        // Undoes the scaling of setField: a rotation of 0.75 prints as 7.5. %g keeps six
        // significant digits, so the text can be slightly rounded.
        std::snprintf(b, sizeof b, "%g", s[k.knob] * 10);
        out.append(out.empty() ? "" : " ").append(k.name).append("=").append(b);
    }
    for (const Switch& k : SWITCHES) out.append(" ").append(k.name).append(s.switches.*k.field ? "=1" : "=0");
    return out;
}

zel::Setting knobsAtHalf(const zel::Setting& s) {
    zel::Setting r = s;
    r.knobs.fill(0.5);
    return r;
}

Options parseOptions(const Args& args, const std::vector<std::string_view>& allowed) {
    Options o;
    auto takes = [&](std::string_view opt) { return std::find(allowed.begin(), allowed.end(), opt) != allowed.end(); };
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        // Checked before anything else, so an option known here but not allowed for this
        // sub-command is refused as unknown.
        if (!takes(a)) throw Error("unknown option '" + a + "'");
        if (a == "--speaker" || a == "--exact" || a == "--meters") {
            (a == "--speaker" ? o.speaker : a == "--exact" ? o.exact : o.meters) = true;
            continue;
        }
        if (k + 1 >= args.size()) throw Error(a + " needs a value");
        // The next argument is taken as the value whatever it looks like: "--rate --exact" fails
        // as a bad rate and does not set exact.
        const std::string& v = args[++k];
        if (a == "--rate") {
            if (!number(v, o.rate) || o.rate < 1000 || o.rate > 10e6)
                throw Error("--rate: '" + v + "' is not a sample rate in hertz (1000 to 10000000)");
        } else if (a == "--set" || a == "--param") {
            // The first '=' splits the pair; later ones stay in the value, so "bright=1=2" reaches
            // setField as "1=2" and is refused there.
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) throw Error("--set: '" + v + "' is not NAME=VALUE");
            setField(o.setting, std::string_view(v).substr(0, eq), std::string_view(v).substr(eq + 1));
        } else if (a == "--tap") {
            if (v != "amp" && v != "preamp" && v != "send")
                throw Error("--tap: '" + v + "' is not amp, preamp or send");
            o.tap = v;
        } else if (a == "--os") {
            double n = 0;
            // The range is tested on the double, so the conversion to int below cannot overflow.
            if (!number(v, n) || n != std::floor(n) || n < 1 || n > 16)
                throw Error("--os: '" + v + "' is not a whole number from 1 to 16");
            o.os = int(n);
        } else if (a == "--level") {
            double mv = 0;
            if (!number(v, mv) || mv < 1 || mv > 5000)
                throw Error("--level: '" + v + "' is not a level in millivolts peak (1 to 5000)");
            // Levels add up in the order given, whereas a repeated --rate, --tap or --os keeps the
            // last value.
            o.levels.push_back(mv);
        }
    }
    return o;
}

Split splitArgs(const Args& args) {
    // Must list the options for which parseOptions takes a value; one left out would have its
    // value sorted among the files.
    static constexpr std::string_view WITH_VALUE[] = {"--rate", "--set", "--param", "--tap", "--os", "--level"};
    Split s;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a.empty() || a[0] != '-' || a == "-") {
            s.files.push_back(a);
            continue;
        }
        s.options.push_back(a);
        if (std::find(std::begin(WITH_VALUE), std::end(WITH_VALUE), a) != std::end(WITH_VALUE) && k + 1 < args.size())
            s.options.push_back(args[++k]);
    }
    return s;
}

std::string fmt(const char* f, ...) {
    va_list ap, again;
    va_start(ap, f);
    // The first vsnprintf uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, f, ap);  // the text's length, so that none is cut off
    va_end(ap);
    std::string s(std::size_t(std::max(n, 0)), '\0');
    // The extra byte is the terminating null, which lands on the string's own terminator.
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, f, again);
    va_end(again);
    return s;
}

void writeText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw Error("cannot write '" + path + "'");
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // can also fail itself, when buffered data does not reach the disk.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(path.c_str());  // no partial file
        throw Error("cannot write '" + path + "': the disk refused it");
    }
}

void run(zel::Core& c, const double* u, long steps) {
    // The outputs are overwritten at each step and dropped; the run matters for the state it
    // leaves in the core. At least one slot keeps the pointer valid for a circuit without outputs.
    std::vector<double> out(std::size_t(std::max(c.runner.sys.nOut, 1)));
    for (long n = 0; n < steps; ++n) c.runner.step(u, out.data());
}

zel::Core settledWhole(double rate, const zel::Setting& s, bool exact) {
    zel::Core c;
    c.init(rate, zel::Parts{}, s);
    c.runner.fast = !exact;
    if (!c.runner.sys.ready) throw Error("the amplifier circuit did not compile");
    const std::array<double, 3> u = c.restInputs();
    // Counted in the core's own rate c.fs, so fs steps make one second.
    run(c, u.data(), long(c.fs));
    return c;
}

zel::Core preampFrom(const zel::Core& whole, bool atSend) {
    zel::Core tap;
    double vB2 = 0, iB3 = 0;
    if (!zel::preampTap(whole, whole.parts, whole.setting, tap, vB2, iB3))
        throw Error("the amplifier circuit did not compile");
    if (!tap.runner.sys.ready) throw Error("the preamplifier circuit did not compile");

    // No signal on the first input; the other two hold the supply values obtained from the whole
    // amplifier.
    const double u[3] = {0.0, vB2, iB3};
    run(tap, u, long(0.5 * tap.fs));
    tap.plotAtSend = atSend;
    tap.responseGain = atSend ? zel::Amp::SEND_GAIN : zel::Amp::GA_GAIN;
    return tap;
}

// The points divide three decades evenly: k = 0 gives 20 Hz, k = 119 gives 20 · 1000 = 20000 Hz,
// and neighbours differ by a factor of about 1.06.
double curveFreq(int k) { return 20.0 * std::pow(1000.0, k / double(CURVE_POINTS - 1)); }

std::vector<double> curve(zel::Core& c, const zel::Setting& s) {
    // The caller's core keeps this setting afterwards.
    c.apply(s);
    // The floor avoids dividing by zero when there is no response at 1 kHz; the one below limits
    // the curve to -240 dB.
    const double r = std::max(std::abs(c.response(1000.0)), 1e-30);
    std::vector<double> out(CURVE_POINTS);
    for (int k = 0; k < CURVE_POINTS; ++k)
        out[std::size_t(k)] = 20.0 * std::log10(std::max(std::abs(c.response(curveFreq(k))) / r, 1e-12));
    return out;
}

}  // namespace probe
