// zel-live against a real JACK server (jackd on the dummy driver, private server name): what a
// player hears equals zel-render's output, the state file survives runs, a dying server ends
// the program cleanly, and every user error is one line with status 2.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "garbage_states.h"
#include "rig.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned RATE = 48000;
constexpr unsigned PERIOD = 128;

// Waits until zel-live (run with --verbose) says its client is active, or it ended.
bool waitUntilRunning(lt::Child& zl, const std::string& outPath, double seconds = 120) {
    return lt::waitForClient(zl, outPath, "", seconds) && zl.running();
}

std::vector<float> readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(size_t(info.frames));
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = all[i * size_t(info.channels)];
    return mono;
}

// Interleaved frames of a WAV file with its channel count.
std::vector<float> readFrames(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    return all;
}

void writeMono(const std::string& path, const std::vector<float>& x) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = int(RATE);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, x.data(), sf_count_t(x.size()));
    sf_close(f);
}

// The text a fresh instance saves, with some values replaced.
std::string stateText(const std::map<int, std::string>& changed) {
    static const char* const DEF[19] = {"5", "5",   "5", "5", "5", "3", "3", "5", "1", "0",
                                        "0", "100", "1", "0", "0", "1", "0", "0", "0"};
    std::string s;
    for (int id = 0; id < 19; ++id)
        s += std::to_string(id) + "=" + (changed.count(id) ? changed.at(id) : DEF[id]) + "\n";
    return s + "999=0\n";
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------------------
// What the player hears equals zel-render's output.
//
// Both programs run the plug-in in blocks of JACK's buffer size. zel-live runs from its start on
// silence; after two seconds of silence the plug-in stops computing (idle) and its engine state
// stays as it is until the first note. zel-render is given three seconds of silence before the
// phrase, so it reaches the same state the same way, and the phrase starts on a block boundary
// in both.
// ---------------------------------------------------------------------------------------------

struct PlayCase {
    const char* name;
    std::vector<std::string> params;
    unsigned bufferSize;  // JACK's buffer size while the phrase plays
};

const PlayCase PLAY_CASES[] = {
    {"defaults (2x, automatic input reference)", {}, PERIOD},
    {"1x with its delay line, fixed reference, hotter input, quieter output",
     {"--param", "Oversampling (distortion)=1x", "--param", "14=1", "--param", "instrument=300", "--param",
      "output=-6"},
     PERIOD},
    // The server's buffer size changes after zel-live started: the plug-in is deactivated and
    // activated again for blocks of 512, and starts afresh.
    {"after the buffer size changed from 128 to 512", {}, 512},
};

struct LiveTake {
    bool disturbed = false;     // since the wait for idle, a recorder cycle waited > 150 ms or a cycle was skipped
    int xruns = 0;              // the server's xrun reports since the wait for idle (for the log)
    std::vector<float> out[2];  // zel-live's output aligned with the phrase, phrase length
    uint32_t latency = 0;
};

void playThroughZelLive(lt::Scratch& dir, const PlayCase& pc, const std::vector<float>& phrase, LiveTake& take) {
    lt::Rig rig;
    ASSERT_TRUE(rig.open(size_t(30) * RATE));
    lt::Child zl;
    ASSERT_TRUE(zl.start(with({lt::zelLive(), "--no-gui", "--verbose", "--in", "zeltest-player:out", "--out",
                               "zeltest-recorder:in_L", "--out", "zeltest-recorder:in_R"},
                              pc.params),
                         dir / "live.out", dir / "live.err"));
    ASSERT_TRUE(lt::waitFor(120, [&] { return jack_port_connected(rig.recIn[1]) > 0 || !zl.running(); }))
        << lt::slurp(dir / "live.err");
    ASSERT_TRUE(zl.running()) << lt::slurp(dir / "live.err");
    EXPECT_EQ(jack_port_connected_to(rig.playOut, "Kestova ZEL-100:in"), 1);
    EXPECT_EQ(jack_port_connected_to(rig.recIn[0], "Kestova ZEL-100:out_L"), 1);
    EXPECT_EQ(jack_port_connected_to(rig.recIn[1], "Kestova ZEL-100:out_R"), 1);

    if (pc.bufferSize != PERIOD) {
        ASSERT_EQ(jack_set_buffer_size(rig.playC, pc.bufferSize), 0);
        const std::string now = "now " + std::to_string(RATE) + " Hz, " + std::to_string(pc.bufferSize) + " frames";
        ASSERT_TRUE(lt::waitFor(120, [&] { return lt::slurp(dir / "live.out").find(now) != std::string::npos; }))
            << lt::slurp(dir / "live.out") << lt::slurp(dir / "live.err");
    }
    // Four seconds of silence processed (counted in the recorder's frames, not in JACK's clock,
    // which a late graph may skip): long enough for the silent amp to go idle. zel-live's steady
    // time runs on through any pause, so a pause does not reset the plug-in; a run with a long
    // pause is still played again, as the graph may have lost a block in it.
    rig.watch();
    ASSERT_TRUE(lt::waitFor(300, [&] { return rig.framesSinceWatch.load() >= 4 * RATE; }));

    // The latency zel-live reports on its outputs (the player's port adds none).
    jack_port_t* outL = jack_port_by_name(rig.playC, "Kestova ZEL-100:out_L");
    ASSERT_NE(outL, nullptr);
    jack_latency_range_t r{};
    jack_port_get_latency_range(outL, JackCaptureLatency, &r);
    EXPECT_EQ(r.min, r.max);
    take.latency = r.max;

    ASSERT_TRUE(rig.arm(60));
    rig.play(phrase);
    ASSERT_TRUE(lt::waitFor(300, [&] { return rig.playFrame0.load() >= 0; }));
    const size_t off = size_t(rig.playFrame0.load() - rig.recFrame0.load()) + take.latency;
    ASSERT_TRUE(lt::waitFor(300, [&] { return rig.recorded.load() >= off + phrase.size(); }));

    // Judged now: stopping zel-live and restoring the buffer size pause the graph on purpose.
    take.xruns = rig.xrunsSinceWatch();
    take.disturbed = rig.gap.load() || rig.maxWaitNs.load() > 150'000'000;
    rig.armed.store(false);
    zl.signal(SIGTERM);
    EXPECT_EQ(zl.wait(60), 0) << lt::slurp(dir / "live.err");
    if (pc.bufferSize != PERIOD) {
        EXPECT_EQ(jack_set_buffer_size(rig.playC, PERIOD), 0);
    }
    EXPECT_NE(lt::slurp(dir / "live.out").find("terminated"), std::string::npos);
    // One frame more than the phrase, for the misalignment check.
    for (int c = 0; c < 2; ++c)
        take.out[c].assign(rig.rec[c].begin() + long(off), rig.rec[c].begin() + long(off + phrase.size() + 1));
}

// zel-render's output for the case, interleaved stereo, `frames` frames.
void renderReference(lt::Scratch& dir, const PlayCase& pc, size_t frames, std::vector<float>& ref) {
    lt::Child render;
    ASSERT_TRUE(render.start(with(with({lt::zelRender(), "--block", std::to_string(pc.bufferSize)}, pc.params),
                                  {ZEL_MODULE_PATH, dir / "render-in.wav", dir / "render-out.wav"}),
                             dir / "render.out", dir / "render.err"));
    ASSERT_EQ(render.wait(600), 0) << lt::slurp(dir / "render.err");
    int channels = 0;
    ref = readFrames(dir / "render-out.wav", channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(ref.size(), frames * 2);
}

// The take against the reference's phrase part (after `preroll` frames).
struct Match {
    double maxDiff = 0, shiftedDiff = 0, peak = 0, sumSq = 0;  // shiftedDiff: the take one frame late
    size_t worstFrame = 0, firstOff = SIZE_MAX;  // where the largest difference is; the first frame over tolerance
    double tolerance() const { return 1e-6 * std::max(peak, 1.0); }
};

Match compare(const std::vector<float>& ref, size_t preroll, const LiveTake& take) {
    Match m;
    const size_t n = take.out[0].size() - 1;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i) {
            const double want = ref[(preroll + i) * 2 + size_t(c)];
            const double d = std::fabs(double(take.out[c][i]) - want);
            if (d > m.maxDiff) m.maxDiff = d, m.worstFrame = i;
            m.shiftedDiff = std::max(m.shiftedDiff, std::fabs(double(take.out[c][i + 1]) - want));
            m.peak = std::max(m.peak, std::fabs(want));
            m.sumSq += want * want;
        }
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < std::min(n, m.firstOff); ++i)
            if (std::fabs(double(take.out[c][i]) - ref[(preroll + i) * 2 + size_t(c)]) > m.tolerance()) m.firstOff = i;
    return m;
}

