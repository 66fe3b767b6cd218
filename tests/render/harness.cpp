// Scratch folders, WAV files, subprocess runs and stub modules for zel-render's tests.
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace rt {

// mkdtemp replaces the six X characters inside the string's own buffer, so the name is read back
// into dir only after the call. It creates the folder with a name not yet in use, which keeps
// tests running in parallel apart.
Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "zel-render-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
}

// The error_code form of remove_all keeps a failed removal from throwing out of a destructor.
Scratch::~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Direct children only, subfolders included by name, in whatever order the file system yields
// them. Sort before comparing with a fixed list.
std::vector<std::string> Scratch::files() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    return r;
}

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs argv[0] with the arguments, stdout and stderr to files, in the folder cwd (empty: this
// process's); returns the exit status.
int spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
          const std::string& cwd = {}) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Redirection comes before chdir, so relative output paths still refer to the parent's
        // folder. The child leaves through _exit because exit would flush stdio buffers copied
        // from the parent and run its exit handlers.
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // The pointers borrow from argv, which stays alive until execv replaces the process. execv
        // needs the closing null pointer and returns only on failure, which then shows up as
        // status 127.
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    // A child killed by a signal gives -1, so a crash cannot be mistaken for an exit status, which
    // is 0 to 255.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

Run zelRender(const std::vector<std::string>& args) {
    Scratch io;
    std::vector<std::string> argv{std::string(ZEL_BUILD_DIR) + "/zel-render"};
    argv.insert(argv.end(), args.begin(), args.end());
    Run r;
    // spawn waits for the child, so both files are complete when slurp reads them. io has to live
    // until then, as its destructor deletes them.
    r.status = spawn(argv, io / "out", io / "err");
    r.out = slurp(io / "out");
    r.err = slurp(io / "err");
    return r;
}

Run runTool(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd) {
    Scratch io;
    std::vector<std::string> argv{std::string(ZEL_BUILD_DIR) + "/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    Run r;
    // The child changes folder before execv, so with a cwd given the tool's path has to be
    // absolute.
    r.status = spawn(argv, io / "out", io / "err", cwd);
    r.out = slurp(io / "out");
    r.err = slurp(io / "err");
    return r;
}

void writeAudio(const std::string& path, const Audio& a, int format) {
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) std::abort();
    // The count is in frames, not samples: 128 stereo samples are written as 64 frames.
    sf_writef_float(f, a.samples.data(), sf_count_t(a.frames()));
    sf_close(f);
}

bool readAudio(const std::string& path, Audio& a) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    a.samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    // A file shorter than its header says gives false, but by then a already holds the header's
    // values and the partly filled samples.
    sf_count_t got = sf_readf_float(f, a.samples.data(), info.frames);
    sf_close(f);
    return got == info.frames;
}

Audio ramp(int channels, size_t frames, int rate) {
    Audio a{channels, rate, 0, {}};
    // Frame 0 of channel 0 is 1/2048, frame 996 is 997/2048, and frame 997 starts again at 1/2048.
    // No value is zero, so silence stands out. Each channel sits 0.25 above the previous one,
    // which shows swapped channels when the same frame is compared.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) a.samples.push_back(float((i % 997) + 1) / 2048.0f + 0.25f * float(c));
    return a;
}

std::string stubModule(const std::vector<std::string>& defines) {
    // The flags form the cache key: {"A=1", "B"} gives stub_A-1_B.so. The same flags in another
    // order make a second file.
    std::string name = "stub";
    std::string flags;
    for (const auto& d : defines) {
        name += "_" + d;
        flags += " -D" + d;
    }
    for (char& c : name)
        if (c == '=') c = '-';
    const fs::path dir = fs::path(ZEL_BUILD_DIR) / "render-stubs";
    const fs::path so = dir / (name + ".so");
    const fs::path src = fs::path(ZEL_SOURCE_DIR) / "tests/render/stub_plugin.c";
    std::error_code ec;
    // A cached module is reused while it is at least as new as the stub's source; no other file's
    // time is compared.
    if (fs::exists(so) && fs::last_write_time(so, ec) >= fs::last_write_time(src, ec)) return so.string();
    fs::create_directories(dir, ec);
    // Compiled under a private name and renamed: test processes may run in parallel.
    const std::string tmp = so.string() + ".tmp" + std::to_string(getpid());
    const std::string cmd = "cc -std=c11 -shared -fPIC -O1 -I'" + std::string(ZEL_SOURCE_DIR) + "'" + flags + " '" +
                            src.string() + "' -o '" + tmp + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        fs::remove(tmp, ec);
        return {};
    }
    // Source and target share a folder, so the rename replaces the module in one step and a
    // parallel test loads either a complete old file or a complete new one.
    fs::rename(tmp, so, ec);
    return ec ? std::string() : so.string();
}

bool haveModule() { return fs::exists(ZEL_MODULE_PATH); }

}  // namespace rt
