// The process callback: parameter changes, input reference, one engine per channel (one
// for both while they are identical), output level and fades, load, meters and idle.
#include <cmath>
#include <cstring>

#include "shell/engines.h"
#include "shell/maintenance.h"
#include "shell/params.h"

namespace {

constexpr int MUTE_HOLD = 50;           // samples of silence around a switch change, switch sample included
constexpr double LINK_TOLERANCE = 1e-7;  // channels closer than this run one engine again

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

void applyChanges(Plugin* pl) {
    if (!pl->parDirty.exchange(false)) return;
    if (!pl->switchFade) {
        bool switchMoved = false;
        for (int id = 0; id < N_PARAMS; ++id)
            if (isSwitch(id) && pl->par[id].load() != pl->applied[id]) switchMoved = true;
        if (pl->fadeDir == 0 && pl->gainNow >= 0 && !pl->idle.load() && switchMoved) {
            // The switch waits until the output has faded out.
            pl->switchFade = true;
            pl->fadeLen = fadeSamples(0.003, pl->sampleRate);
            pl->fadePos = 0;
            pl->fadeHold = 0;
            pl->fadeDir = -1;
        } else {
            for (int k = 0; k < N_PARAMS; ++k) pl->applied[k] = pl->par[k].load();
            pl->applyTo(pl->ampL.get(), false);
            if (!pl->rStale) pl->applyTo(pl->ampR.get(), false);
        }
    }
    pl->gainTarget = std::pow(10.0, pl->par[OutputLevel].load() / 20);
    pl->silentRun = 0;
    if (pl->cfgWant() != pl->osNow.load()) ask_main(pl);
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
    const bool stereo = in.channel_count > 1 && out.channel_count > 1;
    const double rate = pl->sampleRate;

    maintainEngines(pl, n);
    applyChanges(pl);

    const int64_t t0 = steadyNs();
    float* L = pl->bufL.data();
    float* R = pl->bufR.data();
    if (in.channel_count > 0) {
        readInput(in, 0, L, n);
        readInput(in, in.channel_count > 1 ? 1 : 0, R, n);
    } else {
        std::memset(L, 0, n * sizeof(float));
        std::memset(R, 0, n * sizeof(float));
    }

    // Channel linking: one engine while both channels are the same.
    bool runR = false, testConverged = false;
    if (stereo) {
        if (std::memcmp(L, R, n * sizeof(float)) == 0) {
            if (!pl->linked) runR = testConverged = true;
        } else {
            pl->linked = false;
            if (pl->rStale) {
                *pl->ampR = *pl->ampL;
                std::memcpy(pl->delayR, pl->delayL, sizeof pl->delayR);
                pl->delayPosR = pl->delayPosL;
                pl->rStale = false;
            }
            runR = true;
        }
    } else {
        pl->linked = pl->rStale = true;
    }

    const float inPk = std::fmax(peakOf(L, n), peakOf(R, n));
    if (pl->idle.load() && inPk >= 1e-6f) {
        pl->idle.exchange(false);
        pl->silentRun = 0;
    }
    if (pl->idle.load()) {
        zeroPort(out, n);
        return;
    }

    // Automatic input reference: the loudest peak so far becomes full scale.
    if (pl->par[InputReference].load() < 0.5) {
        if (pl->peakReset.exchange(false)) pl->inPeak.exchange(0.0);
        double peak = pl->inPeak.load();
        auto gainFor = [](double pk) { return pk < 0.01 ? 100.0 : 1.0 / pk; };
        double gain = gainFor(peak);  // changes only when a new peak arrives
        for (uint32_t i = 0; i < n; ++i) {
            const double m = stereo ? std::fmax(std::fabs(L[i]), std::fabs(R[i])) : std::fabs(L[i]);
            if (std::isfinite(m) && m > peak) {
                peak = std::fmin(m, 1000.0);
                gain = gainFor(peak);
            }
            L[i] = static_cast<float>(L[i] * gain);
            if (stereo) R[i] = static_cast<float>(R[i] * gain);
        }
        pl->inPeak.exchange(peak);
    }

    auto run = [&](uint32_t s, uint32_t c) {
        if (c == 0) return;
        pl->ampL->process(L + s, static_cast<int32_t>(c));
        if (pl->ampL->os == 1) delayRun(pl->delayL, pl->delayPosL, L + s, static_cast<int>(c));
        if (runR) {
            pl->ampR->process(R + s, static_cast<int32_t>(c));
            if (pl->ampR->os == 1) delayRun(pl->delayR, pl->delayPosR, R + s, static_cast<int>(c));
        }
    };
    int64_t switchAt = -1;
    if (!pl->switchFade) {
        run(0, n);
    } else {
        const int64_t left = static_cast<int64_t>(pl->fadeLen) - pl->fadePos;
        const uint32_t c = left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(n, left));
        run(0, c);
        if (c < n) {
            switchAt = c;
            pl->switchFade = false;
            for (int k = 0; k < N_PARAMS; ++k) pl->applied[k] = pl->par[k].load();
            pl->applyTo(pl->ampL.get(), false);
            if (!pl->rStale) pl->applyTo(pl->ampR.get(), false);
            run(c, n - c);
        }
    }

