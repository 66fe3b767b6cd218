// A private JACK server on the dummy driver, zel-live as a child process, and two JACK clients
// of our own: a player that feeds zel-live and a recorder that takes what it sends.
#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace lt {

// A fresh folder under /tmp, removed with its contents at the end.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& text);

// A child process with stdout and stderr in files.
struct Child {
    Child() = default;
    ~Child();  // kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // argv[0] is the program path. `env` entries NAME=VALUE are added to (or replace in) ours.
    bool start(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
               const std::vector<std::string>& env = {});
    void signal(int sig) const;
    // The exit status once the child has ended, -1 when it ended by a signal, -2 on timeout.
    int wait(double seconds);
    bool running();

    pid_t pid = -1;
    int status = -2;
};

// jackd -d dummy on a private server name with a short period, non-realtime (works as root
// without realtime rights), synchronous (a late client delays the cycle instead of losing it).
// The name goes into JACK_DEFAULT_SERVER of this process, so every client started from here,
// and every child, finds it.
struct Server {
    ~Server() { stop(); }
    // Starts the server and waits until a client can connect. False on failure.
    bool start(const std::string& logPath, unsigned rate = 48000, unsigned period = 128);
    void kill(int sig) const;
    void stop();

    std::string name;
    Child proc;
};

// The player and recorder, one JACK client each (no feedback loop in the graph: the player
// feeds zel-live, zel-live feeds the recorder, all in the same cycle).
struct Rig {
    ~Rig() { close(); }
    bool open(size_t recordFrames);
    void close();

    // [main] Starts recording at the next cycle and waits for it; then starts the phrase.
    bool arm(double timeoutSeconds);
    void play(const std::vector<float>& phrase);  // phrase must outlive playback

    jack_client_t *playC = nullptr, *recC = nullptr;
    jack_port_t *playOut = nullptr, *recIn[2] = {};

    // Player, audio thread.
    const float* phrase = nullptr;
    size_t phraseLen = 0, phrasePos = 0;
    bool loop = false;  // play the phrase over and over (set before play)
    std::atomic<bool> go{false};
    std::atomic<int64_t> playFrame0{-1};  // frame time of the phrase's first sample

    // Recorder, audio thread.
    std::vector<float> rec[2];
    std::atomic<bool> armed{false};
    std::atomic<int64_t> recFrame0{-1};  // frame time of the first recorded sample
    std::atomic<size_t> recorded{0};

    // Pause watch, armed or not: from the first recorder cycle after watch(), whether a cycle
    // was skipped and the longest wall-clock time between two recorder cycles; and the xruns
    // the server reported since watch().
    void watch() {
        xrunsAtWatch = xruns.load();
        watchAsked.store(true);
    }
    int xrunsSinceWatch() const { return xruns.load() - xrunsAtWatch; }
    std::atomic<int> xruns{0};  // the server's xrun reports, counted on JACK's thread
    int xrunsAtWatch = 0;
    std::atomic<bool> watchAsked{false};
    bool watching = false;  // recorder's own
    uint32_t nextFrame = 0;
    std::atomic<bool> gap{false};               // a cycle was skipped
    std::atomic<int64_t> maxWaitNs{0};          // longest wall-clock time between two recorder cycles
    std::atomic<uint64_t> framesSinceWatch{0};  // frames the recorder (and so zel-live) processed
    int64_t lastNs = 0;
};

// Polls ready() every 20 ms until it holds (true) or `seconds` have passed (false).
template <class F>
bool waitFor(double seconds, F ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits until zel-live, started with --verbose into outPath, has said that its JACK client
// `name` (any name when empty) is up, or has ended. False on timeout; the caller checks
// that it still runs.
inline bool waitForClient(Child& zl, const std::string& outPath, const std::string& name, double seconds = 120) {
    const std::string line = name.empty() ? "zel-live: client '" : "zel-live: client '" + name + "'";
    return waitFor(seconds, [&] { return slurp(outPath).find(line) != std::string::npos || !zl.running(); });
}

std::string zelLive();  // path of the built program
std::string zelRender();

}  // namespace lt
