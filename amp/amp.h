// The audio engine of one channel: the amplifier circuit run at an oversampled rate with
// polyphase up-sampling and windowed-sinc down-sampling, knob smoothing, the preamp tap
// and speaker-filter crossfades, the split power stage at 4x, level meters and blow-up
// recovery. A plain value type: a copy continues exactly where its source stands.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "amp/circuit.h"
#include "amp/circuit_parts.h"
#include "amp/core.h"
#include "amp/speaker.h"

namespace zel {

// Number of metered stages: V1B, the active channel's stage (V2A or V1A), V3B, V4B, the
// first phase-inverter half, the first output pair, the second output pair.
inline constexpr int32_t N_METERS = 7;

struct Amp {
    // Range of oversampling factors (inclusive) that run the power stage as a circuit of its own.
    static constexpr int32_t SPLIT_MIN = 4;
    static constexpr int32_t SPLIT_MAX = 4;
    // Scaling of the tap signals (volts to engine output, before OUT_PER_VOLT). Measured loudest
    // peaks over the knob range, input 5 V peak: speaker output +5.8 dBFS; the phase inverter grid
    // +7.5 dBFS with the gain below (+21.5 dBFS with 9.0799, 14 dB more, with the masters at 10);
    // the effects send -13.1 dBFS.
    static constexpr double GA_GAIN = 1.8117;     // phase inverter grid
    static constexpr double SEND_GAIN = 11.6549;  // effects send
    // Taps per polyphase branch of the up-sampler.
    static constexpr int32_t UP_PHASE_LEN = 32;

    double fs = 48000;        // host sample rate
    int32_t os = 2;           // oversampling factor in use, >= 1
    int32_t osRequested = 2;  // factor asked for; written by the plug-in's engine factory
    Core main;                // whole amplifier, or the preamp when split
    Core mainSaved;           // main after warm-up: the reset state
    Setting target;           // setting the engine moves towards (written by the plug-in)
    bool ready = false;       // init completed; before that process writes silence
    int32_t smoothCount = 0;  // samples since the last knob smoothing step (0..63)
    int32_t holdCount = 0;    // host samples left before another blow-up reset is allowed
    double inputGain = 0.1;   // volts at the input jack per full-scale sample

    // Meters, read and cleared by the plug-in. drive[k] is the largest excess of stage k's
    // grid-cathode voltage over its rest value idle[k].
    double peakOut = 0;        // largest |speaker voltage|
    double sumSq = 0;          // sum of squared speaker voltages
    uint64_t sampleCount = 0;  // terms in sumSq
    std::array<double, N_METERS> idle{};
    std::array<double, N_METERS> drive{};

    bool tapOn = false;      // output the preamp tap instead of the speaker signal
    bool speakerOn = false;  // speaker response filter on
    bool tapSend = false;    // tap at the effects send instead of the phase inverter grid
    // Solve with the runner's reference arithmetic instead of its fast path (tests and
    // zel-probe --exact compare the two). Read by init().
    bool exact = false;
    double tapMix = 0;  // crossfade positions in [0, 1] following the three requests
    double speakerMix = 0;
    double sendMix = 0;

    Core tap;       // preamp tap circuit (mode 1 with the phase inverter grid output)
    Core tapSaved;  // its settled copy
    spkv::Filter speaker;

    double tapVB2 = 0;                // constant "B2" supply voltage fed to the tap core
    double tapIB3 = 0;                // constant current drawn from its "B3"
    std::array<double, 4> tapIdle{};  // rest grid-cathode voltages of the tap core's first four stages
    std::vector<double> tapRing;      // split only: tap values at the preamp rate, stored twice
    int32_t tapPos = 0;
    std::vector<double> tapRingSaved;

    // Up-sampler: Blackman-windowed sinc, split into os branches of 32 taps.
    std::vector<double> upTaps;       // 32 os - 1 taps
    std::vector<double> upPhases;     // os x 32, branch p at [32 p, 32 p + 32)
    std::array<double, 64> upRing{};  // last 32 inputs, stored twice
    int32_t upPos = 0;
    // Down-sampler: Kaiser-windowed sinc.
    std::vector<double> downTaps;
    int32_t downLen = 0;
    std::vector<double> downRing;  // 2 downLen, stored twice
    int32_t downPos = 0;

    // Split power stage: the preamp (main) at os fs, the power amp at osPower fs.
    bool split = false;
    Core power;
    Core powerSaved;
    int32_t osPower = 2;
    int32_t splitRatio = 2;  // preamp steps per power step
    int32_t splitLen = 0;
    std::vector<double> splitTaps;  // "f2" decimation filter, splitLen taps
    std::vector<double> splitRing;  // 2 splitLen, stored twice
    int32_t splitPos = 0;
    std::vector<double> splitRingSaved;
    int32_t splitCount = 0;                   // preamp steps since the last power step
    double vB2 = 0;                           // "B2" volts handed to the preamp
    double iB3 = 0;                           // amperes drawn from the preamp's "B3"
    std::array<double, 2> splitStateSaved{};  // (vB2, iB3) after warm-up
    double sumB3 = 0;                         // sums over the preamp steps of the current power step
    double sumI = 0;

    // Builds the cores, designs the filters, warms the circuit up for one second of
    // circuit time and arms the engine. cancel may be null; when it is set the warm-ups
    // end early and the engine is ready but less settled. Allocates; worker thread.
    void init(double fs, int32_t os, const Parts& parts, const Setting& s, const std::atomic<bool>* cancel);

