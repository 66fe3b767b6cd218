// How zel-live hosts a plug-in, seen from inside one: a stub module compiled at test time
// reports which thread made each call, the timer ticks, the main-thread callbacks and the
// block sizes, across a change of JACK's buffer size.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <thread>

#include "rig.h"

namespace {

std::map<std::string, double> readReport(const std::string& path) {
    std::map<std::string, double> r;
    std::istringstream in(lt::slurp(path));
    for (std::string line; std::getline(in, line);)
        if (size_t eq = line.find('='); eq != std::string::npos) r[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
    return r;
}

TEST(LiveHosting, ThreadsTimersCallbacksAndReactivationForALargerBuffer) {
    lt::Scratch dir;
    const std::string so = dir / "stub.clap";
    const std::string cc = "cc -std=c11 -shared -fPIC -O1 -I'" + std::string(ZEL_SOURCE_DIR) + "' '" +
                           std::string(ZEL_SOURCE_DIR) + "/tests/live/host_stub.c' -o '" + so + "'";
    ASSERT_EQ(std::system(cc.c_str()), 0) << cc;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", 48000, 128)) << lt::slurp(dir / "jackd.log");

    lt::Child zl;
    ASSERT_TRUE(zl.start({lt::zelLive(), "--module", so, "--verbose", "--no-connect"}, dir / "z.out", dir / "z.err",
                         {"ZEL_LIVE_STUB_REPORT=" + (dir / "report")}));
    ASSERT_TRUE(lt::waitForClient(zl, dir / "z.out", "", 60));
    ASSERT_TRUE(zl.running()) << lt::slurp(dir / "z.err");
    const std::string said = lt::slurp(dir / "z.out");
    // Without --no-gui, a module without an editor is played without one, and says so once.
    EXPECT_NE(said.find("zel-live: the editor is not available"), std::string::npos) << said;
    EXPECT_NE(said.find("plug-in latency 7 frames"), std::string::npos) << said;

    // The latency JACK reports on our outputs is the plug-in's.
    jack_status_t st{};
    jack_client_t* c = jack_client_open("zeltest-hosting", JackNoStartServer, &st);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(jack_activate(c), 0);
    jack_port_t* outR = jack_port_by_name(c, "Kestova ZEL-100:out_R");
    ASSERT_NE(outR, nullptr);
    jack_latency_range_t r{};
    jack_port_get_latency_range(outR, JackCaptureLatency, &r);
    EXPECT_EQ(r.min, 7u);
    EXPECT_EQ(r.max, 7u);

    // A larger buffer: the plug-in is deactivated and activated again for it.
    ASSERT_EQ(jack_set_buffer_size(c, 1024), 0);
    EXPECT_TRUE(lt::waitFor(60, [&] {
        return lt::slurp(dir / "z.out").find("now 48000 Hz, 1024 frames") != std::string::npos;
    })) << lt::slurp(dir / "z.out");
    const jack_nframes_t t0 = jack_frame_time(c);
    ASSERT_TRUE(lt::waitFor(120, [&] { return jack_frame_time(c) - t0 >= 48000; }));  // a second of audio
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    jack_client_close(c);
    zl.signal(SIGTERM);
    ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "z.err");

    std::map<std::string, double> rep = readReport(dir / "report");
    ASSERT_FALSE(rep.empty()) << "the stub wrote no report";
    std::printf("%s", lt::slurp(dir / "report").c_str());
    EXPECT_EQ(rep["activations"], 2);
    EXPECT_EQ(rep["lastMax"], 1024);
    EXPECT_EQ(rep["maxSeen"], 1024);
    EXPECT_EQ(rep["overMax"], 0) << "a block longer than the activation maximum reached the plug-in";
    EXPECT_EQ(rep["badOrder"], 0) << "lifecycle calls out of order";
    EXPECT_EQ(rep["offMain"], 0) << "main-thread calls from another thread";
    EXPECT_EQ(rep["audioOnMain"], 0) << "audio-thread calls from the main thread";
    EXPECT_EQ(rep["startStopOff"], 0) << "start/stop processing off the audio thread";
    EXPECT_GE(rep["callbacks"], 1) << "request_callback not served";
    // The 33 ms timer ticks at its period: never faster, and not forgotten.
    const double most = rep["timerMs"] / 33.0 + 1;
    EXPECT_LE(rep["ticks"], most);
    EXPECT_GE(rep["ticks"], 5);
}

}  // namespace
