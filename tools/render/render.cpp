// The render loop: activate at the file's rate, process blocks, compensate latency, write WAV.
#include "tools/render/render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zr {

namespace {

// libsndfile reads a cut-off file up to its end and notes in its log a data chunk longer than
// the file, as "data : 40000 (should be 36000)" (WAV) or "SSND : ..." (AIFF): the announced and
// the present bytes. Empty when the log notes no such chunk.
std::string shortfall(SNDFILE* file, const std::string& path, const SF_INFO& info) {
    char log[8192] = "";
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* line = log; *line;) {
        const char* end = std::strchr(line, '\n');
        std::string l(line, end ? size_t(end - line) : std::strlen(line));
        line = end ? end + 1 : line + l.size();
        l.erase(0, l.find_first_not_of(' '));  // AIFF's chunks are indented
        long long announced = 0, present = 0;
        const size_t colon = l.find(" : ");
        if ((l.rfind("data", 0) != 0 && l.rfind("SSND", 0) != 0) || colon == std::string::npos) continue;
        if (std::sscanf(l.c_str() + colon + 3, "%lld (should be %lld)", &announced, &present) == 2 &&
            present < announced)
            return path + " is cut short: its header announces " + std::to_string(announced) + " bytes of audio, " +
                   std::to_string(present) + " are there; rendering the " + std::to_string(info.frames) +
                   " frames present";
    }
    return {};
}

}  // namespace

AudioIn::~AudioIn() {
    if (file) sf_close(file);
}

void AudioIn::open(const std::string& path) {
    info = {};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw Error("cannot read audio file " + path + ": " + sf_strerror(nullptr));
    if (info.channels != 1 && info.channels != 2)
        throw Error("unsupported audio file " + path + ": " + std::to_string(info.channels) +
                    " channels (mono or stereo only)");
    if (info.samplerate <= 0) throw Error("unsupported audio file " + path + ": no sample rate");
    cutShort = shortfall(file, path, info);
}

namespace {

// The output file under construction: WAV written into OutFile's temporary, put in place on
// commit (a regular file replaced whole, a device or FIFO written); dropped unless committed.
struct TempOut {
    zh::OutFile dest;
    SNDFILE* file = nullptr;

    TempOut(const std::string& out, int channels, int rate) {
        if (!dest.open(out)) throw Error(dest.error);
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        file = sf_open_fd(dest.fd, SFM_WRITE, &info, SF_FALSE);
        if (!file) throw Error("cannot write " + out + ": " + sf_strerror(nullptr));
    }
    ~TempOut() {
        if (file) sf_close(file);
    }
    void write(const float* frames, sf_count_t n) {
        if (n > 0 && sf_writef_float(file, frames, n) != n)
            throw Error("cannot write " + dest.target + ": " + sf_strerror(file));
    }
    void commit() {
        int rc = sf_close(file);
        file = nullptr;
        if (rc != 0) throw Error("cannot write " + dest.target + ": " + sf_error_number(rc));
        if (!dest.commit()) throw Error(dest.error);
    }
};

// Channel count of the plug-in's first port in that direction, or 0 when it does not say.
uint32_t portChannels(const zh::Instance& inst, bool input) {
    const clap_plugin_audio_ports_t* ap = inst.audioPorts();
    clap_audio_port_info_t info{};
    if (!ap || ap->count(inst.plugin, input) == 0 || !ap->get(inst.plugin, 0, input, &info)) return 0;
    return info.channel_count;
}

// A progress bar on stderr, drawn only when stderr is a terminal.
struct Progress {
    bool on = isatty(STDERR_FILENO) != 0;
    int shown = -1;
    void update(double fraction) {
        int pct = int(fraction * 100.0);
        if (!on || pct == shown) return;
        shown = pct;
        int bar = pct * 40 / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", bar, "########################################", 40 - bar, "", pct);
        std::fflush(stderr);
    }
    void done() {
        if (on && shown >= 0) std::fprintf(stderr, "\r\033[K");
    }
};

}  // namespace