TEST(LivePlay, RecordingEqualsZelRenderAfterTheReportedLatency) {
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");

    // The guitar phrase: the first 2.5 s of our plucked riff, then 0.5 s of its ring-out room.
    lt::Child riff;
    ASSERT_TRUE(riff.start(
        {std::string(ZEL_BUILD_DIR) + "/zel-riff", "pluck", dir / "riff.wav", "--rate", std::to_string(RATE)},
        dir / "riff.out", dir / "riff.err"));
    ASSERT_EQ(riff.wait(120), 0);
    std::vector<float> phrase = readMono(dir / "riff.wav");
    ASSERT_GE(phrase.size(), size_t(RATE) * 5 / 2);
    phrase.resize(size_t(RATE) * 5 / 2);
    phrase.resize(size_t(RATE) * 3, 0.0f);

    const size_t preroll = 288 * 512;  // 3.07 s, whole blocks of 128 and of 512 frames
    std::vector<float> renderIn(preroll, 0.0f);
    renderIn.insert(renderIn.end(), phrase.begin(), phrase.end());
    writeMono(dir / "render-in.wav", renderIn);

    for (const PlayCase& pc : PLAY_CASES) {
        SCOPED_TRACE(pc.name);
        std::vector<float> ref;
        renderReference(dir, pc, renderIn.size(), ref);
        if (HasFatalFailure()) return;

        // A run that a scheduling hiccup of the loaded machine visibly disturbed is played again,
        // and so is a take that departs from zel-render's output (the log says where and how far):
        // the dummy server reports hundreds of xruns on a loaded machine and loses nothing in them,
        // but not every lost block shows as a pause. A fault of ours departs in every take.
        LiveTake take;
        Match m;
        for (int attempt = 0; attempt < 3; ++attempt) {
            take = LiveTake();
            playThroughZelLive(dir, pc, phrase, take);
            if (HasFatalFailure()) return;
            if (take.disturbed) {
                std::printf("[ %s ] run disturbed by a pause in processing, playing again\n", pc.name);
                continue;
            }
            // zel-render gives the plug-in a continuous steady time, so no pause of the loaded
            // machine resets its engines: its output is the same in every run.
            m = compare(ref, preroll, take);
            std::printf("[ %s ] peak %.4f, largest difference %.3g at %.4f s (one frame off: %.3g), %d xruns\n",
                        pc.name, m.peak, m.maxDiff, double(m.worstFrame) / RATE, m.shiftedDiff, take.xruns);
            if (m.maxDiff <= m.tolerance()) break;
            std::printf("[ %s ] the take departs from zel-render's output from %.4f s on, playing again\n", pc.name,
                        double(m.firstOff) / RATE);
        }
        ASSERT_FALSE(take.disturbed) << "every run was disturbed by a pause in processing";
        EXPECT_EQ(take.latency, 50u);
        const double rms = std::sqrt(m.sumSq / double(2 * phrase.size()));
        EXPECT_GT(rms, 1e-3) << "the amp played nothing";
        EXPECT_LE(m.maxDiff, m.tolerance());
        // The comparison sees a misalignment of a single frame.
        EXPECT_GT(m.shiftedDiff, 1e-3);
    }
}

