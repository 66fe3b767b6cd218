// The demo's guitar phrase through one engine, fast or exact, for the tests that compare
// the solver's fast path with its reference arithmetic.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "amp/amp.h"
#include "demo_settings.h"
#include "tools/riff/phrase.h"

namespace fp {

inline constexpr double RATE = 48000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double PHRASE_SECONDS = 3.0;  // sanitizers run several times slower: the phrase's first bars
#else
inline constexpr double PHRASE_SECONDS = 1e9;  // the whole phrase
#endif

// The demo's guitar phrase, scaled like the plug-in's automatic input reference does
// (its peak becomes full scale).
inline const std::vector<float>& phrase() {
    static const std::vector<float> sig = [] {
        riff::Phrase p = riff::demoPhrase(std::string(ZEL_BUILD_DIR) + "/zel-riff", int(RATE));
        std::printf("[ phrase   ] %s, %.2f s\n",
                    p.fluidsynth ? "fluidsynth's rendering of the demo phrase" : "plucked strings (no fluidsynth)",
                    double(p.samples.size()) / RATE);
        std::vector<float> x = std::move(p.samples);
        if (x.size() > std::size_t(PHRASE_SECONDS * RATE)) x.resize(std::size_t(PHRASE_SECONDS * RATE));
        float peak = 0;
        for (float v : x) peak = std::fmax(peak, std::fabs(v));
        if (peak > 0)
            for (float& v : x) v /= peak;
        return x;
    }();
    return sig;
}

// Knob moves while playing: at a third of the phrase the tone stack and the presence
// turn, at two thirds both gain knobs and the masters step down and the bass turns back.
inline zel::Setting moved(zel::Setting s, int stage) {
    if (stage >= 1) {
        s[zel::K_BASS] = 0.8;
        s[zel::K_TREBLE] = 0.3;
        s[zel::K_MIDDLE] = 0.65;
        s[zel::K_PRESENCE] = 0.7;
    }
    if (stage >= 2) {
        s[zel::K_PREAMP_OVERDRIVE] -= 0.25;
        s[zel::K_PREAMP_NORMAL] -= 0.25;
        s[zel::K_MASTER_OVERDRIVE] -= 0.1;
        s[zel::K_MASTER_NORMAL] -= 0.1;
        s[zel::K_BASS] = 0.4;
    }
    return s;
}

// The phrase through one engine at factor os, in blocks of 256, with the knob moves.
inline std::vector<float> play(int demo, int os, bool exact) {
    auto amp = std::make_unique<zel::Amp>();
    amp->exact = exact;
    amp->inputGain = 0.1;  // instrument level 100 mV
    const zel::Setting s = demos::setting(demo);
    amp->init(RATE, os, zel::Parts{}, s, nullptr);
    std::vector<float> x = phrase();
    const std::size_t n = x.size();
    for (std::size_t at = 0; at < n; at += 256) {
        amp->target = moved(s, at < n / 3 ? 0 : at < 2 * n / 3 ? 1 : 2);
        amp->process(x.data() + at, int32_t(std::min<std::size_t>(256, n - at)));
    }
    return x;
}

}  // namespace fp