void render(const Options& opt, zh::Host& host, zh::Instance& inst, AudioIn& in,
            const std::function<void()>& beforeCommit) {
    const uint32_t fileCh = uint32_t(in.info.channels);
    const sf_count_t total = in.info.frames;
    const uint32_t block = opt.block;
    uint32_t inCh = portChannels(inst, true);
    uint32_t outCh = portChannels(inst, false);
    if (inCh == 0) inCh = fileCh;
    if (outCh == 0) outCh = inCh;

    if (opt.offline)
        if (const clap_plugin_render_t* r = inst.render()) r->set(inst.plugin, CLAP_RENDER_OFFLINE);

    TempOut out(opt.out, int(outCh), in.info.samplerate);

    if (!inst.activate(double(in.info.samplerate), 1, block))
        throw Error("the plug-in refused to activate at " + std::to_string(in.info.samplerate) + " Hz");
    const clap_plugin_latency_t* lat = inst.latency();
    const sf_count_t latency = lat ? sf_count_t(lat->get(inst.plugin)) : 0;
    if (!inst.startProcessing()) throw Error("the plug-in refused to start processing");

    zh::Buffers buf;
    buf.setFrames(block);
    buf.addInput(inCh);
    buf.addOutput(outCh);
    zh::InputEvents evIn;
    zh::OutputEvents evOut;
    std::vector<float> fileFrames(size_t(block) * fileCh);
    std::vector<float> outFrames(size_t(block) * outCh);
    Progress progress;
    double busy = 0, peak = 0, sumSq = 0;  // for --stats

    // Processing runs `latency` frames past the end of the input; the first `latency` output
    // frames are dropped, so the written file is aligned with the input and as long.
    sf_count_t readPos = 0, procPos = 0, written = 0;
    const sf_count_t end = total + latency;
    while (procPos < end) {
        const uint32_t n = uint32_t(std::min<sf_count_t>(block, end - procPos));
        sf_count_t got = 0;
        if (readPos < total) {
            got = sf_readf_float(in.file, fileFrames.data(), std::min<sf_count_t>(n, total - readPos));
            if (got <= 0) throw Error("cannot read " + opt.in + ": " + sf_strerror(in.file));
            readPos += got;
        }
        // File channels onto port channels: equal counts copy, mono feeds every channel,
        // more file channels than port channels are averaged.
        for (uint32_t c = 0; c < inCh; ++c) {
            float* dst = buf.in32(c);
            for (uint32_t i = 0; i < n; ++i) {
                float v = 0.0f;
                if (i < got) {
                    const float* f = &fileFrames[size_t(i) * fileCh];
                    if (fileCh == inCh)
                        v = f[c];
                    else if (fileCh < inCh)
                        v = f[c % fileCh];
                    else {
                        for (uint32_t k = 0; k < fileCh; ++k) v += f[k];
                        v /= float(fileCh);
                    }
                }
                dst[i] = v;
            }
        }
        evOut.clear();
        const clap_process_t& p = buf.process(n, evIn.list(), evOut.list(), procPos);
        const auto t0 = std::chrono::steady_clock::now();
        const clap_process_status status = inst.process(p);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status == CLAP_PROCESS_ERROR) throw Error("the plug-in reported a processing error");
        host.pump();

        const sf_count_t skip = std::clamp<sf_count_t>(latency - procPos, 0, n);
        const sf_count_t keep = std::min<sf_count_t>(n - skip, total - written);
        for (sf_count_t i = 0; i < keep; ++i)
            for (uint32_t c = 0; c < outCh; ++c) {
                const float v = buf.outs[0].f[c][size_t(skip + i)];
                outFrames[size_t(i) * outCh + c] = v;
                peak = std::max(peak, double(std::fabs(v)));
                sumSq += double(v) * v;
            }
        out.write(outFrames.data(), keep);
        written += keep;
        procPos += n;
        progress.update(double(procPos) / double(std::max<sf_count_t>(end, 1)));
    }
    progress.done();
    inst.stopProcessing();
    inst.deactivate();
    host.pump();
    if (beforeCommit) beforeCommit();
    out.commit();
    if (opt.stats) {
        auto dB = [](double v) { return v > 0 ? 20 * std::log10(v) : -INFINITY; };
        const double seconds = double(end) / in.info.samplerate;
        const double rms = written > 0 ? std::sqrt(sumSq / (double(written) * outCh)) : 0;
        std::printf("peak %.1f dBFS, rms %.1f dBFS, load %.1f %% of one core\n", dB(peak), dB(rms),
                    seconds > 0 ? 100 * busy / seconds : 0.0);
    }
}

}  // namespace zr