// ---------------------------------------------------------------------------------------------
// The state file: created by a clean run, loaded by the next, saved again on SIGUSR1 and exit.
// ---------------------------------------------------------------------------------------------

TEST(LiveState, RoundTripThroughTwoRunsAndSigusr1) {
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    const std::string state = dir / "amp.zel";

    {
        lt::Child zl;
        ASSERT_TRUE(zl.start({lt::zelLive(), "--no-gui", "--verbose", "--no-connect", "--name", "ZelState", "--param",
                              "Bass=7", "--param", "14=1", "--state", state},
                             dir / "1.out", dir / "1.err"));
        ASSERT_TRUE(waitUntilRunning(zl, dir / "1.out")) << lt::slurp(dir / "1.err");
        EXPECT_FALSE(fs::exists(state)) << "written before the run ended";
        zl.signal(SIGTERM);
        ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "1.err");
        EXPECT_EQ(lt::slurp(state), stateText({{2, "7"}, {14, "1"}}));
    }
    {
        lt::Child zl;
        ASSERT_TRUE(zl.start({lt::zelLive(), "--no-gui", "--verbose", "--no-connect", "--name", "ZelState", "--param",
                              "Treble=2", "--state", state},
                             dir / "2.out", dir / "2.err"));
        ASSERT_TRUE(waitUntilRunning(zl, dir / "2.out")) << lt::slurp(dir / "2.err");
        EXPECT_NE(lt::slurp(dir / "2.out").find("client 'ZelState'"), std::string::npos);
        EXPECT_EQ(lt::slurp(state), stateText({{2, "7"}, {14, "1"}})) << "rewritten at start";
        // SIGUSR1 saves while the program keeps running: the loaded state plus --param.
        zl.signal(SIGUSR1);
        const std::string want = stateText({{2, "7"}, {4, "2"}, {14, "1"}});
        EXPECT_TRUE(lt::waitFor(30, [&] { return lt::slurp(state) == want; })) << lt::slurp(state);
        EXPECT_TRUE(zl.running());
        fs::remove(state);
        zl.signal(SIGINT);
        ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "2.err");
        EXPECT_EQ(lt::slurp(state), want);
        EXPECT_NE(lt::slurp(dir / "2.out").find("interrupted"), std::string::npos) << lt::slurp(dir / "2.out");
    }
    // Through a link: the file it leads to is loaded and replaced, the link stays.
    {
        fs::create_directories(dir / "states");
        fs::rename(state, dir / "states/amp.zel");
        fs::create_symlink("states/amp.zel", state);
        lt::Child zl;
        ASSERT_TRUE(zl.start({lt::zelLive(), "--no-gui", "--verbose", "--no-connect", "--name", "ZelState", "--param",
                              "Middle=1", "--state", state},
                             dir / "3.out", dir / "3.err"));
        ASSERT_TRUE(waitUntilRunning(zl, dir / "3.out")) << lt::slurp(dir / "3.err");
        zl.signal(SIGTERM);
        ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "3.err");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(state)));
        EXPECT_EQ(lt::slurp(dir / "states/amp.zel"), stateText({{2, "7"}, {3, "1"}, {4, "2"}, {14, "1"}}));
        for (const auto& e : fs::directory_iterator(dir / "states")) EXPECT_EQ(e.path().filename().string(), "amp.zel");
    }
    for (const auto& e : fs::directory_iterator(dir.dir))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// ---------------------------------------------------------------------------------------------
