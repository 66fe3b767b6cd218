// Start, main-thread service and orderly end of a zel-live run.
#include "tools/live/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tools/live/plugin_side.h"
#include "tools/render/plugin_io.h"
#include "tools/render/state_file.h"

namespace zl {
namespace {

constexpr int SERVICE_MS = 10;  // the longest the main thread sleeps between looks
constexpr auto PAUSE_WAIT = std::chrono::milliseconds(2000);

void say(const Options& opt, const std::string& line) {
    if (opt.verbose) std::printf("zel-live: %s\n", line.c_str());
    std::fflush(stdout);
}

// [main-thread, bridge paused or not yet running] Activates the plug-in for the rate and
// buffer size JACK announced last and prepares the bridge for it.
void activatePlugin(Session& s) {
    const double rate = double(s.bridge.rate.load());
    const uint32_t frames = s.bridge.bufferSize.load();
    if (!s.inst.activate(rate, 1, frames))
        throw Error("the plug-in refused to activate at " + std::to_string(int(rate)) + " Hz, " +
                    std::to_string(frames) + " frames");
    s.rate = rate;
    s.maxFrames = frames;
    s.bridge.maxFrames = frames;
    const clap_plugin_latency_t* lat = s.inst.latency();
    s.bridge.latency.store(lat ? lat->get(s.inst.plugin) : 0);
    s.host.pump();
}

// [main-thread] A new sample rate or buffer size: deactivate and reactivate the plug-in.
void reconfigure(Session& s) {
    if (double(s.bridge.rate.load()) == s.rate && s.bridge.bufferSize.load() == s.maxFrames) return;
    if (!brPause(s.bridge, PAUSE_WAIT))
        throw Error("JACK stopped calling zel-live while it changed its sample rate or buffer size");
    s.inst.deactivate();
    s.host.pump();
    activatePlugin(s);
    say(s.opt, "now " + std::to_string(int(s.rate)) + " Hz, " + std::to_string(s.maxFrames) + " frames");
    jack_recompute_total_latencies(s.jack.client);
    brResume(s.bridge);
}

// [main-thread] Flush requests are served by process while the plug-in runs; while it is
// inactive the main thread flushes.
void flushIfInactive(Session& s) {
    const int now = s.host.flushRequests.load();
    if (now == s.lastFlush || s.inst.active) return;
    s.lastFlush = now;
    if (const clap_plugin_params_t* p = s.inst.params()) {
        zh::InputEvents in;
        zh::OutputEvents out;
        p->flush(s.inst.plugin, in.list(), out.list());
    }
}

}  // namespace

int takeSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw Error("cannot take over the signals");
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) throw Error("cannot take over the signals");
    return fd;
}

void start(Session& s) {
    const Options& opt = s.opt;
    if (!s.module.open(findModule(opt.module))) throw Error(s.module.error());
    if (!s.inst.create(s.module, s.host)) throw Error(s.inst.error());
    s.host.pump();

    // Everything the user got wrong is found before the state file or JACK is touched.
    // zel-live has no parameter listing of its own: an unknown name points to zel-render's.
    const std::vector<zr::ParamSet> sets =
        zr::resolveParams(s.inst, opt.params, "zel-render --list-params " + s.module.path + " lists them");
    zr::printWarnings("zel-live", sets, stderr);
    if (!opt.state.empty()) {
        checkStateTarget(opt.state);
        if (zr::loadStateFile(s.inst, opt.state, true)) say(opt, "state loaded from " + opt.state);
    }
    zr::applyParams(s.inst, sets);
    s.host.pump();
    configurePorts(s.inst, s.bridge.inChannels, s.bridge.outChannels);
    s.bridge.plugin = s.inst.plugin;

    s.jack.open(opt.name);
    s.jack.attach(s.bridge);
    s.jack.checkPorts(opt);
    activatePlugin(s);
    s.bridge.reconfigure.store(false);
    s.jack.activate();
    brResume(s.bridge);
    if (!opt.noGui) {
        if (const std::string note = ewOpen(s.editor, s.inst); !note.empty())
            std::printf("zel-live: %s\n", note.c_str());
        else
            say(opt, "editor window open, " + std::to_string(s.editor.edW) + " x " + std::to_string(s.editor.edH));
        std::fflush(stdout);
    }
    say(opt, "client '" + s.jack.name + "' at " + std::to_string(int(s.rate)) + " Hz, " + std::to_string(s.maxFrames) +
                 " frames, plug-in latency " + std::to_string(s.bridge.latency.load()) + " frames");
    for (const std::string& c : s.jack.connect(opt)) say(opt, "connected " + c);
}

std::string serve(Session& s) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string why;
    while (why.empty()) {
        const int wait = tmServe(s.timers, s.host, s.inst, SERVICE_MS);
        if (ewServe(s.editor)) why = "the editor window was closed";
        // Signals and the editor window's X connection (absent: a negative fd, which poll skips).
        pollfd p[2] = {{s.signalFd, POLLIN, 0}, {ewFd(s.editor), POLLIN, 0}};
        poll(p, 2, why.empty() ? wait : 0);
        signalfd_siginfo si{};
        while (read(s.signalFd, &si, sizeof si) == ssize_t(sizeof si)) {
            if (si.ssi_signo == SIGUSR1) {
                if (s.opt.state.empty()) continue;
                // A failed save on request does not stop the music: say so and play on.
                try {
                    zr::saveStateFile(s.inst, s.opt.state);
                    say(s.opt, "state saved to " + s.opt.state);
                } catch (const Error& e) {
                    std::fprintf(stderr, "zel-live: %s; still playing\n", e.what());
                }
            } else if (why.empty()) {
                why = si.ssi_signo == SIGINT ? "interrupted" : "terminated";
            }
        }
        if (s.bridge.serverGone.load() && why.empty())
            why = std::string("the JACK server went away") + (s.bridge.goneWhy[0] ? ": " : "") + s.bridge.goneWhy;
        s.host.pump();
        flushIfInactive(s);
        if (!s.bridge.serverGone.load() && s.bridge.reconfigure.exchange(false)) reconfigure(s);
        if (const uint64_t x = s.bridge.xruns.load(); x != s.xrunsShown) {
            if (s.opt.verbose) std::printf("zel-live: xrun (%llu so far)\n", (unsigned long long)x);
            std::fflush(stdout);
            s.xrunsShown = x;
        }
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (const uint64_t n = s.bridge.splitBlocks.load())
        say(s.opt, std::to_string(n) + " JACK block(s) longer than the plug-in's maximum were split");
    return why;
}

void finish(Session& s) {
    ewClose(s.editor);
    // With a live server the audio thread confirms the pause; a server that went away calls
    // nothing any more, so processing is stopped here once the client is closed.
    const bool alive = !s.bridge.serverGone.load();
    const bool paused = alive && brPause(s.bridge, PAUSE_WAIT);
    if (alive && paused) jack_deactivate(s.jack.client);
    s.jack.close();
    brStopHere(s.bridge);
    s.inst.deactivate();
    s.host.pump();
    if (!s.opt.state.empty()) {
        zr::saveStateFile(s.inst, s.opt.state);
        say(s.opt, "state saved to " + s.opt.state);
    }
}

}  // namespace zl
