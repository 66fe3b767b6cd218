// zel-riff: the demo's guitar phrase, as a General MIDI file (for a soundfont player) or
// rendered directly as plucked strings when no player is at hand.
//   zel-riff midi OUT.mid
//   zel-riff pluck OUT.wav [--rate HZ]
//   zel-riff mono IN OUT.wav     (a player's stereo rendering as a mono DI track)
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/args.h"
#include "tools/out_name.h"

namespace {

constexpr double BPM = 112;
constexpr int PPQ = 480;          // MIDI ticks per quarter note
constexpr int CLEAN_GUITAR = 27;  // General MIDI program "Electric Guitar (clean)", counted from 0

struct Note {
    double beat;    // start, in quarter notes
    double length;  // in quarter notes
    int key;        // MIDI key
    int velocity;
};

// Two bars of an E minor riff: palm-muted low E eighths, power chords, a single-note answer,
// then the same with a ringing E5 chord at the end.
std::vector<Note> riff() {
    std::vector<Note> v;
    auto chord = [&](double beat, double len, int root, int vel) {
        v.push_back({beat, len, root, vel});
        v.push_back({beat, len, root + 7, vel - 6});
        v.push_back({beat, len, root + 12, vel - 10});
    };
    for (int rep = 0; rep < 2; ++rep) {
        const double b = rep * 8.0;
        for (int k = 0; k < 4; ++k) v.push_back({b + 0.5 * k, 0.4, 40, 70 + 6 * (k % 2)});
        chord(b + 2.0, 0.9, 43, 104);  // G5
        chord(b + 3.0, 0.9, 45, 108);  // A5
        v.push_back({b + 4.0, 0.45, 52, 96});
        v.push_back({b + 4.5, 0.45, 55, 92});
        v.push_back({b + 5.0, 0.45, 57, 100});
        v.push_back({b + 5.5, 0.45, 59, 96});
        if (rep == 0) {
            v.push_back({b + 6.0, 0.9, 62, 110});
            v.push_back({b + 7.0, 0.9, 59, 90});
        } else {
            chord(b + 6.0, 2.0, 40, 118);  // E5, left ringing
        }
    }
    return v;
}

[[noreturn]] void fail(const std::string& msg) { throw ztool::Error(msg); }

const char SHORT_USAGE[] =
    "usage: zel-riff midi OUT.mid | zel-riff pluck OUT.wav [--rate HZ] | zel-riff mono IN OUT.wav";
const char USAGE[] =
    "usage: zel-riff midi OUT.mid | zel-riff pluck OUT.wav [--rate HZ] | zel-riff mono IN OUT.wav\n"
    "  midi: the demo's guitar phrase as a General MIDI file\n"
    "  pluck: the phrase rendered as plucked strings, mono 32-bit float WAV (default 48000 Hz)\n"
    "  mono: the channels of IN averaged into a mono 32-bit float WAV\n";

// ---- MIDI -----------------------------------------------------------------------

void putVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    do bytes[n++] = v & 0x7F;
    while ((v >>= 7) != 0);
    while (n-- > 0) out.push_back(bytes[n] | (n > 0 ? 0x80 : 0));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void writeMidi(const char* path) {
    struct Ev {
        uint32_t tick;
        uint8_t status, a, b;
    };
    std::vector<Ev> evs;
    for (const Note& n : riff()) {
        const auto on = static_cast<uint32_t>(std::lround(n.beat * PPQ));
        const auto off = static_cast<uint32_t>(std::lround((n.beat + n.length) * PPQ));
        evs.push_back({on, 0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(n.velocity)});
        evs.push_back({off, 0x80, static_cast<uint8_t>(n.key), 64});
    }
    // Note-offs before note-ons at the same tick, so repeated keys retrigger.
    std::stable_sort(evs.begin(), evs.end(),
                     [](const Ev& x, const Ev& y) { return x.tick != y.tick ? x.tick < y.tick : x.status < y.status; });

    std::vector<uint8_t> track;
    const uint32_t usPerBeat = static_cast<uint32_t>(60e6 / BPM);
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(usPerBeat >> 16),
                               static_cast<uint8_t>(usPerBeat >> 8), static_cast<uint8_t>(usPerBeat)});
    track.insert(track.end(), {0x00, 0xC0, CLEAN_GUITAR});
    uint32_t last = 0;
    for (const Ev& e : evs) {
        putVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), {e.status, e.a, e.b});
    }
    putVarLen(track, PPQ);  // let the last chord ring a beat
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    put32(file, 6);
    file.insert(file.end(), {0, 0, 0, 1, static_cast<uint8_t>(PPQ >> 8), static_cast<uint8_t>(PPQ & 0xFF)});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());

    FILE* f = std::fopen(path, "wb");
    if (!f) fail(std::string("cannot write ") + path);
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !written) fail(std::string("cannot write ") + path);
}

