// Engine set-up and maintenance: init, settle, the path resets and meters. The
// per-sample work is in amp_process.cpp, the split power stage in
// amp_split.cpp and the preamp tap in amp_tap.cpp.
#include "amp/amp.h"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {
// Builds the engine, runs its circuits on silence until they settle, and keeps copies of that
// state to return to. init builds, warms up, saves and then derives the tap core, in that order
// because each step starts from the one before. settle repeats the warm-up and save for the path
// in use, while resetMain copies the saved cores back and applies a setting without a new warm-up.
// The drive meters depend on this too: they measure against idle voltages retaken at every save
// and reset.
constexpr double WARM_S = 1.0;       // warm-up with silence: one second of circuit time
constexpr long CANCEL_EVERY = 2048;  // warm-up steps between two looks at the cancel flag
static_assert((CANCEL_EVERY & (CANCEL_EVERY - 1)) == 0, "checked by masking");

// Stage slots read by meter k; slot 1 is replaced by the active channel's stage.
constexpr int32_t METER_STAGE[N_METERS] = {ST_V1B, ST_V2A, ST_V3B, ST_V4B, ST_PI, ST_OUT1, ST_OUT2};
}  // namespace

double Amp::stageVgk(const Core& c, int32_t k) noexcept {
    const int32_t slot = k == 1 ? (c.setting.switches.overdrive ? ST_V2A : ST_V1A) : METER_STAGE[k];
    return c.runner.p[std::size_t(c.built.stage[std::size_t(slot)])];
}

void Amp::clearMeters() noexcept {
    peakOut = 0;
    sumSq = 0;
    sampleCount = 0;
    drive.fill(0.0);
}

void Amp::meter(const Core& c, int32_t k0, int32_t k1, const double* rest) noexcept {
    for (int32_t k = k0; k < k1; ++k) {
        const std::size_t m = std::size_t(k);
        // A peak hold from 0, so drive is never negative; fmax also drops a NaN voltage and keeps
        // the old peak.
        drive[m] = std::fmax(drive[m], stageVgk(c, k) - rest[m]);
    }
}

void Amp::snapMixes() noexcept {
    tapMix = tapOn ? 1 : 0;
    speakerMix = speakerOn ? 1 : 0;
    sendMix = tapSend ? 1 : 0;
}

void Amp::takeTapIdle() noexcept {
    for (int32_t k = 0; k < 4; ++k) tapIdle[std::size_t(k)] = stageVgk(tap, k);
}

void Amp::takeIdle() noexcept {
    for (int32_t k = 0; k < 4; ++k) idle[std::size_t(k)] = stageVgk(main, k);
    // When split, main holds only the preamp, so meters 4 to 6 must read the power core.
    const Core& pw = split ? power : main;
    for (int32_t k = 4; k < N_METERS; ++k) idle[std::size_t(k)] = stageVgk(pw, k);
}

void Amp::saveMain() {
    mainSaved = main;
    if (split) {
        powerSaved = power;
        splitRingSaved = splitRing;
        splitStateSaved = {vB2, iB3};
    }
    takeIdle();
}

void Amp::applyMain(const Setting& s) {
    main.apply(s);
    if (split) power.apply(s);
}

void Amp::resetMain(Setting s) {
    main = mainSaved;
    main.apply(s);
    if (split) {
        power = powerSaved;
        power.apply(s);
        splitRing = splitRingSaved;
        vB2 = splitStateSaved[0];
        iB3 = splitStateSaved[1];
        // Partial sums belong to the abandoned state, so the next power step starts collecting
        // from zero.
        sumB3 = 0;
        sumI = 0;
        splitCount = 0;
    }
    takeIdle();
}

// Whole amplifier with silence at the input for one second of circuit time.
void Amp::warmMain(const std::atomic<bool>* cancel) {
    const std::array<double, 3> in = main.restInputs();
    std::vector<double> out(std::size_t(std::max(main.runner.sys.nOut, 1)));
    const long n = long(WARM_S * main.fs);
    for (long k = 0; k < n; ++k) {
        // The mask is zero at k = 0, 2048, 4096 and so on, so a flag already set stops the warm-up
        // before its first step.
        if (cancel && (k & (CANCEL_EVERY - 1)) == 0 && cancel->load()) break;
        main.runner.step(in.data(), out.data());
    }
}

void Amp::init(double rate, int32_t factor, const Parts& parts, const Setting& s, const std::atomic<bool>* cancel) {
    ready = false;
    fs = rate;
    target = s;
    os = std::max(1, factor);
    // The warm-ups below run the main path only.
    tapMix = speakerMix = sendMix = 0;
    smoothCount = 0;
    holdCount = 0;

    // Both limits are 4, so only factor 4 splits; 2 or 8 runs the whole circuit in main.
    if (os >= SPLIT_MIN && os <= SPLIT_MAX) {
        setupSplit(parts, s);
    } else {
        split = false;
        power = Core();
        powerSaved = Core();
        splitTaps.clear();
        splitRing.clear();
        splitRingSaved.clear();
        splitLen = 0;
        main = Core();
        main.mode = MODE_WHOLE;
        main.init(os * fs, parts, s);
        main.runner.fast = !exact;
    }

    if (os > 1) {
        designFilters();
    } else {
        upTaps.clear();
        upPhases.clear();
        upRing.fill(0.0);
        upPos = 0;
        downTaps.clear();
        downLen = 0;
        downRing.clear();
        downPos = 0;
    }

    if (split)
        warmSplit(cancel);
    else
        warmMain(cancel);

    clearMeters();
    // Must precede initPre, which starts from the settled main circuit.
    saveMain();
    initPre(parts, s, cancel);

    // The saved copies already exist here, so they get the filter too; otherwise a reset would
    // bring back a core without it.
    speaker.design(spkv::vintage30(), fs);
    tapSaved.speaker = speaker;
    tap.speaker = speaker;
    mainSaved.speaker = speaker;
    main.speaker = speaker;
    tap.responseGain = GA_GAIN;
    tapSaved.responseGain = GA_GAIN;

    snapMixes();
    ready = true;
}

void Amp::settle(const std::atomic<bool>* cancel) {
    snapMixes();
    smoothCount = 0;
    // snapMixes left tapMix at exactly 0 or 1, so one path is settled and the other keeps its
    // earlier saved state.
    if (tapMix < 1) {
        applyMain(target);
        if (split) {
            warmSplit(cancel);
            clearMeters();
        } else {
            warmMain(cancel);
        }
        saveMain();
    }
    if (tapMix > 0) {
        tap.apply(target);
        warmTap(long(tap.fs), cancel);
        tapSaved = tap;
        tapRingSaved = tapRing;
        takeTapIdle();
    }
}

}  // namespace zel
