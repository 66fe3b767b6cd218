// zel-probe spice: the amplifier at a setting as a self-contained ngspice deck (see
// spice_deck.h): the whole amplifier at its rest inputs, or with --tap preamp|send the
// preamplifier circuit the engine's tap runs, fed with the supply values the tap takes
// from the settled amplifier.
#include <string>

#include "amp/amp.h"
#include "tools/out_name.h"
#include "tools/probe/common.h"
#include "tools/probe/spice_deck.h"

namespace probe {

namespace {

constexpr double RATE = 96000;  // the circuit is compiled at this rate; the deck does not depend on it

}  // namespace

int spice(const Args& args) {
    const auto [opts, files] = splitArgs(args);
    const Options o = parseOptions(opts, {"--set", "--param", "--tap"});
    if (files.size() != 1) throw Error("spice needs one output file (zel-probe spice [OPTIONS] OUT.cir)");
    if (std::string why = ztool::dashName(files[0]); !why.empty()) throw Error(why);

    DeckInfo info;
    info.setting = settingText(o.setting);
    std::string deck;
    if (o.tap == "amp") {
        zel::Core c;
        c.init(RATE, zel::Parts{}, o.setting);
        if (!c.runner.sys.ready) throw Error("the amplifier circuit did not compile");
        const std::array<double, 3> u = c.restInputs();
        info.circuit = "the whole amplifier at rest";
        info.output = "s8 (the speaker terminals)";
        deck = spiceDeck(c, {u.begin(), u.end()}, info);
    } else {
        // The supplies of the tap circuit come from the settled whole amplifier (exact path).
        const zel::Core whole = settledWhole(RATE, o.setting, true);
        zel::Core tap;
        double vB2 = 0, iB3 = 0;
        if (!zel::preampTap(whole, whole.parts, o.setting, tap, vB2, iB3))
            throw Error("the amplifier circuit did not compile");
        const bool send = o.tap == "send";
        info.circuit = std::string("the preamplifier the ") + (send ? "send" : "preamp") +
                       " tap runs, its supplies held as the settled amplifier's";
        info.output = send ? "send (the effects send)" : "ga (the phase inverter grid)";
        deck = spiceDeck(tap, {0.0, vB2, iB3}, info);
    }
    writeText(files[0], deck);
    return 0;
}

}  // namespace probe
