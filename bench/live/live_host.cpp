// The live host of zel-livebench. The audio thread sleeps until each block's deadline
// (clock_nanosleep on an absolute CLOCK_MONOTONIC time), runs the block and reads its thread
// CPU time; a late block is not skipped, the next one starts at once, as a host catches up.
#include "bench/live/live_host.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/param_ids.h"
#include "tools/host/zelhost.h"

namespace lb {
namespace {

// Plays each requested run through a fresh plug-in instance and turns the CPU time of its blocks
// into percentages of real time. Settings are resolved from text and flushed before activation,
// while timed changes become events in the audio thread's blocks. The calling thread ticks the
// host until the done flag is set, and reads the costs only after the join. openModule must come
// before play, which uses this pointer.
zh::Module* theModule = nullptr;

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

int64_t monoNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A signal can interrupt the sleep; retrying with the same absolute time does not lengthen it, and
// a deadline already past returns at once.
void sleepUntil(int64_t ns) {
    timespec t{};
    t.tv_sec = ns / 1000000000;
    t.tv_nsec = ns % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The id of a parameter named exactly (case-insensitive) or by a unique prefix.
bool findParam(const clap_plugin_params_t* p, const clap_plugin_t* pl, const std::string& name, clap_id& id) {
    const std::string want = lower(name);
    int hits = 0;
    for (uint32_t i = 0; i < p->count(pl); ++i) {
        clap_param_info_t info{};
        if (!p->get_info(pl, i, &info)) continue;
        const std::string have = lower(info.name);
        if (have == want) {
            id = info.id;
            return true;
        }
        // A prefix hit is provisional: the scan goes on, as a later exact name still wins. With
        // two or more hits the result is false, though id has been written.
        if (have.rfind(want, 0) == 0) {
            id = info.id;
            ++hits;
        }
    }
    return hits == 1;
}

struct Resolved {
    clap_id id;
    double value;
};

bool resolve(const zh::Instance& inst, const std::string& name, const std::string& text, Resolved& out,
             std::string& err) {
    const clap_plugin_params_t* p = inst.params();
    if (!findParam(p, inst.plugin, name, out.id)) {
        err = "no parameter '" + name + "'";
        return false;
    }
    char* end = nullptr;
    out.value = std::strtod(text.c_str(), &end);
    // The number counts only if strtod consumed the whole text: "-6" is taken as it stands, while
    // "3 dB" or an empty text goes on to text_to_value.
    if (end && *end == '\0' && end != text.c_str()) return true;
    if (p->text_to_value(inst.plugin, out.id, text.c_str(), &out.value)) return true;
    err = "parameter '" + name + "' does not accept '" + text + "'";
    return false;
}

// Nearest-rank percentile: of 250 values, q = 0.99 gives ceil(247.5) - 1 = index 247. The vector
// is taken by value because nth_element reorders it.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const std::size_t k = std::min(v.size() - 1, std::size_t(std::ceil(q * double(v.size()))) - 1);
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

}  // namespace

bool openModule(const char* path) {
    theModule = new zh::Module;  // kept open: the plug-in's engine cache lives in the module
    if (theModule->open(path)) return true;
    std::fprintf(stderr, "zel-livebench: %s\n", theModule->error().c_str());
    return false;
}

Figures play(const Run& run, const std::vector<float>& signal) {
    Figures fig;
    zh::Host host;
    zh::Instance inst;
    if (!theModule || !inst.create(*theModule, host)) {
        fig.error = "cannot create the plug-in";
        return fig;
    }
    // Settings before activation, as a host restoring a project does.
    zh::InputEvents setup;
    setup.addParam(Oversampling, run.factor == 1 ? 0 : run.factor == 2 ? 1 : 2);
    for (const Param& p : run.params) {
        Resolved r{};
        if (!resolve(inst, p.name, p.value, r, fig.error)) return fig;
        setup.addParam(r.id, r.value);
    }
    inst.params()->flush(inst.plugin, setup.list(), nullptr);
    // The changes while playing, by block.
    struct Timed {
        std::size_t frame;
        Resolved r;
    };
    std::vector<Timed> changes;
    for (const Change& c : run.changes) {
        Resolved r{};
        if (!resolve(inst, c.name, c.value, r, fig.error)) return fig;
        // Seconds become a frame of the signal, truncated: 0.5 s is frame 24000. Changes must be
        // listed in time order, since the audio loop looks only at the next one.
        changes.push_back({std::size_t(c.time * RATE), r});
    }
    if (!inst.activate(RATE, 1, run.frames)) {
        fig.error = "activate refused";
        return fig;
    }

    const uint32_t n = run.frames;
    const std::size_t len = signal.size();
    // Rounds up, so a last partial block is played too: 1000 samples twice in blocks of 128 make
    // 16 blocks, the last filled out with silence.
    const std::size_t blocks = (len * std::size_t(run.plays) + n - 1) / n;
    const std::size_t preroll = std::size_t(std::ceil(RATE / n));  // one second of silence first
    std::vector<double> cost(blocks);
    std::atomic<bool> done{false};

    // The lambda holds references to this function's locals, so no return may come before the
    // join.
    std::thread audio([&] {
        zh::AudioScope scope;
        inst.startProcessing();
        zh::Buffers buf(1, 1, n);
        zh::InputEvents ev;
        const double blockNs = 1e9 * n / RATE;
        const int64_t t0 = monoNs();
        int64_t steady = 0;
        std::size_t nextChange = 0;
        for (std::size_t b = 0; b < preroll + blocks; ++b) {
            // Deadlines are counted from t0, not from the previous block, so lateness and rounding
            // do not build up: with 128 frames, block 3 is due at 8 ms.
            if (run.paced) sleepUntil(t0 + int64_t(double(b) * blockNs));
            ev.clear();
            const bool measured = b >= preroll;
            const std::size_t pos = measured ? (b - preroll) * n : 0;
            for (uint32_t i = 0; i < n; ++i) {
                const std::size_t k = pos + i;
                buf.in32(0)[i] = measured && k < len * std::size_t(run.plays) ? signal[k % len] : 0.0f;
            }
            // Frame 24000 with 128-frame blocks falls in measured block 187, which starts at
            // 23936, so its offset is 64.
            while (measured && nextChange < changes.size() && changes[nextChange].frame < pos + n) {
                const Timed& c = changes[nextChange++];
                ev.addParam(c.r.id, c.r.value, uint32_t(c.frame > pos ? c.frame - pos : 0));
            }
            const double c0 = threadCpu();
            inst.process(buf.process(n, ev.list(), nullptr, steady));
            const double used = threadCpu() - c0;
            steady += n;
            if (measured) cost[b - preroll] = used;
        }
        inst.stopProcessing();
        done = true;
    });
    while (!done) {
        host.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.join();
    // Serves any request made after the loop's last tick.
    host.tick();

    const double dur = n / RATE;
    std::vector<double> pct(blocks);
    double sum = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        pct[b] = 100.0 * cost[b] / dur;
        sum += pct[b];
        fig.max = std::max(fig.max, pct[b]);
        fig.over50 += pct[b] > 50.0;
        fig.over100 += pct[b] > 100.0;
        // Time from the signal's start, preroll left out. The window is half-open, so the default
        // 0 to 0 counts no block.
        const double t = double(b) * dur;
        if (t >= run.windowFrom && t < run.windowTo) {
            fig.windowOver50 += pct[b] > 50.0;
            fig.windowMax = std::max(fig.windowMax, pct[b]);
        }
    }
    fig.blocks = blocks;
    fig.mean = blocks ? sum / double(blocks) : 0;
    fig.p99 = percentile(pct, 0.99);
    fig.p999 = percentile(pct, 0.999);
    fig.maxMs = fig.max * dur * 10.0;
    fig.ok = true;
    return fig;
}

// Takes each minimum on its own, so the figures may come from different runs; ok, error and blocks
// are a's. Both runs should have succeeded, as a failed one's zeros would win.
Figures lowest(const Figures& a, const Figures& b) {
    Figures f = a;
    f.mean = std::min(a.mean, b.mean);
    f.p99 = std::min(a.p99, b.p99);
    f.p999 = std::min(a.p999, b.p999);
    f.max = std::min(a.max, b.max);
    f.maxMs = std::min(a.maxMs, b.maxMs);
    f.over50 = std::min(a.over50, b.over50);
    f.over100 = std::min(a.over100, b.over100);
    f.windowOver50 = std::min(a.windowOver50, b.windowOver50);
    f.windowMax = std::min(a.windowMax, b.windowMax);
    return f;
}

}  // namespace lb
