// The process callback: parameter changes, input reference, one engine per channel (one
// for both while they are identical), output level and fades, load, meters and idle.
#include <cmath>
#include <cstring>

#include "shell/engines.h"
#include "shell/maintenance.h"
#include "shell/params.h"
#include "shell/state.h"

namespace {

constexpr double SWITCH_FADE_OUT = 0.003;  // s, before a switch change
constexpr double SWITCH_FADE_IN = 0.004;   // s, after it
constexpr int MUTE_HOLD = 50;              // samples of silence around a switch change, switch sample included
constexpr double GAIN_GLIDE = 0.02;        // s, time constant of the output level's one-pole glide
constexpr double METER_RATE = 10;          // meter readings per second
constexpr double IDLE_AFTER = 2;           // s of silence in and out before processing stops
constexpr float SILENT_IN = 1e-6f;         // input peak below this is silence; at or above it wakes
constexpr float SILENT_OUT = 3e-4f;        // output peak below this is silence
constexpr double LINK_TOLERANCE = 1e-7;    // channels closer than this run one engine again
// Automatic input reference: the loudest peak so far becomes full scale; peaks below PEAK_FLOOR
// get the gain MAX_REF_GAIN, peaks above PEAK_PLAUSIBLE (shell/state.h) are not learned.
constexpr double PEAK_FLOOR = 0.01;
constexpr double MAX_REF_GAIN = 100.0;

// Each sample is exchanged with the oldest of the 50 stored ones: the 1x path gets the
// latency the oversampled paths have.
void delayRun(float* line, int32_t& pos, float* x, int n) {
    for (int i = 0; i < n; ++i) {
        const float y = line[pos];
        line[pos] = x[i];
        x[i] = y;
        pos = pos == LATENCY - 1 ? 0 : pos + 1;
    }
}

void readInput(const clap_audio_buffer_t& in, uint32_t ch, float* dst, uint32_t n) {
    if (in.data32 && in.data32[ch]) {
        std::memcpy(dst, in.data32[ch], n * sizeof(float));
    } else if (in.data64 && in.data64[ch]) {
        for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(in.data64[ch][i]);
    } else {
        std::memset(dst, 0, n * sizeof(float));
    }
}

void writeOutput(const clap_audio_buffer_t& out, uint32_t ch, const float* src, uint32_t n) {
    if (out.data32 && out.data32[ch]) {
        std::memcpy(out.data32[ch], src, n * sizeof(float));
    } else if (out.data64 && out.data64[ch]) {
        for (uint32_t i = 0; i < n; ++i) out.data64[ch][i] = src[i];
    }
}

float peakOf(const float* x, uint32_t n) {
    float m = 0;
    for (uint32_t i = 0; i < n; ++i) m = std::fmax(m, std::fabs(x[i]));
    return m;
}

// The seven stage readings of an engine; reading clears its accumulators.
void takeMeters(zel::Amp* a, double out[7]) {
    double d[7];
    for (int k = 0; k < 7; ++k) {
        const double ref = (k < 4 && a->tapMix >= 1) ? a->tapIdle[k] : a->idle[k];
        d[k] = a->drive[k] / std::fmax(std::fabs(ref), 0.1);
    }
    for (int k = 0; k < 5; ++k) out[k] = d[k];
    out[5] = std::fmax(d[5], d[6]);
    // Mean square speaker voltage into 8 ohms, in watts; nothing while the power amp is not computed.
    out[6] = a->tapOn || a->sampleCount == 0 ? 0.0 : a->sumSq / static_cast<double>(a->sampleCount) * 0.125;
    a->clearMeters();
}

// Copies the parameter values into applied[] and makes the running engines follow them.
void applyNow(Plugin* pl) {
    for (int k = 0; k < N_PARAMS; ++k) pl->applied[k] = pl->par[k].load();
    pl->applyTo(pl->ampL.get(), false);
    if (!pl->rStale) pl->applyTo(pl->ampR.get(), false);
}

// New parameter values reach the engines: at once, or after a fade-out when a switch moved
// while the output plays.
void applyChanges(Plugin* pl) {
    if (!pl->parDirty.exchange(false)) return;
    if (!pl->switchFade) {
        bool switchMoved = false;
        for (int id = 0; id < N_PARAMS; ++id)
            if (PD[id].fades && pl->par[id].load() != pl->applied[id]) switchMoved = true;
        if (pl->fadeDir == 0 && pl->gainNow >= 0 && !pl->idle.load() && switchMoved) {
            // The switch waits until the output has faded out.
            pl->switchFade = true;
            startFade(pl, SWITCH_FADE_OUT, -1);
        } else {
            applyNow(pl);
        }
    }
    pl->gainTarget = outputGain(pl);
    pl->silentRun = 0;
    if (pl->cfgWant() != pl->osNow.load()) ask_main(pl);
}

// One block: the host's buffers, the work buffers and what the stages learn on the way.
struct Block {
    const clap_audio_buffer_t& in;
    const clap_audio_buffer_t& out;
    uint32_t n;
    bool stereo;  // two channels in and out
    float* L;     // work buffers, n samples each
    float* R;
    bool runR = false;           // the right engine runs (the channels differ, or may be converging)
    bool testConverged = false;  // the channels were unlinked and now read the same: relink if they agree
    float inPk = 0;              // input peak, both channels
    int64_t switchAt = -1;       // sample at which a waiting switch change took effect, or -1
};

void readInputs(Block& b) {
    if (b.in.channel_count > 0) {
        readInput(b.in, 0, b.L, b.n);
        readInput(b.in, b.in.channel_count > 1 ? 1 : 0, b.R, b.n);
    } else {
        std::memset(b.L, 0, b.n * sizeof(float));
        std::memset(b.R, 0, b.n * sizeof(float));
    }
}

// Channel linking: one engine while both channels are the same. When they part, the right engine
// and delay line start as copies of the left ones.
void linkChannels(Plugin* pl, Block& b) {
    if (!b.stereo) {
        pl->linked = pl->rStale = true;
        return;
    }
    if (std::memcmp(b.L, b.R, b.n * sizeof(float)) == 0) {
        if (!pl->linked) b.runR = b.testConverged = true;
        return;
    }
    pl->linked = false;
    if (pl->rStale) {
        *pl->ampR = *pl->ampL;
        std::memcpy(pl->delayR, pl->delayL, sizeof pl->delayR);
        pl->delayPosR = pl->delayPosL;
        pl->rStale = false;
    }
    b.runR = true;
}

// Input wakes an idle instance; true while it stays idle.
bool stayIdle(Plugin* pl, Block& b) {
    b.inPk = std::fmax(peakOf(b.L, b.n), peakOf(b.R, b.n));
    if (pl->idle.load() && b.inPk >= SILENT_IN) {
        pl->idle.exchange(false);
        pl->silentRun = 0;
    }
    return pl->idle.load();
}

// Automatic input reference: the loudest plausible peak so far becomes full scale.
void applyInputReference(Plugin* pl, Block& b) {
    if (pl->peakReset.exchange(false)) pl->inPeak.exchange(0.0);
    double peak = pl->inPeak.load();
    auto gainFor = [](double pk) { return pk < PEAK_FLOOR ? MAX_REF_GAIN : 1.0 / pk; };
    double gain = gainFor(peak);  // changes only when a new peak arrives
    for (uint32_t i = 0; i < b.n; ++i) {
        const double m = b.stereo ? std::fmax(std::fabs(b.L[i]), std::fabs(b.R[i])) : std::fabs(b.L[i]);
        if (m > peak && m <= PEAK_PLAUSIBLE) {  // NaN and inf fail the second test
            peak = m;
            gain = gainFor(peak);
        }
        b.L[i] = static_cast<float>(b.L[i] * gain);
        if (b.stereo) b.R[i] = static_cast<float>(b.R[i] * gain);
    }
    pl->inPeak.exchange(peak);
}

// The engines over samples [s, s + c), each followed by its 1x delay line.
void runEngines(Plugin* pl, const Block& b, uint32_t s, uint32_t c) {
    if (c == 0) return;
    pl->ampL->process(b.L + s, static_cast<int32_t>(c));
    if (pl->ampL->os == 1) delayRun(pl->delayL, pl->delayPosL, b.L + s, static_cast<int>(c));
    if (b.runR) {
        pl->ampR->process(b.R + s, static_cast<int32_t>(c));
        if (pl->ampR->os == 1) delayRun(pl->delayR, pl->delayPosR, b.R + s, static_cast<int>(c));
    }
}

// The engines over the block. A switch change waiting for its fade-out takes effect at the sample
// where the fade-out ends.
void runBlockEngines(Plugin* pl, Block& b) {
    if (!pl->switchFade) {
        runEngines(pl, b, 0, b.n);
        return;
    }
    const int64_t left = static_cast<int64_t>(pl->fadeLen) - pl->fadePos;
    const uint32_t c = left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(b.n, left));
    runEngines(pl, b, 0, c);
    if (c < b.n) {
        b.switchAt = c;
        pl->switchFade = false;
        applyNow(pl);
        runEngines(pl, b, c, b.n - c);
    }
}

