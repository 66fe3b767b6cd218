// The demo's guitar phrase as samples, for benchmarks and tests: zel-riff's MIDI phrase
// played by fluidsynth with the General MIDI clean electric guitar (what `make demo`
// renders), or zel-riff's plucked-string rendering where fluidsynth or its soundfont is
// missing. Runs the tools as child processes; not for the audio thread.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace riff {

struct Phrase {
    std::vector<float> samples;  // mono, at the rate asked for
    bool fluidsynth = false;     // true: the soundfont rendering; false: plucked strings
};

// Reads the first channel of a sound file; empty when it cannot be read.
inline std::vector<float> readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(static_cast<std::size_t>(got > 0 ? got : 0));
    for (std::size_t k = 0; k < mono.size(); ++k) mono[k] = all[k * static_cast<std::size_t>(info.channels)];
    return mono;
}

// zel-riff's plucked-string rendering of the phrase alone: our own code from end to end,
// the same samples on every run of the same build. Empty when the tool fails.
inline std::vector<float> pluckedPhrase(const std::string& riffTool, int rate = 48000) {
    char dirTemplate[] = "/tmp/zel-pluck-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return {};
    const std::string mono = std::string(dir) + "/guitar.wav";
    std::vector<float> samples;
    const std::string cmd = "'" + riffTool + "' pluck '" + mono + "' --rate " + std::to_string(rate);
    if (std::system(cmd.c_str()) == 0) samples = readMono(mono);
    std::remove(mono.c_str());
    rmdir(dir);
    return samples;
}

// riffTool: path of the zel-riff executable. rate: 48000 for the demo's rendering.
inline Phrase demoPhrase(const std::string& riffTool, int rate = 48000) {
    const std::string sf2 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    char dirTemplate[] = "/tmp/zel-phrase-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    Phrase ph;
    if (!dir) return ph;
    const std::string d = dir, mid = d + "/riff.mid", st = d + "/riff-stereo.wav", mono = d + "/guitar.wav";
    const std::string r = std::to_string(rate);
    auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()) == 0; };
    if (sh("command -v fluidsynth >/dev/null 2>&1") && access(sf2.c_str(), R_OK) == 0 &&
        sh("'" + riffTool + "' midi '" + mid + "'") &&
        sh("fluidsynth -ni -q -F '" + st + "' -r " + r + " -g 0.6 '" + sf2 + "' '" + mid + "' >/dev/null 2>&1") &&
        sh("'" + riffTool + "' mono '" + st + "' '" + mono + "'")) {
        ph.samples = readMono(mono);
        ph.fluidsynth = !ph.samples.empty();
    }
    if (!ph.fluidsynth && sh("'" + riffTool + "' pluck '" + mono + "' --rate " + r)) ph.samples = readMono(mono);
    for (const std::string& f : {mid, st, mono}) std::remove(f.c_str());
    rmdir(dir);
    return ph;
}

}  // namespace riff
