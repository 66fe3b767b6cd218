// A host playing the plug-in: one module kept loaded for the whole test binary (so the
// process-wide engine cache survives between tests), an instance and its buffers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tools/host/zelhost.h"

inline zh::Module& sharedModule() {
    static zh::Module* mod = [] {
        auto* m = new zh::Module;  // never closed: the engine cache lives in the module
        EXPECT_TRUE(m->open(ZEL_MODULE_PATH)) << m->error();
        return m;
    }();
    return *mod;
}

struct Rig {
    std::unique_ptr<zh::Host> host = std::make_unique<zh::Host>();
    zh::Instance inst;
    zh::Buffers buf;
    zh::InputEvents events;
    zh::OutputEvents out;
    double rate = 48000;
    uint64_t pos = 0;  // samples played so far

    Rig() { EXPECT_TRUE(inst.create(sharedModule(), *host)) << inst.error(); }

    void set(clap_id id, double v) {
        zh::InputEvents in;
        in.addParam(id, v);
        inst.params()->flush(inst.plugin, in.list(), nullptr);
    }
    double get(clap_id id) {
        double v = 0;
        inst.params()->get_value(inst.plugin, id, &v);
        return v;
    }

    void start(double sampleRate, uint32_t maxFrames = 4096, uint32_t inCh = 1, uint32_t outCh = 1, bool is64 = false) {
        rate = sampleRate;
        ASSERT_TRUE(inst.activate(sampleRate, 1, maxFrames));
        ASSERT_TRUE(inst.startProcessing());
        buf = zh::Buffers();
        buf.addInput(inCh, is64);
        buf.addOutput(outCh, is64);
        buf.setFrames(maxFrames);
    }

    // Plays n samples of gen(channel, absolute sample index); events queued with `events` go
    // with this block. Returns the output of the block as [channel][i].
    std::vector<std::vector<double>> play(uint32_t n, const std::function<double(int, uint64_t)>& gen) {
        for (uint32_t ch = 0; ch < buf.ins[0].channels; ++ch)
            for (uint32_t i = 0; i < n; ++i) {
                const double v = gen(static_cast<int>(ch), pos + i);
                if (buf.ins[0].is64)
                    buf.in64(ch)[i] = v;
                else
                    buf.in32(ch)[i] = static_cast<float>(v);
            }
        out.clear();
        EXPECT_EQ(inst.process(buf.process(n, events.list(), out.list())), CLAP_PROCESS_CONTINUE);
        events.clear();
        pos += n;
        std::vector<std::vector<double>> y(buf.outs[0].channels, std::vector<double>(n));
        for (uint32_t ch = 0; ch < buf.outs[0].channels; ++ch)
            for (uint32_t i = 0; i < n; ++i) y[ch][i] = buf.out(ch, i);
        return y;
    }
    // Plays many blocks and returns channel 0 of them all.
    std::vector<double> playFor(uint64_t total, uint32_t block, const std::function<double(int, uint64_t)>& gen) {
        std::vector<double> all;
        while (total > 0) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, total));
            auto y = play(n, gen);
            all.insert(all.end(), y[0].begin(), y[0].end());
            total -= n;
        }
        return all;
    }
    // Runs the host's main-thread queue until cond holds (the worker finished), playing
    // silence-free blocks meanwhile so that results are taken. False after the time limit.
    bool pumpUntil(const std::function<bool()>& cond, const std::function<double(int, uint64_t)>& gen,
                   double seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host->pump();
            play(256, gen);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// A guitar-like test tone: two decaying partials.
inline double tone(uint64_t i, double rate, double level = 0.5) {
    const double t = i / rate;
    return level * (std::sin(2 * M_PI * 196 * t) + 0.4 * std::sin(2 * M_PI * 392 * t)) *
           (0.6 + 0.4 * std::cos(2 * M_PI * 1.5 * t));
}

inline double peak(const std::vector<double>& v, size_t from = 0, size_t to = SIZE_MAX) {
    double m = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}