// The channels link again once the right engine's output matches the left; a linked right
// channel is a copy of the left.
void relinkChannels(Plugin* pl, Block& b) {
    if (b.runR && b.testConverged) {
        bool same = true;
        for (uint32_t i = 0; i < b.n && same; ++i) same = std::fabs(b.L[i] - b.R[i]) <= LINK_TOLERANCE;
        if (same) pl->linked = pl->rStale = true;
    }
    if (!b.runR && b.stereo) std::memcpy(b.R, b.L, b.n * sizeof(float));
}

// Share of the block's duration spent processing it, smoothed over blocks.
void measureLoad(Plugin* pl, const Block& b, int64_t t0) {
    const double busy = (steadyNs() - t0) * 1e-9;
    pl->cpu.exchange(0.9 * pl->cpu.load() + 0.1 * (busy / (b.n / pl->sampleRate)));
}

// The gain of one sample: the fades of switch changes and engine swaps over the gliding level g.
double fadeGain(Plugin* pl, const Block& b, uint32_t i, double g) {
    if (static_cast<int64_t>(i) == b.switchAt) {
        startFade(pl, SWITCH_FADE_IN, +1);
        pl->fadeHold = MUTE_HOLD - 1;
        return 0;
    }
    if (pl->fadeDir == 0) return g;
    if (pl->fadeHold > 0) {
        --pl->fadeHold;
        return 0;
    }
    const double t = pl->fadePos < pl->fadeLen ? 0.5 - 0.5 * std::cos(M_PI * pl->fadePos / pl->fadeLen) : 1.0;
    if (pl->fadePos < pl->fadeLen) ++pl->fadePos;
    if (pl->fadeDir < 0) return (1 - t) * g;  // stays silent once faded out, until the swap or switch
    if (pl->fadePos >= pl->fadeLen) pl->fadeDir = 0;
    return t * g;
}

