// Split power stage: the preamp circuit at os fs and the power circuit at osPower fs,
// coupled through the decimated "f2" signal and the supply ("B2" volts one way, the mean
// "B3" volts and supply current the other, always one power step late).
#include <cmath>
#include <vector>

#include "amp/amp.h"

namespace zel {

namespace {
constexpr double WARM_S = 1.0;       // warm-up with silence: one second of circuit time
constexpr long CANCEL_EVERY = 1024;  // warm-up steps between two looks at the cancel flag
static_assert((CANCEL_EVERY & (CANCEL_EVERY - 1)) == 0, "checked by masking");
// The supply and the "f2" voltage at the operating point (the IDLE voltages of "B2" and
// "f2") and the phase inverter's current drawn from "B3" there.
constexpr double IDLE_B2_V = 495.053;
constexpr double IDLE_B3_A = 0.002934;
constexpr double IDLE_F2_V = 203.924;
// "f2" decimation filter from the preamp rate to the power rate: SPLIT_TAPS_PER_OS taps
// per oversampling step plus one, cutoff SPLIT_CUTOFF fs (SPLIT_CUTOFF / os in cycles
// per preamp sample), Kaiser beta 9.
constexpr int32_t SPLIT_TAPS_PER_OS = 6;
constexpr double SPLIT_CUTOFF = 23.0 / 24;
static_assert(SPLIT_CUTOFF == 0.9583333333333334);
constexpr double SPLIT_BETA = 9;
}  // namespace

void Amp::setupSplit(const Parts& parts, const Setting& s) {
    split = true;
    osPower = os >= 8 ? 4 : 2;
    splitRatio = os / osPower;
    main = Core();
    main.mode = MODE_PREAMP;
    power = Core();
    power.mode = MODE_POWER;
    main.init(os * fs, parts, s);
    power.init(osPower * fs, parts, s);
    main.runner.fast = power.runner.fast = !exact;
    // Supply at the operating point: "B2" volts and the phase inverter's current from "B3".
    vB2 = IDLE_B2_V;
    iB3 = IDLE_B3_A;
    splitLen = SPLIT_TAPS_PER_OS * os + 1;
    kaiser(splitTaps, splitLen, SPLIT_CUTOFF / os, SPLIT_BETA);
    // Filled with the idle "f2" voltage so that the filter starts at the operating point.
    splitRing.assign(2 * std::size_t(splitLen), IDLE_F2_V);
    sumB3 = 0;
    sumI = 0;
    splitPos = 0;
    splitCount = 0;
}

// One second of split circuit time with silence at the input.
void Amp::warmSplit(const std::atomic<bool>* cancel) {
    const long n = long(WARM_S * os * fs);
    double out = 0;
    for (long k = 0; k < n; ++k) {
        if (cancel && (k & (CANCEL_EVERY - 1)) == 0 && cancel->load()) break;
        runSplit(0.0, out);
    }
}

std::pair<bool, double> Amp::runSplit(double x, double& out) {
    const double t = tapMix;
    if (t > 0) stepTap(x);
    double e;
    if (t < 1) {
        double o[8];
        const double pin[3] = {x, vB2, iB3};
        main.runner.step(pin, o);
        const double f = o[0], b3 = o[2];
        meter(main, 0, 4, idle.data());
        splitPos = splitPos == 0 ? splitLen - 1 : splitPos - 1;
        splitRing[std::size_t(splitPos)] = f;
        splitRing[std::size_t(splitPos + splitLen)] = f;
        // Supply current of the preamp, through the dropping resistor PREAMP_DROP_R from "B2".
        const double i = (vB2 - b3) / main.parts[PREAMP_DROP_R];
        sumB3 += b3;
        sumI += i;
        if (++splitCount < splitRatio) return {false, i};

        const double s = dot(splitTaps.data(), splitRing.data() + splitPos, splitLen);
        const double m3 = sumB3 / splitRatio, mi = sumI / splitRatio;
        sumB3 = 0;
        sumI = 0;
        splitCount = 0;
        const double win[5] = {s, power.parts[SUPPLY_V] - RECTIFIER_DROP, power.parts[BIAS_V], m3, mi};
        power.runner.step(win, o);
        e = o[0];
        const double p3 = o[1], p2 = o[2];
        meter(power, 4, N_METERS, idle.data());
        vB2 = p2;
        iB3 = m3 - p3;  // through the power circuit's 1 ohm "B3" source
        if (t > 0) e += (tapOut() - e) * t;
    } else {
        // Only the tap is heard: preamp and power amp stand still.
        if (++splitCount < splitRatio) return {false, x};
        splitCount = 0;
        e = tapOut();
    }
    peakOut = std::fmax(peakOut, std::fabs(e));
    sumSq += e * e;
    ++sampleCount;
    e /= 100.0;
    out = e;
    return {true, e};
}

}  // namespace zel
