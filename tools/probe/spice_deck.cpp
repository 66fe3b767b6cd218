/*
 * Turns an initialised core into the text of an ngspice deck, built up in one string and handed
 * back to the caller. Node indices are first mapped to names and checked for clashes, because each
 * later section writes its nodes through that table. The element sections then walk the net's
 * lists in order, and the tube section walks the runner's devices, calling the ngspice functions
 * that tubeLaws defines near the top of the deck. Numbers taken from the circuit go through
 * deckNumber, so the deck computes with the same doubles as the engine. The caller's analysis text
 * and the closing ".end" come last.
 */
#include "tools/probe/spice_deck.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "amp/tube_laws.h"
#include "amp/tube_models.h"
#include "shell/knob_params.h"
#include "tools/probe/common.h"

namespace probe {

namespace {

// Appends one deck line: the fields separated by spaces.
void addLine(std::string& d, std::initializer_list<std::string_view> fields) {
    // Empty before the first field and a space afterwards, so the line has no leading or trailing
    // blank: {"L0_0", "a", "b", "1"} gives "L0_0 a b 1".
    const char* sep = "";
    for (std::string_view f : fields) {
        d += sep;
        d += f;
        sep = " ";
    }
    d += '\n';
}

// Short names for the deck's long lines.
std::string num(double v) { return deckNumber(v); }
// Serves the clash check alone; the deck itself writes node names in their own case.
std::string lower(std::string s) { return spiceName(std::move(s)); }

// The tube laws as ngspice functions, with the constants of amp/tube_laws.h.
std::string tubeLaws() {
    using namespace zel::tube;
    // The functions build on each other (zpia, for one, calls zpb, zpj, zpe and zpk), and
    // spiceDeck calls zig, zip, zpig, zpis and zpia by name, so a new name or argument order has
    // to be carried through to the tube section.
    std::string s;
    // zsp rests on ln(1 + e^x) = x + ln(1 + e^-x). At x = 1000 it gives 1000 + ln(1 + e^-1000) =
    // 1000, where e^1000 would overflow; at x = -1000 it gives 0. It is never negative, so the
    // laws below can raise it to a fractional power.
    s += "* ---- Tube laws: the closed forms of amp/tube_models.cpp (constants from amp/tube_laws.h).\n"
         "* S(x) = ln(1 + exp(x)), written so that exp never overflows.\n"
         ".func zsp(x) {max(x,0) + ln(1 + exp(-abs(x)))}\n"
         "* Grid current of both tubes: Ig = IG_K*(S(IG_SCALE*Vgk)/IG_SCALE)^IG_EXP. The engine\n"
         "* reads S^IG_EXP from a table (amp/tube_tables.cpp: cubic Hermite between exact samples,\n"
         "* 32 per unit of IG_SCALE*Vgk), whose values stay within 1e-7 of the closed form\n"
         "* (relative; tests/tubes holds them there, about 7e-9 measured), and takes Ig = 0 below\n"
         "* IG_SCALE*Vgk = -20, where the closed form is below 1e-15 A.\n";
    s += ".func zig(v) {" + num(IG_K) + " * pow(zsp(" + num(IG_SCALE) + " * v) / " + num(IG_SCALE) + ", " +
         num(IG_EXP) + ")}\n";
    s += "* 12AX7 plate current: Ip = IP_K*(S(IP_SCALE*(Vgk + Vpk/mu))/IP_SCALE)^IP_EXP*(1 - exp(-Vpk)),\n"
         "* 0 for Vpk <= 0. The engine reads S^IP_EXP from a table as for the grid (the same\n"
         "* spacing and distance from the closed form), leaves out the factor 1 - exp(-Vpk) above\n"
         "* 38 V, where it is 1 within 3e-17, and takes Ip = 0 below IP_SCALE*(Vgk + Vpk/mu) = -40.\n";
    // The clamp in the last factor replaces a condition: for vp <= 0 it is 1 - exp(0) = 0, so the
    // current is exactly 0 whatever the first factor gives with the unclamped vp.
    s += ".func zip(vg, vp) {" + num(IP_K) + " * pow(zsp(" + num(IP_SCALE) + " * (vg + vp / " + num(TRIODE_MU) +
         ")) / " + num(IP_SCALE) + ", " + num(IP_EXP) + ") * (1 - exp(-max(vp, 0)))}\n";
    s += "* 6L6GC, per tube (each pentode below stands for two in parallel): screen voltage\n"
         "* clamped at 1 V, Koren's term E1 = Vg2/KP*S(KP*(1/mu + Vg1/sqrt(KVB + Vg2^2))) raised to X,\n"
         "* the low-plate term Jx = exp(-(JX_K*Va)^1.5) and the knee K = tanh(-KNEE_SLOPE*(Va - Vk)),\n"
         "* Vk = Vg2/KNEE_VG2 - KNEE_VG1*Vg1 + KNEE_V; a plate at or below 0 V counts as 0 V. All\n"
         "* closed forms, as the engine's exact path evaluates them.\n";
    // With the clamp, a screen at 0.5 V counts as 1 V, and zpb's quotient cannot change sign when
    // the screen swings below ground.
    s += ".func zpm(vs) {max(vs, 1)}\n";
    s += ".func zpb(vg, vs) {pow(zpm(vs) / " + num(KP) + " * zsp(" + num(KP) + " * (" + num(INV_PENTODE_MU) +
         " + vg / sqrt(zpm(vs) * zpm(vs) + " + num(KVB) + "))), " + num(X) + ")}\n";
    // tanh lies between -1 and 1 and is used below as K + 1, so the knee scales the shift term by
    // a factor from 0 to 2.
    s += ".func zpk(vg, vs, va) {tanh(-" + num(KNEE_SLOPE) + " * (max(va, 0) - (zpm(vs) / " + num(KNEE_VG2) + " - " +
         num(KNEE_VG1) + " * vg + " + num(KNEE_V) + ")))}\n";
    // A negative plate voltage would put a negative base under the power 1.5, which has no real
    // value; clamped to 0 it gives exp(0) = 1.
    s += ".func zpj(va) {exp(-pow(" + num(JX_K) + " * max(va, 0), 1.5))}\n";
    s += ".func zpe(va) {" + num(SHIFT_K) + " * max(va, 0)}\n";
    s += "* Screen current b*(JX_SCREEN*Jx + 1 + SHIFT_K*Va*(K + 1))/KG2 and plate current\n"
         "* b*(SLOPE_K*Va/SLOPE_V + JX_PLATE*(1 - Jx) - SHIFT_K*Va*(K + 1)/KG2), b = E1^X; the control\n"
         "* grid draws GRID_SHARE of the grid law above.\n";
    // The shift term zpe*(K + 1)/KG2 is added here and subtracted in zpia, so it moves current
    // between plate and screen without changing their sum. The two functions must keep it
    // identical.
    s += ".func zpis(vg, vs, va) {zpb(vg, vs) * (" + num(JX_SCREEN) +
         " * zpj(va) + 1 + zpe(va) * (zpk(vg, vs, va) + 1)) / " + num(KG2) + "}\n";
    // At va <= 0 the slope term, 1 - Jx and zpe are each 0, so the plate draws nothing, while the
    // screen still draws b*(JX_SCREEN + 1)/KG2.
    s += ".func zpia(vg, vs, va) {zpb(vg, vs) * (" + num(SLOPE_K) + " * max(va, 0) / " + num(SLOPE_V) + " + " +
         num(JX_PLATE) + " * (1 - zpj(va)) - zpe(va) * (zpk(vg, vs, va) + 1) / " + num(KG2) + ")}\n";
    s += ".func zpig(vg) {" + num(GRID_SHARE) + " * zig(vg)}\n";
    return s;
}

// What a control element is, for its comment line.
std::string controlText(const zel::Control& k) {
    // Indexed directly by Control::when, so the order must follow its values and when must lie in
    // 0 to 4.
    static const char* const WHEN[] = {"overdrive channel", "crunch", "bright on clean", "bright on crunch", "bassMod"};
    // A switched element is described by its two values on and off; the pot legs below use ohms,
    // knob and taper instead.
    if (k.kind == zel::Control::SWITCHED)
        return std::string("switched: ") + num(k.on) + " with " + WHEN[k.when] + ", else " + num(k.off);
    return std::string(k.kind == zel::Control::LEG_UPPER ? "upper" : "lower") + " leg of the " + num(k.ohms) + " ohm " +
           std::string(KNOB_PARAMS[std::size_t(k.knob)].name) + " pot" + (k.taper ? " (audio taper)" : "");
}

}  // namespace

// Seventeen significant digits bring any finite double back unchanged when read: 0.1 is written
// 0.10000000000000001. The longest result is about 24 characters, well inside the buffer.
std::string deckNumber(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// The cast matters because tolower is undefined for negative values other than EOF, which a signed
// char can hold.
std::string spiceName(std::string name) {
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

// The net and the runner's devices must come from the same initialisation, since each device's
// port0 is an index into net.ports. The element values are those the core holds now, so the deck
// describes the setting already applied to it.
std::string spiceDeck(const zel::Core& c, const std::vector<double>& u, const DeckInfo& info) {
    const dk::Net& n = c.net;
    // One slot for each index from 0 to count. Slots start as "0", ngspice's ground, and the names
    // found below overwrite them.
    std::vector<std::string> name(std::size_t(n.count) + 1, "0");
    std::map<std::string, std::string> seen;  // lower-case name -> name
    for (const auto& [nm, k] : n.names) {
        name[std::size_t(k)] = nm;
        // emplace leaves an existing entry alone, so on a clash it->second is the earlier name.
        // Nodes "Ga" and "GA" would otherwise merge into one node in ngspice without an error.
        const auto [it, fresh] = seen.emplace(lower(nm), nm);
        if (!fresh) throw Error("nodes '" + it->second + "' and '" + nm + "' differ only in case");
    }
    // Looked up among the lower-case keys, so a node called "SRC0" is caught as well; it would be
    // tied straight to the source, bypassing the series resistor.
    for (std::size_t k = 0; k < n.srcs.size(); ++k)
        if (seen.count(std::string("src") + std::to_string(k)))
            throw Error("node name 'src" + std::to_string(k) + "' is taken");
    const auto N = [&](int32_t k) { return name[std::size_t(k)]; };

    std::string d;
    d += "* Kestova ZEL-100: " + info.circuit + ", written by zel-probe spice\n";
    d += "* Setting: " + info.setting + "\n";
    d += "* Node names are the netlist's own (amp/circuit.cpp; ngspice prints them in lower case).\n";
    d += "* Element names carry the element's index in the engine's netlist lists (circuit/net.h).\n";
    d += "* The engine's output is " + info.output + " against ground.\n\n";
    d += tubeLaws();

    d += "\n* ---- Sources: the circuit's inputs u[k] (Net::srcs), each a voltage behind its series\n"
         "* resistance; input 0 is the signal (AC 1 for a response, a waveform for a transient).\n";
    for (std::size_t k = 0; k < n.srcs.size(); ++k) {
        const dk::Net::Src& s = n.srcs[k];
        // s.in, not k, selects the input, so sources may share one. An input beyond the end of u
        // counts as 0.
        const double v = std::size_t(s.in) < u.size() ? u[std::size_t(s.in)] : 0.0;
        const std::string node = std::string("src") + std::to_string(k);
        d += std::string("V") + std::to_string(k) + " " + node + " 0 DC " + num(v);
        // The signal text follows the DC value, giving "V0 src0 0 DC 0 AC 1" for source 0 at rest.
        // verify passes a SIN(...) waveform here for its transients, while the operating point
        // still rests on the DC value.
        if (s.in == 0) d.append(" ").append(info.signal);
        d += "\n";
        d += std::string("RV") + std::to_string(k) + " " + node + " " + N(s.n) + " " + num(s.r) + "\n";
    }
    for (std::size_t k = 0; k < n.isrcs.size(); ++k) {
        const dk::Net::IS& s = n.isrcs[k];
        const double v = std::size_t(s.in) < u.size() ? u[std::size_t(s.in)] : 0.0;
        d += "* current g*u[" + std::to_string(s.in) + "] from " + N(s.a) + " to " + N(s.b) + "\n";
        // The product is worked out here: g = 0.5 and an input of 0.004 give DC 0.002. Changing
        // the input in a finished deck therefore means scaling it by g first.
        d += std::string("I") + std::to_string(k) + " " + N(s.a) + " " + N(s.b) + " DC " + num(s.g * v) + "\n";
    }

    // Which resistors and capacitors the setting decides.
    std::map<std::pair<bool, int32_t>, const zel::Control*> ctl;
    // The key includes the kind because both lists count from 0: resistor 3 and capacitor 3 are
    // different elements. The pointers refer into c, which outlives this map.
    for (const zel::Control& k : c.built.controls) ctl[{k.cap, k.index}] = &k;
    const auto note = [&](bool cap, std::size_t k) {
        const auto it = ctl.find({cap, int32_t(k)});
        // Returns a whole line with its newline, so it can stand directly before the element; a
        // fixed element gets nothing.
        return it == ctl.end() ? std::string() : "* " + controlText(*it->second) + "\n";
    };

    d += "\n* ---- Resistors (Net::rs), ohms; those the setting decides carry a comment.\n";
    for (std::size_t k = 0; k < n.rs.size(); ++k) {
        const dk::Net::R2& r = n.rs[k];
        d +=
            note(false, k) + std::string("R") + std::to_string(k) + " " + N(r.a) + " " + N(r.b) + " " + num(r.v) + "\n";
    }
    d += "\n* ---- Capacitors (Net::cs), farads.\n";
    for (std::size_t k = 0; k < n.cs.size(); ++k) {
        const dk::Net::R2& r = n.cs[k];
        d += note(true, k) + std::string("C") + std::to_string(k) + " " + N(r.a) + " " + N(r.b) + " " + num(r.v) + "\n";
    }

    d += "\n* ---- Coupled windings (Net::cpls): output transformer (two primary halves around B1 and\n"
         "* the 8 ohm secondary), choke, speaker voice coil and motional inductance. Winding j of\n"
         "* group k is Lk_j, its dot at the first node; K elements give k = M/sqrt(L1*L2).\n";
    for (std::size_t g = 0; g < n.cpls.size(); ++g) {
        const dk::Net::Cpl& w = n.cpls[g];
        const std::string base = std::string("L") + std::to_string(g) + "_";
        for (std::size_t j = 0; j < w.w.size(); ++j)
            addLine(d, {base + std::to_string(j), N(w.w[j].first), N(w.w[j].second), num(w.L(int32_t(j), int32_t(j)))});
        // Each pair is written once, with i < j: three windings give K0_0_1, K0_0_2 and K0_1_2, a
        // single winding none. Only that half of the matrix is read, which relies on mutual
        // inductance being symmetric.
        for (std::size_t i = 0; i < w.w.size(); ++i)
            for (std::size_t j = i + 1; j < w.w.size(); ++j) {
                const double m = w.L(int32_t(i), int32_t(j));
                // The diagonal holds the self-inductances, which must be positive. With L1 = 4, L2
                // = 1 and M = 1.8 the result is 1.8/2 = 0.9; a negative M keeps its sign and so
                // reverses the coupling.
                const double k = m / std::sqrt(w.L(int32_t(i), int32_t(i)) * w.L(int32_t(j), int32_t(j)));
                // Appended piece by piece: "_" + std::string trips GCC 12's -Wrestrict.
                std::string name = "K";
                // This local name hides the node table of the same name; N captured the table
                // earlier and is unaffected.
                name += std::to_string(g);
                name += '_';
                name += std::to_string(i);
                name += '_';
                name += std::to_string(j);
                addLine(d, {name, base + std::to_string(i), base + std::to_string(j), num(k)});
            }
    }

    if (!n.vcs.empty())
        d += "\n* ---- Voltage-controlled current sources (Net::vcs): g*V(c,d) from the first node through\n"
             "* the source into the second; the 4 ohm tap of the output transformer.\n";
    for (std::size_t k = 0; k < n.vcs.size(); ++k) {
        const dk::Net::VC& v = n.vcs[k];
        // ngspice expects the output pair first and the controlling pair second; swapping the
        // nodes of either pair reverses the current.
        d += std::string("G") + std::to_string(k) + " " + N(v.a) + " " + N(v.b) + " " + N(v.c) + " " + N(v.d) + " " +
             num(v.g) + "\n";
    }

    d += "\n* ---- Tubes (Core::runner.devs): each port current of the engine's device as a B source,\n"
         "* leaving the circuit at the port's first node and returning at its second.\n";
    for (std::size_t k = 0; k < c.runner.devs.size(); ++k) {
        const dk::Dev& dev = c.runner.devs[k];
        // Ports are counted from the device's first one: grid, plate for a triode; grid, screen,
        // plate for a pentode.
        const auto P = [&](int32_t j) { return n.ports[std::size_t(dev.port0 + j)]; };
        const auto V = [&](int32_t j) { return "V(" + N(P(j).a) + "," + N(P(j).b) + ")"; };
        // A positive I= value flows from the first node through the source to the second, so a
        // conducting tube pulls its plate down. The tag keeps one device's sources apart, as in
        // B0g and B0p.
        const auto B = [&](const char* tag, int32_t j, const std::string& law) {
            d += std::string("B") + std::to_string(k) + tag + " " + N(P(j).a) + " " + N(P(j).b) + " I=" + law + "\n";
        };
        if (dev.kind == zel::KIND_TRIODE) {
            d += "* 12AX7 section " + std::to_string(k) + ": grid " + N(P(0).a) + ", plate " + N(P(1).a) +
                 ", cathode " + N(P(0).b) + "\n";
            B("g", 0, "zig(" + V(0) + ")");
            B("p", 1, "zip(" + V(0) + ", " + V(1) + ")");
        } else {
            // The order grid, screen, plate has to match the parameters (vg, vs, va) of zpis and
            // zpia. Those laws are per tube, so each of the three currents is multiplied by
            // dev.mult.
            const std::string args = V(0) + ", " + V(1) + ", " + V(2);
            d += "* 6L6GC pair " + std::to_string(k) + " (" + num(dev.mult) + " in parallel): grid " + N(P(0).a) +
                 ", screen " + N(P(1).a) + ", plate " + N(P(2).a) + ", cathode at ground\n";
            B("g", 0, num(dev.mult) + " * zpig(" + V(0) + ")");
            B("s", 1, num(dev.mult) + " * zpis(" + args + ")");
            B("a", 2, num(dev.mult) + " * zpia(" + args + ")");
        }
    }

    // Placed before ".end" because it may bring elements of its own, such as verify's plate
    // capacitors. It must finish with a newline, or ".end" would join its last line.
    d += info.analysis;
    d += ".end\n";
    return d;
}

}  // namespace probe