// Output level (one-pole glide towards gainTarget) and the fades.
void applyGainAndFades(Plugin* pl, Block& b) {
    const double k = 1 - std::exp(-1 / (GAIN_GLIDE * pl->sampleRate));
    double g = pl->gainNow < 0 ? pl->gainTarget : pl->gainNow;
    for (uint32_t i = 0; i < b.n; ++i) {
        g += (pl->gainTarget - g) * k;
        const double x = fadeGain(pl, b, i, g);
        b.L[i] = static_cast<float>(b.L[i] * x);
        if (b.stereo) b.R[i] = static_cast<float>(b.R[i] * x);
    }
    pl->gainNow = g;
}

void writeOutputs(const Block& b) {
    for (uint32_t ch = 0; ch < b.out.channel_count; ++ch) writeOutput(b.out, ch, b.stereo && ch == 1 ? b.R : b.L, b.n);
}

// Publishes the engines' stage readings METER_RATE times a second, the louder channel's.
void readMeters(Plugin* pl, const Block& b) {
    pl->meterRun += static_cast<int32_t>(b.n);
    if (pl->meterRun < pl->sampleRate / METER_RATE) return;
    pl->meterRun = 0;
    double m[7];
    takeMeters(pl->ampL.get(), m);
    if (b.runR) {
        double r[7];
        takeMeters(pl->ampR.get(), r);
        for (int j = 0; j < 7; ++j) m[j] = std::fmax(m[j], r[j]);
    }
    for (int j = 0; j < 7; ++j) pl->meter[j].exchange(m[j]);
}

