// Preamp signal tap: a preamp circuit with the phase inverter grid as an extra output,
// started from the settled amplifier's operating point and fed with constant supply
// values, so that the tap can be heard without computing the power stage.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "amp/amp.h"

namespace zel {

namespace {
constexpr double TAP_WARM_S = 0.5;   // first warm-up of the tap core with silence
constexpr long CANCEL_EVERY = 1024;  // warm-up steps between two looks at the cancel flag
static_assert((CANCEL_EVERY & (CANCEL_EVERY - 1)) == 0, "checked by masking");
}  // namespace

bool preampTap(const Core& whole, const Parts& parts, const Setting& s, Core& tap, double& vB2, double& iB3) {
    const std::array<double, 3> u = whole.restInputs();
    std::vector<double> v = nodeVoltages(whole, u.data());
    const bool known = !v.empty();
    if (!known) v.assign(std::size_t(whole.net.count) + 1, 0.0);
    const auto at = [&](const char* name) { return nodeV(whole, v, name); };
    vB2 = at("B2");
    iB3 = (at("B3") - at("pa")) / whole.parts[PI_PLATE_A_R] + (at("B3") - at("pb")) / whole.parts[PI_PLATE_B_R];

    tap = Core();
    tap.mode = MODE_PREAMP;
    tap.withPiGrid = true;
    tap.init(whole.fs, parts, s);
    tap.runner.fast = whole.runner.fast;  // the tap solves like the circuit it follows

    std::vector<double> tv(std::size_t(tap.net.count) + 1, 0.0);
    for (const auto& [name, k] : tap.net.names) {
        const auto it = whole.net.names.find(name);
        if (it != whole.net.names.end()) tv[std::size_t(k)] = v[std::size_t(it->second)];
    }
    tap.placeAt(tv);
    return known;
}

void Amp::initPre(const Parts& parts, const Setting& s, const std::atomic<bool>* cancel) {
    if (split) {
        // The preamp already runs as a circuit of its own: the tap starts as a copy of it.
        tapVB2 = vB2;
        tapIB3 = iB3;
        tap = main;
        tap.withPiGrid = true;
        tap.apply(main.setting);
    } else {
        preampTap(main, parts, s, tap, tapVB2, tapIB3);
    }

    warmTap(long(TAP_WARM_S * tap.fs), cancel);
    tapSaved = tap;
    takeTapIdle();
    if (split)
        tapRing.assign(2 * std::size_t(splitLen), 0.0);
    else
        tapRing.clear();
    tapPos = 0;
    tapRingSaved = tapRing;
}

void Amp::warmTap(long steps, const std::atomic<bool>* cancel) {
    const double in[3] = {0.0, tapVB2, tapIB3};
    std::vector<double> out(std::size_t(std::max(tap.runner.sys.nOut, 1)));
    for (long k = 0; k < steps; ++k) {
        if (cancel && (k & (CANCEL_EVERY - 1)) == 0 && cancel->load()) break;
        tap.runner.step(in, out.data());
        if (tapMix >= 1) meter(tap, 0, 4, tapIdle.data());
    }
}

double Amp::stepTap(double xp) noexcept {
    double o[8];
    const double in[3] = {xp, tapVB2, tapIB3};
    tap.runner.step(in, o);
    if (tapMix >= 1) meter(tap, 0, 4, tapIdle.data());
    // Outputs "f2", "send", "B3", "ga".
    double g = GA_GAIN * o[3];
    if (sendMix > 0) g += (SEND_GAIN * o[1] - g) * sendMix;
    if (split) {
        tapPos = tapPos == 0 ? splitLen - 1 : tapPos - 1;
        tapRing[std::size_t(tapPos)] = g;
        tapRing[std::size_t(tapPos + splitLen)] = g;
    }
    return g;
}

double Amp::tapOut() const noexcept {
    return splitLen < 1 ? 0.0 : dot(splitTaps.data(), tapRing.data() + tapPos, splitLen);
}

void Amp::resetTap(Setting s) {
    tap = tapSaved;
    tap.apply(s);
    tapRing = tapRingSaved;
    tapPos = 0;
    takeTapIdle();
}

}  // namespace zel