    // Processes n host samples in place. Allocates and frees nothing, also while knobs
    // move and the tap or speaker requests change: a knob move recompiles a circuit into
    // storage sized when the engine was built.
    void process(float* buf, int32_t n);

    // Re-settles an initialised engine after target, inputGain and the three requests
    // were set: snaps the crossfades, applies target to the cores in use, warms them up
    // with silence and keeps the result as the reset state.
    void settle(const std::atomic<bool>* cancel);

    // One oversampled step of the split circuit. Returns (true, output) on every
    // splitRatio-th call and writes the output (speaker volts / 100) to out.
    std::pair<bool, double> runSplit(double x, double& out);

    // Prepares the tap core from the settled main circuit and warms it up.
    void initPre(const Parts& parts, const Setting& s, const std::atomic<bool>* cancel);

    // Windowed-sinc low-pass of n taps, cutoff fc in cycles per sample, Kaiser window of
    // parameter beta, normalised to unit DC gain.
    static void kaiser(std::vector<double>& h, int32_t n, double fc, double beta);

    // The core whose setting the engine follows: the tap core while only the tap is heard.
    const Core& inUse() const noexcept { return tapMix >= 1 ? tap : main; }

    // Applies s to the main path: main, and the power core when split.
    void applyMain(const Setting& s);
    // Main path reset: main (and power, and the split state) back to the settled copies,
    // then s applied; idle refreshed. s is taken by value: it may be a core's own setting.
    void resetMain(Setting s);
    // Tap path reset: tap back to its settled copy, then s applied; tap ring and tapIdle
    // refreshed.
    void resetTap(Setting s);
    // Rest grid-cathode voltages from the current port voltages of main (and power).
    void takeIdle() noexcept;
    // Rest grid-cathode voltages of the tap core's first four stages into tapIdle.
    void takeTapIdle() noexcept;
    // Clears drive, peakOut, sumSq and sampleCount.
    void clearMeters() noexcept;
    // drive[k] = max(drive[k], stage k's grid-cathode voltage in c - rest[k]) for k0 <= k < k1.
    void meter(const Core& c, int32_t k0, int32_t k1, const double* rest) noexcept;
    // Crossfade positions snapped to the three requests.
    void snapMixes() noexcept;

    // Grid-cathode voltage of metered stage k (0..3: V1B, active channel, V3B, V4B; 4..6:
    // phase inverter, output pairs) in core c.
    static double stageVgk(const Core& c, int32_t k) noexcept;

    // The steps of process() for one host sample, in order; defined with process() in
    // amp_process.cpp, inline so that the per-sample path stays one function.
    // Input volts at the jack for one host sample.
    inline double jackVolts(float sample) const noexcept;
    // Moves the knobs of the setting in use one smoothing step (pole u) towards target and
    // applies the result to the cores being heard.
    inline void smoothKnobs(double u);
    // Moves the three crossfade positions one step towards their requests.
    inline void advanceMixes(double step);
    // Up-samples x, runs the circuit os times and returns the down-sampled output.
    inline double stepOversampled(double x) noexcept;
    // The speaker filter's output crossfaded with y.
    inline double withSpeaker(double y) noexcept;
    // The output sample: out, or silence and a reset of the path in use after a blow-up.
    inline float recover(double out);

    // Internal steps, public for tests.
    // The circuit at one oversampled step, not split: speaker volts of the whole amp
    // crossfaded with the tap value; updates the meters.
    double stepWhole(double xp) noexcept;
    // One step of the tap core; returns the scaled tap value (not split) or pushes it
    // into the tap ring (split, returns the value too).
    double stepTap(double xp) noexcept;
    // Tap ring filtered to the power rate.
    double tapOut() const noexcept;
    // Warm-ups with silence; cancel (may be null) ends them early.
    void warmMain(const std::atomic<bool>* cancel);
    void warmSplit(const std::atomic<bool>* cancel);
    void warmTap(long steps, const std::atomic<bool>* cancel);
    void setupSplit(const Parts& parts, const Setting& s);
    void designFilters();
    void saveMain();
};

// Sum of a[k] * b[k] for k < n, in four interleaved partial sums (FIR products).
inline double dot(const double* a, const double* b, int32_t n) noexcept {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// Prepares `tap` as the preamp tap circuit of the settled whole amplifier `whole`: a fresh
// MODE_PREAMP core with the phase inverter grid output, init(whole.fs, parts, s), then
// placed at whole's node voltages for its rest inputs, node by node by name (nodes whole
// lacks at 0 V). vB2 and iB3 receive the constant supplies the tap runs on: the "B2"
// volts and the phase inverter's plate current drawn from "B3". When whole's node
// voltages cannot be computed every node starts at 0 V, both supplies are 0 and the
// result is false. The tap takes over whole's choice of the solver's fast path.
// Compiles; not for the audio thread.
bool preampTap(const Core& whole, const Parts& parts, const Setting& s, Core& tap, double& vB2, double& iB3);

// Blackman-windowed sinc low-pass of n taps with cutoff fc (cycles per sample),
// normalised to unit sum.
void blackman(std::vector<double>& h, int32_t n, double fc);
// Modified Bessel function of the first kind, order 0.
double besselI0(double x) noexcept;

}  // namespace zel
