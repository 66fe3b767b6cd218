// zel-probe render as a command: a stereo file through one engine gives a mono float WAV
// of the same rate and length; bad input gives one line on stderr, exit status 2 and no
// output file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ZEL_BUILD_DIR has to be a string supplied by the build. Both tests skip when no file exists at
// this path, so a build without the tool does not fail here.
const std::string PROBE = std::string(ZEL_BUILD_DIR) + "/zel-probe";

struct Outcome {
    int status;
    std::string err;
};

// Runs zel-probe with the arguments (shell-quoted by the caller), capturing stderr.
Outcome probe(const std::string& args, const std::string& dir) {
    const std::string errFile = dir + "/stderr.txt";
    // The arguments go in unquoted so that the shell splits them; a path among them needs its own
    // single quotes. Standard output is discarded, so the tests judge only stderr, the exit status
    // and the files.
    const std::string cmd = "'" + PROBE + "' " + args + " 2>'" + errFile + "' >/dev/null";
    const int raw = std::system(cmd.c_str());
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    // A run that did not exit normally, for example one killed by a signal, gives -1, which
    // matches neither the 0 nor the 2 the tests expect.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
}

std::string scratch() {
    // mkdtemp writes the unique name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zel-engine-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A stereo 16-bit WAV: a 440 Hz tone on the left, silence on the right.
void writeInput(const std::string& path, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // Samples are interleaved: frame i has its left sample at 2i and its right one at 2i + 1,
    // which keeps the zero set here.
    std::vector<float> x(std::size_t(2 * frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        x[std::size_t(2 * i)] = float(0.5 * std::sin(2 * 3.141592653589793 * 440 * i / rate));
    // The count is in frames, not floats: 3000 frames take 6000 values from x.
    sf_writef_float(f, x.data(), frames);
    sf_close(f);
}

TEST(ProbeRender, RendersLeftChannelAsMonoFloat) {
    if (!exists(PROBE)) GTEST_SKIP() << "zel-probe not built";
    const std::string dir = scratch(), in = dir + "/in.wav", out = dir + "/out.wav";
    writeInput(in, 12000, 3000);
    // Treble at 10 must be accepted, while the other test has bass=11 refused, so the two together
    // pin the top of the knob scale.
    const Outcome r =
        probe("render '" + in + "' '" + out + "' --os 1 --level 200 --speaker --set bass=7 --set treble=10", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // libsndfile wants the format field zero before it opens such a file for reading, then fills
    // in the rest.
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 12000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 3000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> y(std::size_t(info.frames));
    sf_readf_float(f, y.data(), info.frames);
    sf_close(f);
    double peak = 0;
    for (float v : y) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, double(std::fabs(v)));
    }
    EXPECT_GT(peak, 0.01) << "the tone on the left channel is heard";
    std::filesystem::remove_all(dir);
}

TEST(ProbeRender, BadInputFailsCleanly) {
    if (!exists(PROBE)) GTEST_SKIP() << "zel-probe not built";
    const std::string dir = scratch(), in = dir + "/in.wav", out = dir + "/out.wav";
    writeInput(in, 12000, 100);
    const std::string io = "'" + in + "' '" + out + "'";
    for (const std::string& args :
         {"render '" + in + "'", "render " + io + " --os 0", "render " + io + " --os two",
          "render " + io + " --level -5", "render " + io + " --tap post", "render " + io + " --set volume=1",
          "render " + io + " --set bass=11", "render " + io + " --rate 48000",
          "render '" + dir + "/missing.wav' '" + out + "'", "render " + io + " --os"}) {
        const Outcome r = probe(args, dir);
        EXPECT_EQ(r.status, 2) << args;
        // Exactly one newline means one finished line: a usage text after the message would fail,
        // and so would a message without its line end.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.err.rfind("zel-probe: ", 0), 0u) << r.err;
        // The cases share one output path with no clean-up between them, so a file left by one
        // also fails those after it.
        EXPECT_FALSE(exists(out)) << args;
    }
    // An output folder that does not exist: nothing is written anywhere.
    const Outcome r = probe("render '" + in + "' '" + dir + "/no/out.wav' --os 1", dir);
    EXPECT_EQ(r.status, 2);
    // The missing folder itself must not have been created either.
    EXPECT_FALSE(exists(dir + "/no"));
    std::filesystem::remove_all(dir);
}

}  // namespace