// A server that goes away mid-run ends zel-live cleanly with the state saved.
// ---------------------------------------------------------------------------------------------

TEST(LiveShutdown, ServerGoneMidRunEndsCleanlyWithStateSaved) {
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig == SIGKILL ? "jackd killed" : "jackd terminated");
        lt::Scratch dir;
        lt::Server server;
        ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
        const std::string state = dir / "amp.zel";
        lt::Child zl;
        ASSERT_TRUE(zl.start({lt::zelLive(), "--no-gui", "--verbose", "--param", "Middle=8", "--state", state},
                             dir / "z.out", dir / "z.err"));
        ASSERT_TRUE(waitUntilRunning(zl, dir / "z.out")) << lt::slurp(dir / "z.err") << lt::slurp(dir / "jackd.log");
        // Without --in/--out: the first capture port in, the first two playback ports out.
        EXPECT_TRUE(lt::waitFor(60, [&] {
            return lt::slurp(dir / "z.out").find("connected Kestova ZEL-100:out_R -> system:playback_2") !=
                   std::string::npos;
        }));
        const std::string setup = lt::slurp(dir / "z.out");
        EXPECT_NE(setup.find("connected system:capture_1 -> Kestova ZEL-100:in\n"), std::string::npos) << setup;
        EXPECT_NE(setup.find("connected Kestova ZEL-100:out_L -> system:playback_1\n"), std::string::npos) << setup;
        EXPECT_EQ(setup.find("capture_2"), std::string::npos) << setup;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.kill(sig);
        ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "z.err") << lt::slurp(dir / "jackd.log");
        const std::string said = lt::slurp(dir / "z.out") + lt::slurp(dir / "z.err");
        EXPECT_NE(said.find("JACK server went away"), std::string::npos) << said;
        EXPECT_EQ(lt::slurp(state), stateText({{3, "8"}}));
    }
}

