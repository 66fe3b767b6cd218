// The per-sample path: input scaling, knob smoothing, crossfades, the oversampled
// circuit with its resampling filters, the speaker filter and blow-up recovery.
#include <algorithm>
#include <cmath>

#include "amp/amp.h"

namespace zel {

namespace {

// One knob towards its target: a first-order step of (1 - u) of the distance, landing
// exactly once within 1e-4. True when the knob changed.
inline bool smoothKnob(double& k, double target, double u) noexcept {
    if (k == target) return false;
    const double d = target - k;
    if (std::fabs(d) > 1e-4)
        k += (1.0 - u) * d;
    else
        k = target;
    return true;
}

}  // namespace

double Amp::stepWhole(double xp) noexcept {
    const double t = tapMix;
    double h = 0.0, g = 0.0;
    if (t < 1) {
        double o[8];
        const double in[3] = {xp, main.parts[SUPPLY_V] - RECTIFIER_DROP, main.parts[BIAS_V]};
        main.runner.step(in, o);
        h = o[0];  // speaker volts, node "s8"
        meter(main, 0, N_METERS, idle.data());
    }
    if (t > 0) g = stepTap(xp);
    const double r = (g - h) * t + h;
    peakOut = std::fmax(peakOut, std::fabs(r));
    sumSq += r * r;
    ++sampleCount;
    return r;
}

void Amp::process(float* buf, int32_t n) {
    if (!buf || n <= 0) return;
    if (!ready) {
        std::fill(buf, buf + n, 0.0f);
        return;
    }
    const double step = 1.0 / (0.02 * fs);           // 20 ms crossfades
    const double u = std::exp(-64.0 / (0.015 * fs));  // 15 ms knob smoothing, every 64 samples
    const int32_t L = UP_PHASE_LEN;

    for (int32_t i = 0; i < n; ++i) {
        // Input at the jack, limited to +-20 V; a non-finite sample counts as silence.
        const double v = buf[i];
        double x = 0.0;
        if (std::isfinite(v)) {
            x = std::clamp(v * inputGain, -20.0, 20.0);
            if (!std::isfinite(x)) x = 0.0;
        }

        // Knob smoothing; switches are applied at once by the plug-in.
        if (smoothCount == 0) {
            Setting s = inUse().setting;
            bool moved = smoothKnob(s.preampOverdrive, target.preampOverdrive, u);
            moved |= smoothKnob(s.preampNormal, target.preampNormal, u);
            moved |= smoothKnob(s.bass, target.bass, u);
            moved |= smoothKnob(s.middle, target.middle, u);
            moved |= smoothKnob(s.treble, target.treble, u);
            moved |= smoothKnob(s.masterOverdrive, target.masterOverdrive, u);
            moved |= smoothKnob(s.masterNormal, target.masterNormal, u);
            moved |= smoothKnob(s.presence, target.presence, u);
            if (moved) {
                if (tapMix < 1) applyMain(s);
                if (tapMix > 0) tap.apply(s);
            }
        }
        smoothCount = (smoothCount + 1) & 63;

        // Crossfades. A path that starts to be heard again starts from its settled copy.
        const double t0 = tapMix;
        if (tapOn) {
            if (t0 == 0) resetTap(main.setting);
            tapMix = std::min(1.0, t0 + step);
        } else {
            if (t0 == 1) resetMain(tap.setting);
            tapMix = std::max(0.0, t0 - step);
        }
        speakerMix = speakerOn ? std::min(1.0, speakerMix + step) : std::max(0.0, speakerMix - step);
        // While the tap was silent the tap point changes at once.
        const double sendTo = tapSend ? 1.0 : 0.0;
        if (t0 == 0)
            sendMix = sendTo;
        else
            sendMix = tapSend ? std::min(1.0, sendMix + step) : std::max(0.0, sendMix - step);

        // The circuit.
        double y = 0.0;
        if (os == 1) {
            y = stepWhole(x) / 100.0;
        } else {
            upPos = upPos == 0 ? L - 1 : upPos - 1;
            upRing[std::size_t(upPos)] = x;
            upRing[std::size_t(upPos + L)] = x;
            const double* ring = upRing.data() + upPos;
            const double* ph = upPhases.data();
            double* dr = downRing.data();
            const double* dt = downTaps.data();
            const double gain = os;
            if (split) {
                // The power stage yields a value every splitRatio phases; the output is
                // taken right after the produced value with index max(0, osPower - 2).
                const int32_t at = std::max(0, osPower - 2);
                int32_t produced = 0;
                for (int32_t p = 0; p < os; ++p, ph += L) {
                    const double xp = gain * dot(ph, ring, L);
                    double yp;
                    if (!runSplit(xp, yp).first) continue;
                    downPos = downPos == 0 ? downLen - 1 : downPos - 1;
                    dr[downPos] = yp;
                    dr[downPos + downLen] = yp;
                    if (produced++ == at) y = dot(dt, dr + downPos, downLen);
                }
            } else {
                const int32_t at = os - 2;
                for (int32_t p = 0; p < os; ++p, ph += L) {
                    const double xp = gain * dot(ph, ring, L);
                    const double yp = stepWhole(xp) / 100.0;
                    downPos = downPos == 0 ? downLen - 1 : downPos - 1;
                    dr[downPos] = yp;
                    dr[downPos + downLen] = yp;
                    if (p == at) y = dot(dt, dr + downPos, downLen);
                }
            }
        }

        // Speaker filter, crossfaded; it always runs so that switching it on is smooth.
        const double z = speaker.chain(y);
        const double out = y + (z * speaker.gain - y) * speakerMix;

        // Recovery: a blown-up output is muted and resets the path in use, at most once
        // per 0.1 s.
        if (std::fabs(out) < 20.0) {
            buf[i] = float(out);
            if (holdCount > 0) --holdCount;
        } else {
            buf[i] = 0.0f;
            if (holdCount > 0) {
                --holdCount;
            } else {
                if (tapMix >= 1)
                    resetTap(tap.setting);
                else
                    resetMain(main.setting);
                upRing.fill(0.0);
                std::fill(downRing.begin(), downRing.end(), 0.0);
                speaker.reset();
                holdCount = int32_t(0.1 * fs);
            }
        }
    }
}

}  // namespace zel