// IDLE_AFTER seconds of silence in and out make the instance idle: no processing, load and
// meters at zero. Engines being built for another factor keep it awake, as their hand-over fades
// out and in while processing. A re-settle of the reference engine does not: it only replaces
// the engine a reset copies, so how long the worker takes never decides when the amp rests, nor
// the state it rests in.
void detectSilence(Plugin* pl, const Block& b, float outPk) {
    const bool factorBuilding = pl->workerBusy.load() && pl->workerOnFactor.load();
    if (b.inPk < SILENT_IN && outPk < SILENT_OUT)
        pl->silentRun = factorBuilding ? 0 : pl->silentRun + b.n;
    else
        pl->silentRun = 0;
    if (pl->silentRun >= static_cast<uint64_t>(IDLE_AFTER * pl->sampleRate) && !pl->idle.load()) {
        pl->idle.exchange(true);
        pl->cpu.exchange(0.0);
        for (auto& m : pl->meter) m.exchange(0.0);
    }
}

void runBlock(Plugin* pl, const clap_process_t* process) {
    apply_events(pl, process->in_events);
    emit_gui(pl, process->out_events);
    if (!pl->ampL || process->audio_inputs_count == 0 || process->audio_outputs_count == 0) {
        zeroOut(process);
        return;
    }
    const uint32_t n = process->frames_count;
    if (n == 0) return;
    if (pl->bufL.size() < n) {  // the host exceeded the block size it announced
        pl->bufL.assign(n + 16, 0.0f);
        pl->bufR.assign(n + 16, 0.0f);
    }
    const clap_audio_buffer_t& in = process->audio_inputs[0];
    const clap_audio_buffer_t& out = process->audio_outputs[0];
    Block b{in, out, n, in.channel_count > 1 && out.channel_count > 1, pl->bufL.data(), pl->bufR.data()};

    maintainEngines(pl, process);
    applyChanges(pl);

    const int64_t t0 = steadyNs();
    readInputs(b);
    linkChannels(pl, b);
    if (stayIdle(pl, b)) {
        zeroPort(out, n);
        return;
    }
    if (pl->par[InputReference].load() < 0.5) applyInputReference(pl, b);
    runBlockEngines(pl, b);
    relinkChannels(pl, b);
    measureLoad(pl, b, t0);

    const float outPk = b.stereo ? std::fmax(peakOf(b.L, n), peakOf(b.R, n)) : peakOf(b.L, n);
    applyGainAndFades(pl, b);
    writeOutputs(b);
    readMeters(pl, b);
    detectSilence(pl, b, outPk);
}

}  // namespace

void zeroPort(const clap_audio_buffer_t& port, uint32_t n) {
    for (uint32_t c = 0; c < port.channel_count; ++c) {
        if (port.data32 && port.data32[c])
            std::memset(port.data32[c], 0, sizeof(float) * n);
        else if (port.data64 && port.data64[c])
            std::memset(port.data64[c], 0, sizeof(double) * n);
    }
}

void zeroOut(const clap_process_t* process) {
    for (uint32_t p = 0; p < process->audio_outputs_count; ++p)
        zeroPort(process->audio_outputs[p], process->frames_count);
}

bool pl_init(const clap_plugin_t*) { return true; }

clap_process_status pl_process(const clap_plugin_t* plugin, const clap_process_t* process) {
    Plugin* pl = Plugin::of(plugin);
    {
        DenormalGuard denormals;
        try {
            runBlock(pl, process);
        } catch (...) {
            zeroOut(process);
        }
    }
    recordTimeline(pl->timeline, process, pl->sampleRate, steadyNs());
    return CLAP_PROCESS_CONTINUE;
}