// ---- WAV ------------------------------------------------------------------------

void writeMonoWav(const char* path, int rate, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) fail(std::string("cannot write ") + path + ": " + sf_strerror(nullptr));
    const auto n = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_writef_float(f, samples.data(), n) == n;
    sf_close(f);
    if (!ok) fail(std::string("cannot write ") + path);
}

// ---- Plucked strings --------------------------------------------------------------

// Karplus-Strong: a noise burst circulating in a delay line one period long, averaged
// and damped a little on every pass, like a string losing its high partials.
void pluck(std::vector<float>& out, double rate, const Note& n, std::mt19937& rng) {
    const double f = 440.0 * std::pow(2.0, (n.key - 69) / 12.0);
    const int period = std::max(2, static_cast<int>(std::lround(rate / f)));
    std::vector<double> line(period);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double amp = n.velocity / 127.0 * 0.3;
    double prev = 0;
    for (double& s : line) {  // a gently low-passed burst: a pick, not a click
        prev = 0.5 * prev + 0.5 * noise(rng);
        s = amp * prev;
    }
    const auto start = static_cast<size_t>(n.beat * 60.0 / BPM * rate);
    const auto held = static_cast<size_t>(n.length * 60.0 / BPM * rate);
    const size_t total = held + static_cast<size_t>(0.08 * rate);  // short release after the note ends
    if (out.size() < start + total) out.resize(start + total, 0.0f);
    for (size_t i = 0, pos = 0; i < total; ++i) {
        const size_t next = (pos + 1) % period;
        const double y = line[pos];
        const double damp = i < held ? 0.996 : 0.95;  // muting the string after the note
        line[pos] = damp * 0.5 * (line[pos] + line[next]);
        out[start + i] += static_cast<float>(y);
        pos = next;
    }
}

void writePluck(const char* path, double rate) {
    std::vector<float> out;
    std::mt19937 rng(2026);
    for (const Note& n : riff()) pluck(out, rate, n, rng);
    out.resize(out.size() + static_cast<size_t>(0.5 * rate), 0.0f);
    float peak = 0;
    for (float x : out) peak = std::fmax(peak, std::fabs(x));
    if (peak > 0)
        for (float& x : out) x *= 0.7f / peak;
    writeMonoWav(path, static_cast<int>(rate), out);
}

// Averages the channels of IN into a mono 32-bit float WAV.
void writeMono(const char* inPath, const char* outPath) {
    SF_INFO info{};
    SNDFILE* in = sf_open(inPath, SFM_READ, &info);
    if (!in) fail(std::string("cannot read ") + inPath + ": " + sf_strerror(nullptr));
    std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(in, frames.data(), info.frames);
    sf_close(in);
    std::vector<float> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += frames[static_cast<size_t>(i) * info.channels + c];
        mono[static_cast<size_t>(i)] = sum / info.channels;
    }
    writeMonoWav(outPath, info.samplerate, mono);
}

int run(int argc, char** argv) {
    const std::string usage = SHORT_USAGE;
    if (argc < 3) fail(usage);
    const std::string cmd = argv[1];
    const char* out = argv[cmd == "mono" && argc >= 4 ? 3 : 2];
    if (std::string why = ztool::dashName(out); !why.empty()) fail(why);
    if (cmd == "midi" && argc == 3) {
        writeMidi(argv[2]);
    } else if (cmd == "mono" && argc == 4) {
        writeMono(argv[2], argv[3]);
    } else if (cmd == "pluck") {
        double rate = 48000;
        for (int k = 3; k < argc; ++k) {
            if (std::strcmp(argv[k], "--rate") == 0 && k + 1 < argc) {
                char* end;
                rate = std::strtod(argv[++k], &end);
                if (*end || !(rate >= 8000 && rate <= 384000)) fail("--rate wants a number from 8000 to 384000");
            } else {
                fail(usage);
            }
        }
        writePluck(argv[2], rate);
    } else {
        fail(usage);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ztool::toolMain("zel-riff", argc, argv, {USAGE}, run); }
