// Scratch folders, child processes, the private JACK server and the player/recorder clients.
#include "rig.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace lt {
namespace {
// libjack's complaints while the server comes up would clutter the test log.
void quiet(const char*) {}
}  // namespace

Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "zel-live-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, hence the writable buffer. Without a folder, dir
    // would stay empty and later paths would land in the root folder, so the run ends here.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
}

Scratch::~Scratch() {
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string zelLive() { return std::string(ZEL_BUILD_DIR) + "/zel-live"; }
std::string zelRender() { return std::string(ZEL_BUILD_DIR) + "/zel-render"; }

// True means only that the fork worked. A program that cannot be executed shows up later, as exit
// status 127 from wait().
bool Child::start(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
                  const std::vector<std::string>& env) {
    status = -2;
    std::fflush(stdout);  // the child must not write our buffered output again
    std::fflush(stderr);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setpgid(0, 0);  // signals for the test do not reach it by accident
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
        for (const std::string& e : env) {
            // Splits at the first '=', so a value may itself contain one: A=b=c sets A to b=c.
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // The pointers borrow argv's strings, which outlive the call. execv needs the closing null
        // and does no PATH search.
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // process.
        _exit(127);
    }
    return true;
}

void Child::signal(int sig) const {
    // The guard matters because kill() treats 0 and -1 as whole groups of processes, not as one
    // child.
    if (pid > 0) ::kill(pid, sig);
}

int Child::wait(double seconds) {
    // With no child left to wait for, this repeats the stored result: the last exit status, or -2
    // if none was ever collected.
    if (pid <= 0) return status;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            // Once reaped, the number may be given to another process, so it is dropped here;
            // signal() and the destructor then do nothing.
            pid = -1;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return status;
        }
        // Tested after waitpid, so wait(0) still polls once without sleeping. running() relies on
        // that.
        if (std::chrono::steady_clock::now() >= until) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Asking may also reap the child; its exit status stays in status for a later wait().
bool Child::running() { return pid > 0 && wait(0) == -2; }

Child::~Child() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait is short, and it leaves no zombie
        // behind.
        waitpid(pid, nullptr, 0);
    }
}

namespace {
// True when a server of that name answers.
bool answers(const std::string& name) {
    // The setting outlasts the probe. When Server::start succeeds, the last name probed is its
    // own, so later clients and children connect there.
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    jack_status_t st{};
    jack_client_t* c = jack_client_open("zeltest-probe", JackNoStartServer, &st);
    if (c) jack_client_close(c);
    return c != nullptr;
}
}  // namespace

// JACK's registry holds eight servers and frees the entry of a dead server (one that was
// killed) only when a server of the same name starts: so the names come from a small pool,
// and a name whose server is alive (another test binary's) is passed over.
bool Server::start(const std::string& logPath, unsigned rate, unsigned period) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    for (int k = 0; k < 4; ++k) {
        name = "zeltest" + std::to_string(k);
        if (answers(name)) continue;
        // The first -r turns realtime scheduling off; the one after "-d dummy" belongs to the
        // driver and sets the sample rate.
        if (!proc.start({"/usr/bin/jackd", "-n", name, "-r", "-S", "-t", "5000", "-d", "dummy", "-r",
                         std::to_string(rate), "-p", std::to_string(period)},
                        logPath, logPath))
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool up = false;
        // Ends early if jackd exits, for instance because the name was taken, instead of using up
        // the 30 seconds.
        while (!up && proc.running() && std::chrono::steady_clock::now() < until) {
            up = answers(name);
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A server that answers while ours ended was someone else's that came up meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (up && proc.running()) return true;
        // Either the server is already gone, and this does nothing, or it must end before the next
        // name is tried.
        stop();
    }
    return false;
}

void Server::kill(int sig) const { proc.signal(sig); }

void Server::stop() {
    if (proc.pid <= 0) return;
    proc.signal(SIGTERM);
    // -2 means it outlived the ten seconds given for an orderly shutdown.
    if (proc.wait(10) == -2) {
        proc.signal(SIGKILL);
        proc.wait(10);
    }
}