// ---------------------------------------------------------------------------------------------
// --list-ports and --help answer and exit.
// ---------------------------------------------------------------------------------------------

TEST(LiveOptions, ListPortsAndHelp) {
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    lt::Child zl;
    ASSERT_TRUE(zl.start({lt::zelLive(), "--list-ports"}, dir / "l.out", dir / "l.err"));
    ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "l.err");
    EXPECT_EQ(lt::slurp(dir / "l.out"),
              "ports that send audio (for --in):\n"
              "  system:capture_1  (physical)\n"
              "  system:capture_2  (physical)\n"
              "ports that receive audio (for --out):\n"
              "  system:playback_1  (physical)\n"
              "  system:playback_2  (physical)\n");
    ASSERT_TRUE(zl.start({lt::zelLive(), "--help"}, dir / "h.out", dir / "h.err"));
    ASSERT_EQ(zl.wait(60), 0);
    const std::string help = lt::slurp(dir / "h.out");
    EXPECT_EQ(help.rfind("usage: zel-live", 0), 0u) << help;
    for (const char* opt : {"--in PORT", "--out PORT", "--no-connect", "--no-gui", "--param NAME=TEXT", "--state FILE",
                            "--name CLIENT", "--module PATH", "--list-ports", "--verbose", "--help"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

// ---------------------------------------------------------------------------------------------
// Errors: one line on stderr, status 2, the state file as it was.
// ---------------------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder, "%" for the state file
    const char* says;               // part of the line
    std::vector<std::string> env;
};

TEST(LiveErrors, OneLineStatusTwoStateUntouched) {
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    // A program with no module next to it and none in ~/.clap.
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "home");
    fs::copy_file(lt::zelLive(), dir / "bin/zel-live");
    // A state file that cannot be read (a folder), and one the plug-in rejects (over 64 KiB).
    fs::create_directories(dir / "folder.zel");
    std::string big;
    while (big.size() <= 70000) big += "2=7\n";
    lt::spit(dir / "big.zel", big);

    const ErrorCase CASES[] = {
        {"no JACK server", {"--state", "%"}, "no JACK server is running", {"JACK_DEFAULT_SERVER=zeltest-nosuch"}},
        {"module missing", {"--module", "@/none.clap", "--state", "%"}, "none.clap", {}},
        {"no module next to the program or in ~/.clap", {"--state", "%"}, "no plug-in module", {"HOME=@/home"}},
        {"unknown parameter", {"--param", "Wobble=3", "--state", "%"}, "unknown parameter 'Wobble'", {}},
        {"a number that could name two choices",
         {"--param", "Cathode=1", "--state", "%"},
         "cannot tell whether '1' means '1 uF (original)' or position 1, '3.9 uF (bass)'",
         {}},
        {"unreadable state file", {"--state", "@/folder.zel"}, "state file @/folder.zel", {}},
        {"state file the plug-in rejects", {"--state", "@/big.zel"}, "rejected the state", {}},
        {"unknown input port", {"--in", "nosuch:port", "--state", "%"}, "no JACK port 'nosuch:port'", {}},
        {"not an output port for --in", {"--in", "system:playback_1", "--state", "%"}, "--in 'system:playback_1'", {}},
        {"unknown option", {"--colour", "--state", "%"}, "unknown option '--colour'", {}},
    };
    const std::string state = dir / "amp.zel";
    const std::string stateBefore = "2=7\n8=0\n";
    for (const ErrorCase& ec : CASES) {
        SCOPED_TRACE(ec.name);
        lt::spit(state, stateBefore);
        struct stat before {};
        ASSERT_EQ(stat(state.c_str(), &before), 0);
        const std::string bigBefore = lt::slurp(dir / "big.zel");
        auto fill = [&](std::string s) {
            if (s == "%") return state;
            for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.dir);
            return s;
        };
        std::vector<std::string> argv{
            std::string(ec.name).find("next to") != std::string::npos ? dir / "bin/zel-live" : lt::zelLive(),
            "--no-gui"};
        for (const std::string& a : ec.args) argv.push_back(fill(a));
        std::vector<std::string> env;
        for (const std::string& e : ec.env) env.push_back(fill(e));
        lt::Child zl;
        ASSERT_TRUE(zl.start(argv, dir / "e.out", dir / "e.err", env));
        EXPECT_EQ(zl.wait(120), 2);
        const std::string err = lt::slurp(dir / "e.err");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("zel-live: ", 0), 0u) << err;
        EXPECT_NE(err.find(fill(ec.says)), std::string::npos) << err;
        struct stat after {};
        ASSERT_EQ(stat(state.c_str(), &after), 0);
        EXPECT_EQ(lt::slurp(state), stateBefore);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(lt::slurp(dir / "big.zel"), bigBefore);
        EXPECT_TRUE(fs::is_directory(dir / "folder.zel"));
    }
    for (const auto& e : fs::directory_iterator(dir.dir))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// A --state file that is not a saved state of ours (tests/garbage_states.h) is refused before the
// run with one line, and kept as it was: never replaced by the defaults on exit.
TEST(LiveErrors, GarbageStateIsRefusedAndKept) {
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    for (const garbage::Kind& k : garbage::KINDS) {
        SCOPED_TRACE(k.name);
        const std::string file = dir / k.name;
        garbage::make(k, file);
        const std::string before = garbage::contents(file);
        lt::Child zl;
        ASSERT_TRUE(zl.start({lt::zelLive(), "--no-gui", "--no-connect", "--name", "ZelGarbage", "--state", file},
                             dir / "g.out", dir / "g.err"));
        int status = zl.wait(30);
        if (status == -2) {  // still playing: it took the file; end it the way a user would
            zl.signal(SIGTERM);
            status = zl.wait(60);
            ADD_FAILURE() << "zel-live played with " << k.name << " as its state";
        }
        EXPECT_EQ(status, 2);
        const std::string err = lt::slurp(dir / "g.err");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("zel-live: ", 0), 0u) << err;
        EXPECT_NE(err.find(file), std::string::npos) << err;
        EXPECT_NE(err.find(k.says), std::string::npos) << err;
        EXPECT_TRUE(garbage::contents(file) == before) << "the file was changed";
    }
}

}  // namespace
