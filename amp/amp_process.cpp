// The per-sample path: input scaling, knob smoothing, crossfades, the oversampled
// circuit with its resampling filters, the speaker filter and blow-up recovery.
#include <algorithm>
#include <cmath>

#include "amp/amp.h"

namespace zel {

namespace {

constexpr double CROSSFADE_S = 0.02;     // tap, speaker and send crossfades: 20 ms end to end
constexpr double KNOB_SMOOTH_S = 0.015;  // knob smoothing: one-pole, 15 ms time constant
constexpr int32_t KNOB_EVERY = 64;       // host samples between two knob smoothing steps
static_assert((KNOB_EVERY & (KNOB_EVERY - 1)) == 0, "the smoothing counter wraps by masking");
constexpr double KNOB_SNAP = 1e-4;      // a knob this close to its target lands on it
constexpr double INPUT_LIMIT_V = 20.0;  // the input jack voltage is limited to +-20 V
constexpr double OUT_PER_VOLT = 100.0;  // speaker volts per unit of engine output
constexpr double BLOWUP = 20.0;         // an output of this magnitude counts as a blow-up
constexpr double RESET_HOLD_S = 0.1;    // at most one blow-up reset per 0.1 s

// One knob towards its target: a first-order step of (1 - u) of the distance, landing
// exactly once within KNOB_SNAP. True when the knob changed.
inline bool smoothKnob(double& k, double target, double u) noexcept {
    if (k == target) return false;
    const double d = target - k;
    if (std::fabs(d) > KNOB_SNAP)
        k += (1.0 - u) * d;
    else
        k = target;
    return true;
}

// A crossfade position one step of `step` towards 1 (on) or 0 (off).
inline double fadeTowards(double mix, bool on, double step) noexcept {
    return on ? std::min(1.0, mix + step) : std::max(0.0, mix - step);
}

// Pushes v into a ring of length len stored twice (v at pos and pos + len), moving pos
// one place back, so that ring + pos always holds the newest len values in order.
inline void pushRing(double* ring, int32_t& pos, int32_t len, double v) noexcept {
    pos = pos == 0 ? len - 1 : pos - 1;
    ring[pos] = v;
    ring[pos + len] = v;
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

inline double Amp::jackVolts(float sample) const noexcept {
    // Limited to +-INPUT_LIMIT_V; a non-finite sample counts as silence.
    const double v = sample;
    double x = 0.0;
    if (std::isfinite(v)) {
        x = std::clamp(v * inputGain, -INPUT_LIMIT_V, INPUT_LIMIT_V);
        if (!std::isfinite(x)) x = 0.0;
    }
    return x;
}

inline void Amp::smoothKnobs(double u) {
    // Switches are applied at once by the plug-in; only the knobs move here.
    Setting s = inUse().setting;
    bool moved = false;
    for (std::size_t k = 0; k < N_KNOBS; ++k) moved |= smoothKnob(s.knobs[k], target.knobs[k], u);
    if (moved) {
        if (tapMix < 1) applyMain(s);
        if (tapMix > 0) tap.apply(s);
    }
}

inline void Amp::advanceMixes(double step) {
    // A path that starts to be heard again starts from its settled copy.
    const double t0 = tapMix;
    if (tapOn) {
        if (t0 == 0) resetTap(main.setting);
    } else {
        if (t0 == 1) resetMain(tap.setting);
    }
    tapMix = fadeTowards(t0, tapOn, step);
    speakerMix = fadeTowards(speakerMix, speakerOn, step);
    // While the tap was silent the tap point changes at once.
    sendMix = t0 == 0 ? (tapSend ? 1.0 : 0.0) : fadeTowards(sendMix, tapSend, step);
}

inline double Amp::stepOversampled(double x) noexcept {
    const int32_t L = UP_PHASE_LEN;
    pushRing(upRing.data(), upPos, L, x);
    const double* ring = upRing.data() + upPos;
    const double* ph = upPhases.data();
    double* dr = downRing.data();
    const double* dt = downTaps.data();
    const double gain = os;  // the zero-stuffed signal's polyphase branches lose a factor os
    double y = 0.0;
    if (split) {
        // The power stage yields a value every splitRatio phases; the output is taken
        // right after the produced value with index max(0, osPower - 2).
        const int32_t at = std::max(0, osPower - 2);
        int32_t produced = 0;
        for (int32_t p = 0; p < os; ++p, ph += L) {
            const double xp = gain * dot(ph, ring, L);
            double yp;
            if (!runSplit(xp, yp).first) continue;
            pushRing(dr, downPos, downLen, yp);
            if (produced++ == at) y = dot(dt, dr + downPos, downLen);
        }
    } else {
        const int32_t at = os - 2;
        for (int32_t p = 0; p < os; ++p, ph += L) {
            const double xp = gain * dot(ph, ring, L);
            const double yp = stepWhole(xp) / OUT_PER_VOLT;
            pushRing(dr, downPos, downLen, yp);
            if (p == at) y = dot(dt, dr + downPos, downLen);
        }
    }
    return y;
}

inline double Amp::withSpeaker(double y) noexcept {
    // The filter always runs so that switching it on is smooth.
    const double z = speaker.chain(y);
    return y + (z * speaker.gain - y) * speakerMix;
}

inline float Amp::recover(double out) {
    // A blown-up output is muted and resets the path in use, at most once per RESET_HOLD_S.
    if (std::fabs(out) < BLOWUP) {
        if (holdCount > 0) --holdCount;
        return float(out);
    }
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
        holdCount = int32_t(RESET_HOLD_S * fs);
    }
    return 0.0f;
}

void Amp::process(float* buf, int32_t n) {
    if (!buf || n <= 0) return;
    if (!ready) {
        std::fill(buf, buf + n, 0.0f);
        return;
    }
    const double step = 1.0 / (CROSSFADE_S * fs);                           // crossfade step per sample
    const double u = std::exp(-double(KNOB_EVERY) / (KNOB_SMOOTH_S * fs));  // knob pole per smoothing step

    for (int32_t i = 0; i < n; ++i) {
        const double x = jackVolts(buf[i]);
        if (smoothCount == 0) smoothKnobs(u);
        smoothCount = (smoothCount + 1) & (KNOB_EVERY - 1);
        advanceMixes(step);
        const double y = os == 1 ? stepWhole(x) / OUT_PER_VOLT : stepOversampled(x);
        buf[i] = recover(withSpeaker(y));
    }
}

}  // namespace zel