namespace {

int playProcess(jack_nframes_t n, void* arg) {
    Rig& r = *static_cast<Rig*>(arg);
    float* out = static_cast<float*>(jack_port_get_buffer(r.playOut, n));
    // JACK does not clear output buffers, so silence is written first; it covers the time before
    // go and whatever follows the phrase's end.
    std::memset(out, 0, sizeof(float) * n);
    if (!r.go.load() || !r.phrase) return 0;
    // The phrase begins at the first sample of this buffer, so the cycle's start time is its exact
    // start. A later play() keeps the first value.
    if (r.playFrame0.load() < 0) r.playFrame0.store(int64_t(jack_last_frame_time(r.playC)));
    for (jack_nframes_t i = 0; i < n && r.phrasePos < r.phraseLen; ++i) {
        out[i] = r.phrase[r.phrasePos++];
        // Wraps inside the buffer, so the loop has no gap: a 100-sample phrase in a 128-frame
        // cycle plays whole, then 28 samples again.
        if (r.loop && r.phrasePos == r.phraseLen) r.phrasePos = 0;
    }
    return 0;
}

int recProcess(jack_nframes_t n, void* arg) {
    Rig& r = *static_cast<Rig*>(arg);
    const float* in[2] = {static_cast<float*>(jack_port_get_buffer(r.recIn[0], n)),
                          static_cast<float*>(jack_port_get_buffer(r.recIn[1], n))};
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const uint32_t frame = jack_last_frame_time(r.recC);
    // The first cycle after watch() only resets the figures. Its distance from the cycle before is
    // not measured, and its frames are not counted.
    if (r.watchAsked.exchange(false)) {
        r.gap.store(false);
        r.maxWaitNs.store(0);
        r.framesSinceWatch.store(0);
        r.watching = true;
    } else if (r.watching) {
        r.framesSinceWatch.fetch_add(n);
        // With 128-frame cycles, one at frame 1000 expects 1128 next; 1256 would mean a skipped
        // cycle. Both sides are 32-bit unsigned, so they wrap together.
        if (frame != r.nextFrame) r.gap.store(true);
        if (ns - r.lastNs > r.maxWaitNs.load()) r.maxWaitNs.store(ns - r.lastNs);
    }
    r.lastNs = ns;
    r.nextFrame = frame + n;
    if (!r.armed.load()) return 0;
    if (r.recFrame0.load() < 0) r.recFrame0.store(int64_t(frame));
    const size_t at = r.recorded.load();
    // Clips to the room left: with 1000 frames of storage and 896 filled, a 128-frame cycle stores
    // 104, and later ones store none.
    const size_t k = std::min<size_t>(n, r.rec[0].size() - at);
    for (int c = 0; c < 2; ++c) std::memcpy(r.rec[c].data() + at, in[c], sizeof(float) * k);
    // Published after the copy, so a reader that takes this count first finds that many frames
    // complete in both channels.
    r.recorded.store(at + k);
    return 0;
}

int onXrun(void* arg) {
    static_cast<Rig*>(arg)->xruns.fetch_add(1);
    return 0;
}

}  // namespace

bool Rig::open(size_t recordFrames) {
    // Sized before activation, so the audio callback only copies and does not allocate.
    rec[0].assign(recordFrames, 0.0f);
    rec[1].assign(recordFrames, 0.0f);
    jack_status_t st{};
    playC = jack_client_open("zeltest-player", JackNoStartServer, &st);
    recC = jack_client_open("zeltest-recorder", JackNoStartServer, &st);
    if (!playC || !recC) return false;
    playOut = jack_port_register(playC, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    recIn[0] = jack_port_register(recC, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    recIn[1] = jack_port_register(recC, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!playOut || !recIn[0] || !recIn[1]) return false;
    // Callbacks have to be set before activation, and they use the ports, so the ports are
    // registered first. On an early return the opened clients stay for close().
    jack_set_process_callback(playC, playProcess, this);
    jack_set_process_callback(recC, recProcess, this);
    jack_set_xrun_callback(recC, onXrun, this);
    return jack_activate(playC) == 0 && jack_activate(recC) == 0;
}

void Rig::close() {
    for (jack_client_t** c : {&playC, &recC})
        if (*c) {
            // Closing stops the callbacks, which hold a pointer to this Rig; the handle is then
            // nulled so that the destructor can call close() again.
            jack_client_close(*c);
            *c = nullptr;
        }
}

bool Rig::arm(double timeoutSeconds) {
    // Recording stays armed even when the wait below times out.
    armed.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (recFrame0.load() < 0)
        if (std::chrono::steady_clock::now() >= until)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void Rig::play(const std::vector<float>& p) {
    phrase = p.data();
    phraseLen = p.size();
    phrasePos = 0;
    // Stored last: the callback reads go before the plain fields above, so it sees them only once
    // they are set.
    go.store(true);
}

}  // namespace lt
