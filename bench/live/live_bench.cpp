// zel-livebench: the whole plug-in as a live host runs it. The module is loaded through
// clap_entry; an audio thread calls process once per block, sleeping until each block's
// deadline (blocks paced to real time at 48 kHz), while the main thread serves the plug-in's
// main-thread callbacks and timers as a host does. Each call's thread CPU time is recorded as a
// share of the block's duration; a block over 100 % is a dropout.
//
//   zel-livebench [options]           the table: 64/128/256 frames x 1x/2x/4x x defaults/high gain
//   zel-livebench --scenarios         knob automation, channel switch, oversampling change
//   options: --frames N,... --factor 1,2,4 --setting defaults|high|custom --param NAME=VALUE
//            --input phrase|square:HZ|noise|huge --plays N --runs N --free --csv FILE
//            --module PATH (another build of the plug-in, e.g. to compare with an older one)
//
// --free plays the blocks back to back (no sleeping) for sweeps where only the worst block
// matters; --runs N repeats each row N times in alternating order and reports the lowest of
// each figure (the machine's own noise only ever adds).
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/live/live_host.h"
#include "tools/riff/phrase.h"

namespace {

using lb::Change;
using lb::Figures;
using lb::Run;

struct Options {
    std::vector<uint32_t> frames{64, 128, 256};
    std::vector<int> factors{1, 2, 4};
    std::vector<std::string> settings{"defaults", "high"};
    std::vector<lb::Param> custom;
    std::string input = "phrase";
    int plays = 2;
    int runs = 1;
    bool free = false;
    bool scenarios = false;
    std::string csv;
    std::string module = ZEL_MODULE_PATH;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "zel-livebench: %s\n", why);
    std::fprintf(stderr,
                 "usage: zel-livebench [--frames N,...] [--factor 1,2,4] [--setting defaults|high|custom]\n"
                 "       [--param NAME=VALUE]... [--input phrase|square:HZ|noise|huge] [--plays N]\n"
                 "       [--runs N] [--free] [--scenarios] [--csv FILE] [--module PATH]\n");
    std::exit(2);
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::size_t a = 0;
    while (a <= s.size()) {
        const std::size_t b = std::min(s.find(',', a), s.size());
        if (b > a) out.push_back(s.substr(a, b - a));
        a = b + 1;
    }
    return out;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--frames") {
            o.frames.clear();
            for (const auto& s : split(next())) o.frames.push_back(uint32_t(std::stoul(s)));
        } else if (a == "--factor") {
            o.factors.clear();
            for (const auto& s : split(next())) o.factors.push_back(std::stoi(s));
        } else if (a == "--setting") {
            o.settings = split(next());
        } else if (a == "--param") {
            const std::string p = next();
            const std::size_t eq = p.find('=');
            if (eq == std::string::npos) usage("--param needs NAME=VALUE");
            o.custom.push_back({p.substr(0, eq), p.substr(eq + 1)});
        } else if (a == "--input") {
            o.input = next();
        } else if (a == "--plays") {
            o.plays = std::max(1, std::stoi(next()));
        } else if (a == "--runs") {
            o.runs = std::max(1, std::stoi(next()));
        } else if (a == "--free") {
            o.free = true;
        } else if (a == "--scenarios") {
            o.scenarios = true;
        } else if (a == "--module") {
            o.module = next();
        } else if (a == "--csv") {
            o.csv = next();
        } else {
            usage(("unknown option " + a).c_str());
        }
    }
    for (int f : o.factors)
        if (f != 1 && f != 2 && f != 4) usage("--factor takes 1, 2 or 4");
    if (!o.custom.empty() && std::find(o.settings.begin(), o.settings.end(), "custom") == o.settings.end())
        o.settings = {"custom"};
    return o;
}

// The input signal: the demo phrase, or an abusive one of the same length.
std::vector<float> makeInput(const std::string& kind, const std::vector<float>& phrase) {
    if (kind == "phrase") return phrase;
    std::vector<float> x(phrase.size());
    if (kind.rfind("square:", 0) == 0) {
        const double hz = std::stod(kind.substr(7));
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = std::fmod(double(k) * hz / lb::RATE, 1.0) < 0.5 ? 1.0f : -1.0f;
    } else if (kind == "noise") {  // +20 dBFS peak: uniform noise of amplitude 10
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-10.0f, 10.0f);
        for (float& v : x) v = u(rng);
    } else if (kind == "huge") {  // clamped at the input jack
        for (std::size_t k = 0; k < x.size(); ++k) x[k] = k % 2 ? -1e30f : 1e30f;
    } else {
        usage(("unknown input " + kind).c_str());
    }
    return x;
}

std::vector<lb::Param> settingParams(const std::string& name, const Options& o) {
    if (name == "defaults") return {};
    if (name == "high") return {{"Channel", "1"}, {"Preamp Overdrive", "10"}, {"Master Overdrive", "6"}};
    if (name == "custom") return o.custom;
    usage(("unknown setting " + name).c_str());
}

void printHeader() {
    std::printf("%-10s %-6s %6s %7s %7s %7s %7s %7s %7s %6s %6s\n", "setting", "factor", "frames", "blocks", "mean",
                "p99", "p99.9", "max", "max ms", ">50%", ">100%");
}

