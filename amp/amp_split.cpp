// Split power stage: the preamp circuit at os fs and the power circuit at osPower fs,
// coupled through the decimated "f2" signal and the supply ("B2" volts one way, the mean
// "B3" volts and supply current the other, always one power step late).
#include <cmath>
#include <vector>

#include "amp/amp.h"

namespace zel {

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
    vB2 = 495.053;
    iB3 = 0.002934;
    splitLen = 6 * os + 1;
    kaiser(splitTaps, splitLen, 0.9583333333333334 / os, 9);
    // Filled with the idle "f2" voltage so that the filter starts at the operating point.
    splitRing.assign(2 * std::size_t(splitLen), 203.924);
    sumB3 = 0;
    sumI = 0;
    splitPos = 0;
    splitCount = 0;
}

// One second of split circuit time with silence at the input.
void Amp::warmSplit(const std::atomic<bool>* cancel) {
    const long n = long(os * fs);
    double out = 0;
    for (long k = 0; k < n; ++k) {
        if (cancel && (k & 1023) == 0 && cancel->load()) break;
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
