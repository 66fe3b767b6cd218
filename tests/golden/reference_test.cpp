// The reference arithmetic pinned: the exact engine (zel::Amp with exact on, the circuit
// solver's reference path) plays the first second of the demo phrase at the three demo
// settings at 2x, and a checksum of every output sample must equal the one recorded in
// reference_sums.txt beside this file. Any change to the reference arithmetic, however
// small, fails here; a deliberate one is recorded again with
//     ZEL_GOLDEN_WRITE=1 build/test_golden
// which rewrites reference_sums.txt in the source tree (commit it with the change that
// explains it). The input is zel-riff's plucked-string rendering of the phrase (our own
// code, the same samples on every run); its checksum is recorded too, so that a changed
// input is told apart from a changed engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "amp/amp.h"
#include "demo_settings.h"
#include "tools/riff/phrase.h"

namespace {

constexpr double RATE = 48000;
constexpr int32_t OVERSAMPLING = 2;
constexpr int32_t BLOCK = 256;
const std::string SUMS = std::string(ZEL_SOURCE_DIR) + "/tests/golden/reference_sums.txt";

// FNV-1a over the samples' bit patterns: equal only when every bit of every sample is.
uint64_t checksum(const std::vector<float>& x) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : x) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k) {
            h ^= (bits >> (8 * k)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

double rms(const std::vector<float>& x) {
    double s = 0;
    for (float v : x) s += double(v) * double(v);
    return x.empty() ? 0.0 : std::sqrt(s / double(x.size()));
}

// The first second of the plucked phrase, scaled as the plug-in's automatic input
// reference does (the whole phrase's peak becomes full scale).
std::vector<float> input() {
    std::vector<float> x = riff::pluckedPhrase(std::string(ZEL_BUILD_DIR) + "/zel-riff", int(RATE));
    float peak = 0;
    for (float v : x) peak = std::fmax(peak, std::fabs(v));
    if (peak > 0)
        for (float& v : x) v /= peak;
    if (x.size() > std::size_t(RATE)) x.resize(std::size_t(RATE));
    return x;
}

// The input through the exact engine at one demo setting, in blocks of BLOCK.
std::vector<float> play(std::vector<float> x, int setting) {
    auto amp = std::make_unique<zel::Amp>();
    amp->exact = true;
    amp->inputGain = 0.1;  // instrument level 100 mV
    amp->init(RATE, OVERSAMPLING, zel::Parts{}, demos::setting(setting), nullptr);
    for (std::size_t at = 0; at < x.size(); at += BLOCK)
        amp->process(x.data() + at, int32_t(std::min<std::size_t>(BLOCK, x.size() - at)));
    return x;
}

struct Sum {
    uint64_t hash = 0;
    double rms = 0;
};

// Lines "NAME HASH RMS" of the recorded file; '#' starts a comment line.
std::map<std::string, Sum> readSums() {
    std::map<std::string, Sum> sums;
    std::ifstream f(SUMS);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name, hash;
        Sum s;
        if (in >> name >> hash >> s.rms) {
            s.hash = std::strtoull(hash.c_str(), nullptr, 16);
            sums[name] = s;
        }
    }
    return sums;
}

void writeSums(const std::vector<std::pair<std::string, Sum>>& sums) {
    std::ofstream f(SUMS);
    f << "# The exact engine on the first second of the plucked demo phrase at 2x (tests/golden).\n"
         "# NAME  FNV-1a 64 of the samples' bits  RMS. Recorded with: ZEL_GOLDEN_WRITE=1 build/test_golden\n";
    char line[128];
    for (const auto& [name, s] : sums) {
        std::snprintf(line, sizeof line, "%-9s %016llx %.17g\n", name.c_str(), static_cast<unsigned long long>(s.hash),
                      s.rms);
        f << line;
    }
}

TEST(Golden, ExactEngineOnTheDemoPhraseIsUnchanged) {
    const std::vector<float> in = input();
    ASSERT_EQ(in.size(), std::size_t(RATE)) << "no plucked phrase (zel-riff missing?)";
    std::vector<std::pair<std::string, Sum>> now{{"input", {checksum(in), rms(in)}}};
    for (int k = 0; k < demos::N_SETTINGS; ++k) {
        const std::vector<float> out = play(in, k);
        now.push_back({demos::NAMES[k], {checksum(out), rms(out)}});
    }
    if (std::getenv("ZEL_GOLDEN_WRITE")) {
        writeSums(now);
        std::printf("[ golden   ] recorded %s\n", SUMS.c_str());
        return;
    }
    const std::map<std::string, Sum> recorded = readSums();
    ASSERT_EQ(recorded.size(), now.size()) << SUMS << " is missing or incomplete";
    for (const auto& [name, s] : now) {
        const auto r = recorded.find(name);
        ASSERT_NE(r, recorded.end()) << name << " is not recorded in " << SUMS;
        EXPECT_EQ(s.hash, r->second.hash) << name
                                          << (name == "input" ? ": the input changed (zel-riff's plucked strings)"
                                                              : ": the reference arithmetic changed")
                                          << "; RMS now " << s.rms << ", recorded " << r->second.rms;
    }
}

}  // namespace