    if (runR && testConverged) {
        bool same = true;
        for (uint32_t i = 0; i < n && same; ++i) same = std::fabs(L[i] - R[i]) <= LINK_TOLERANCE;
        if (same) pl->linked = pl->rStale = true;
    }
    if (!runR && stereo) std::memcpy(R, L, n * sizeof(float));

    const double busy = (steadyNs() - t0) * 1e-9;
    pl->cpu.exchange(0.9 * pl->cpu.load() + 0.1 * (busy / (n / rate)));

    const float outPk = stereo ? std::fmax(peakOf(L, n), peakOf(R, n)) : peakOf(L, n);

    // Output level (20 ms glide) and the fades of switch changes and engine swaps.
    const double k = 1 - std::exp(-1 / (0.02 * rate));
    double g = pl->gainNow < 0 ? pl->gainTarget : pl->gainNow;
    for (uint32_t i = 0; i < n; ++i) {
        g += (pl->gainTarget - g) * k;
        double x;
        if (static_cast<int64_t>(i) == switchAt) {
            pl->fadeLen = fadeSamples(0.004, rate);
            pl->fadePos = 0;
            pl->fadeDir = +1;
            pl->fadeHold = MUTE_HOLD - 1;
            x = 0;
        } else if (pl->fadeDir == 0) {
            x = g;
        } else if (pl->fadeHold > 0) {
            --pl->fadeHold;
            x = 0;
        } else {
            const double t = pl->fadePos < pl->fadeLen ? 0.5 - 0.5 * std::cos(M_PI * pl->fadePos / pl->fadeLen) : 1.0;
            if (pl->fadePos < pl->fadeLen) ++pl->fadePos;
            if (pl->fadeDir < 0) {
                x = (1 - t) * g;  // stays silent once faded out, until the swap or switch
            } else {
                x = t * g;
                if (pl->fadePos >= pl->fadeLen) pl->fadeDir = 0;
            }
        }
        L[i] = static_cast<float>(L[i] * x);
        if (stereo) R[i] = static_cast<float>(R[i] * x);
    }
    pl->gainNow = g;

    for (uint32_t ch = 0; ch < out.channel_count; ++ch) writeOutput(out, ch, stereo && ch == 1 ? R : L, n);

    pl->meterRun += static_cast<int32_t>(n);
    if (pl->meterRun >= rate / 10) {
        pl->meterRun = 0;
        double m[7];
        takeMeters(pl->ampL.get(), m);
        if (runR) {
            double r[7];
            takeMeters(pl->ampR.get(), r);
            for (int j = 0; j < 7; ++j) m[j] = std::fmax(m[j], r[j]);
        }
        for (int j = 0; j < 7; ++j) pl->meter[j].exchange(m[j]);
    }

    if (inPk < 1e-6f && outPk < 3e-4f)
        pl->silentRun = pl->workerBusy.load() ? 0 : pl->silentRun + n;
    else
        pl->silentRun = 0;
    if (pl->silentRun >= static_cast<uint64_t>(2 * rate) && !pl->idle.load()) {
        pl->idle.exchange(true);
        pl->cpu.exchange(0.0);
        for (auto& m : pl->meter) m.exchange(0.0);
    }
}

}  // namespace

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
    pl->lastProcess = steadyNs();
    return CLAP_PROCESS_CONTINUE;
}