void printRow(const std::string& setting, int factor, uint32_t frames, const Figures& f) {
    std::printf("%-10s %-6s %6u %7zu %6.1f%% %6.1f%% %6.1f%% %6.1f%% %7.2f %6zu %6zu\n", setting.c_str(),
                (std::to_string(factor) + "x").c_str(), frames, f.blocks, f.mean, f.p99, f.p999, f.max, f.maxMs,
                f.over50, f.over100);
    std::fflush(stdout);
}

// The table: every row run `runs` times, the rows alternating, lowest figures kept.
int table(const Options& o, const std::vector<float>& input) {
    struct Row {
        std::string setting;
        int factor;
        uint32_t frames;
        Figures best;
        bool any = false;
    };
    std::vector<Row> rows;
    for (uint32_t n : o.frames)
        for (const auto& s : o.settings)
            for (int f : o.factors) rows.push_back({s, f, n, {}, false});
    for (int r = 0; r < o.runs; ++r) {
        for (Row& row : rows) {
            Run run;
            run.frames = row.frames;
            run.factor = row.factor;
            run.params = settingParams(row.setting, o);
            run.paced = !o.free;
            run.plays = o.plays;
            const Figures f = lb::play(run, input);
            if (!f.ok) {
                std::fprintf(stderr, "zel-livebench: %s\n", f.error.c_str());
                return 2;
            }
            row.best = row.any ? lb::lowest(row.best, f) : f;
            row.any = true;
        }
    }
    printHeader();
    for (const Row& row : rows) printRow(row.setting, row.factor, row.frames, row.best);
    if (!o.csv.empty()) {
        if (FILE* f = std::fopen(o.csv.c_str(), "w")) {
            std::fprintf(f, "setting,factor,frames,blocks,mean,p99,p999,max,over50,over100\n");
            for (const Row& row : rows)
                std::fprintf(f, "%s,%d,%u,%zu,%.2f,%.2f,%.2f,%.2f,%zu,%zu\n", row.setting.c_str(), row.factor,
                             row.frames, row.best.blocks, row.best.mean, row.best.p99, row.best.p999, row.best.max,
                             row.best.over50, row.best.over100);
            std::fclose(f);
        }
    }
    return 0;
}

// A change while playing against the same passage without it: blocks over 50 % in the window
// from the change to one second after the last of it.
int scenarios(const Options& o, const std::vector<float>& input) {
    const uint32_t frames = o.frames.size() == 1 ? o.frames[0] : 128;
    const double at = 3.0;  // s into the phrase: in the loud chords
    struct Scenario {
        const char* name;
        int factor;      // factor the run starts at
        int baseFactor;  // factor of the passage without the change
        double span;     // s over which the change happens
        std::vector<Change> changes;
    };
    std::vector<Scenario> list;
    {
        Scenario s{"Preamp Overdrive automated every block for 2 s", 2, 2, 2.0, {}};
        const double blockS = frames / lb::RATE;
        for (double t = 0; t < 2.0; t += blockS)
            s.changes.push_back(
                {at + t, "Preamp Overdrive", std::to_string(10.0 - 4.0 * std::fabs(std::sin(t * 3.0)))});
        list.push_back(std::move(s));
    }
    list.push_back(
        {"channel switch and back 1 s later", 2, 2, 1.0, {{at, "Channel", "0"}, {at + 1.0, "Channel", "1"}}});
    list.push_back({"oversampling 1x -> 4x", 1, 4, 0.0, {{at, "Oversampling (distortion)", "2"}}});

    std::printf("%-48s %14s %14s %10s %10s\n", "scenario (2x high gain unless said)", ">50% with", ">50% without",
                "max with", "max w/o");
    for (const Scenario& s : list) {
        const double from = at, to = at + s.span + 1.0;
        std::size_t with = SIZE_MAX, without = SIZE_MAX;
        double maxWith = 1e9, maxWithout = 1e9;
        for (int r = 0; r < o.runs; ++r) {
            for (int changed = 0; changed < 2; ++changed) {
                Run run;
                run.frames = frames;
                run.factor = changed ? s.factor : s.baseFactor;
                run.params = settingParams("high", o);
                run.paced = !o.free;
                run.plays = 1;
                if (changed) run.changes = s.changes;
                run.windowFrom = from;
                run.windowTo = to;
                const Figures f = lb::play(run, input);
                if (!f.ok) {
                    std::fprintf(stderr, "zel-livebench: %s\n", f.error.c_str());
                    return 2;
                }
                (changed ? with : without) = std::min(changed ? with : without, f.windowOver50);
                (changed ? maxWith : maxWithout) = std::min(changed ? maxWith : maxWithout, f.windowMax);
            }
        }
        std::printf("%-48s %14zu %14zu %9.1f%% %9.1f%%\n", s.name, with, without, maxWith, maxWithout);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const riff::Phrase ph = riff::demoPhrase(ZEL_RIFF_PATH, int(lb::RATE));
    if (ph.samples.empty()) {
        std::fprintf(stderr, "zel-livebench: cannot make the demo phrase\n");
        return 2;
    }
    if (!lb::openModule(o.module.c_str())) return 2;
    const std::vector<float> input = makeInput(o.input, ph.samples);
    std::printf("input: %s, %.2f s x %d plays; %s; thread CPU time per process call as %% of the block's duration\n",
                o.input == "phrase" ? (ph.fluidsynth ? "demo phrase (fluidsynth)" : "demo phrase (plucked strings)")
                                    : o.input.c_str(),
                double(input.size()) / lb::RATE, o.plays, o.free ? "blocks back to back" : "blocks paced to real time");
    return o.scenarios ? scenarios(o, input) : table(o, input);
}
