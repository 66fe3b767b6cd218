// zel-probe render: an audio file through one amp engine (the left channel), written as
// a mono 32-bit float WAV at the file's rate; --meters prints the stage drive figures.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "amp/amp.h"
#include "tools/out_name.h"
#include "tools/probe/common.h"

namespace probe {

namespace {

// Left channel of the file and its rate.
std::vector<float> readLeft(const std::string& path, double& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw Error("cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(f);
        throw Error("'" + path + "' has no audio channels");
    }
    std::vector<float> all(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (got != info.frames) throw Error("cannot read '" + path + "': the file ends early");
    std::vector<float> left(std::size_t(info.frames));
    for (std::size_t k = 0; k < left.size(); ++k) left[k] = all[k * std::size_t(info.channels)];
    rate = info.samplerate;
    return left;
}

void writeMono(const std::string& path, const std::vector<float>& x, double rate) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw Error("cannot write '" + path + "': " + sf_strerror(nullptr));
    const sf_count_t put = sf_writef_float(f, x.data(), sf_count_t(x.size()));
    const int closed = sf_close(f);
    if (put != sf_count_t(x.size()) || closed != 0) {
        std::remove(path.c_str());  // no partial output
        throw Error("cannot write '" + path + "': the disk refused the samples");
    }
}

// The plug-in's meter readings over the whole file: stage drive relative to its rest
// grid-cathode voltage (V1B, channel stage, V3B, V4B, inverter, output pairs) and the mean
// power into 8 ohms in watts.
void printMeters(const zel::Amp& amp) {
    static const char* const STAGE[] = {"V1B", "chan", "V3B", "V4B", "PI", "out"};
    double d[zel::N_METERS];
    for (int k = 0; k < zel::N_METERS; ++k) d[k] = amp.drive[k] / std::fmax(std::fabs(amp.idle[k]), 0.1);
    d[5] = std::fmax(d[5], d[6]);
    for (int k = 0; k < 6; ++k) std::printf("%s %.2f  ", STAGE[k], d[k]);
    std::printf("W %.2f\n", amp.sampleCount ? amp.sumSq / double(amp.sampleCount) * 0.125 : 0.0);
}

}  // namespace

int render(const Args& args) {
    const auto [opts, files] = splitArgs(args);
    const Options o = parseOptions(opts, {"--set", "--tap", "--speaker", "--exact", "--os", "--level", "--meters"});
    if (files.size() != 2) throw Error("render needs an input and an output file (zel-probe render IN OUT)");
    if (std::string why = ztool::dashName(files[1]); !why.empty()) throw Error(why);
    const int factor = o.os ? o.os : 2;
    const double levelMv = o.levels.empty() ? 100 : o.levels.back();

    double rate = 0;
    std::vector<float> audio = readLeft(files[0], rate);

    zel::Amp amp;
    amp.inputGain = levelMv / 1000.0;
    amp.tapOn = o.tap != "amp";
    amp.tapSend = o.tap == "send";
    amp.speakerOn = o.speaker;
    amp.exact = o.exact;
    amp.init(rate, factor, zel::Parts{}, o.setting, nullptr);
    if (!amp.main.runner.sys.ready) throw Error("the amplifier circuit did not compile");

    constexpr std::size_t BLOCK = 512;
    for (std::size_t at = 0; at < audio.size(); at += BLOCK)
        amp.process(audio.data() + at, int32_t(std::min(BLOCK, audio.size() - at)));

    writeMono(files[1], audio, rate);
    if (o.meters) printMeters(amp);
    return 0;
}

}  // namespace probe
