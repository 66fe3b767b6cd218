// zel-render as a command: error handling, parameter listing, rendering, latency alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

// Counts line ends, not lines: "a\nb" gives 1. A message expected to be one line must therefore
// end with a newline and contain no other.
int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Line ends are dropped. A last line without one is still returned, and empty input gives an empty
// vector.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The row of --list-params for a parameter id.
std::string paramRow(const std::string& listing, int id) {
    // The whole first number must equal the id, so 1 does not match the row of 11. A failed read
    // sets n to 0, so testing the stream as well keeps a heading from passing as the row of id 0.
    for (const auto& l : lines(listing)) {
        std::istringstream in(l);
        int n = -1;
        if (in >> n && n == id) return l;
    }
    return {};
}

// The current value column of a --list-params row, after the parameter's name.
double currentValue(const std::string& row, const std::string& name) {
    // Reading starts after the name because names can hold spaces, brackets and digits that would
    // upset the number columns. A missing name gives NaN, which equals nothing, so an EXPECT_EQ on
    // the result fails.
    const size_t at = row.find(name);
    if (at == std::string::npos) return NAN;
    std::istringstream in(row.substr(at + name.size()));
    double min = NAN, max = NAN, def = NAN, value = NAN;
    in >> min >> max >> def >> value;
    // A row that ends before its fourth number leaves this at NaN too.
    return value;
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in. It has
// to be used directly in the test body.
#define NEED_STUB(path) \
    if ((path).empty()) GTEST_SKIP() << "no C compiler to build the stub module"
#define NEED_MODULE() \
    if (!rt::haveModule()) GTEST_SKIP() << "plug-in module not built yet"

// ---- Bad input: exit status 2, one line on stderr, no output file ----------------------------

enum class Needs { NOTHING, STUB, MODULE };

// The marks are replaced just before each run, since the scratch folder and the stub's path are
// known only then. "$S:NAME" stands for a stub built with NAME defined.
struct BadCase {
    const char* what;
    Needs needs;
    std::vector<std::string> args;  // "$M" real module, "$S" stub, "$D" scratch folder prefix
};

// Apart from the fault named in the first field, a command line is meant to be valid, so that the
// failure has one cause. Some faults sit just past a limit: block 65537 is refused while 65536
// renders in the alignment test below, and parameter id 19 follows the last id, 18.
const BadCase BAD[] = {
    {"no arguments", Needs::NOTHING, {}},
    {"module only", Needs::NOTHING, {"$S"}},
    {"no output", Needs::NOTHING, {"$S", "$D/in.wav"}},
    {"extra argument", Needs::NOTHING, {"$S", "$D/in.wav", "$D/out.wav", "$D/more.wav"}},
    {"unknown option", Needs::NOTHING, {"--frobnicate", "$S", "$D/in.wav", "$D/out.wav"}},
    {"option value missing", Needs::NOTHING, {"$S", "$D/in.wav", "$D/out.wav", "--block"}},
    {"block 0", Needs::NOTHING, {"--block", "0", "$S", "$D/in.wav", "$D/out.wav"}},
    {"block 65537", Needs::NOTHING, {"--block=65537", "$S", "$D/in.wav", "$D/out.wav"}},
    {"block not a number", Needs::NOTHING, {"--block", "12x", "$S", "$D/in.wav", "$D/out.wav"}},
    {"param without =", Needs::NOTHING, {"--param", "Gain", "$S", "$D/in.wav", "$D/out.wav"}},
    {"missing module", Needs::NOTHING, {"$D/none.clap", "$D/in.wav", "$D/out.wav"}},
    {"module is not a library", Needs::NOTHING, {"$D/in.wav", "$D/in.wav", "$D/out.wav"}},
    {"library without clap_entry", Needs::STUB, {"$S:STUB_NO_ENTRY", "$D/in.wav", "$D/out.wav"}},
    {"CLAP version 0", Needs::STUB, {"$S:STUB_VERSION_0", "$D/in.wav", "$D/out.wav"}},
    {"no plug-in factory", Needs::STUB, {"$S:STUB_NO_FACTORY", "$D/in.wav", "$D/out.wav"}},
    {"no plug-in", Needs::STUB, {"$S:STUB_NO_PLUGINS", "$D/in.wav", "$D/out.wav"}},
    {"processing error", Needs::STUB, {"--block", "100", "$S:STUB_PROCESS_ERROR", "$D/in.wav", "$D/out.wav"}},
    {"missing input", Needs::STUB, {"$S", "$D/none.wav", "$D/out.wav"}},
    {"input not audio", Needs::STUB, {"$S", "$D/text.wav", "$D/out.wav"}},
    {"three-channel input", Needs::STUB, {"$S", "$D/three.wav", "$D/out.wav"}},
    {"output folder missing", Needs::STUB, {"$S", "$D/in.wav", "$D/no/such/out.wav"}},
    {"unknown parameter name", Needs::STUB, {"--param", "Volume=1", "$S", "$D/in.wav", "$D/out.wav"}},
    {"unknown parameter id", Needs::STUB, {"--param", "4=1", "$S", "$D/in.wav", "$D/out.wav"}},
    {"unconvertible text", Needs::STUB, {"--param", "gain=loud", "$S", "$D/in.wav", "$D/out.wav"}},
    {"state file missing", Needs::MODULE, {"--state-in", "$D/none.txt", "$M", "$D/in.wav", "$D/out.wav"}},
    {"ambiguous parameter", Needs::MODULE, {"--param", "oversampling=1", "$M", "$D/in.wav", "$D/out.wav"}},
    {"parameter id 19", Needs::MODULE, {"--param", "19=1", "$M", "$D/in.wav", "$D/out.wav"}},
    {"list with IN", Needs::MODULE, {"--list-params", "$M", "$D/in.wav"}},
};

// The three input files are written once and shared by the cases; the file count at the end of the
// loop relies on there being exactly three.
TEST(RenderCli, BadInputFailsWithOneLineAndNoOutput) {
    rt::Scratch d;
    rt::writeAudio(d / "in.wav", rt::ramp(1, 300, 44100));
    rt::writeAudio(d / "three.wav", rt::ramp(3, 300, 44100));
    std::ofstream(d / "text.wav") << "this is not audio\n";
    const std::string stub = rt::stubModule({});
    for (const BadCase& c : BAD) {
        SCOPED_TRACE(c.what);
        // Passes over single cases instead of skipping the test, so the argument errors are still
        // checked without a compiler or a built module. In those cases "$S" may then become an
        // empty string.
        if ((c.needs == Needs::STUB && stub.empty()) || (c.needs == Needs::MODULE && !rt::haveModule())) continue;
        std::vector<std::string> args;
        // Taken by value, because the table is const and the mark is overwritten in place.
        for (std::string a : c.args) {
            // The bare marks are compared whole, the others by prefix with three characters cut
            // off: "$S:STUB_NO_ENTRY" builds with STUB_NO_ENTRY, and "$D/none.wav" becomes
            // none.wav in the scratch folder. Anything else, such as "--block", passes unchanged.
            if (a == "$M")
                a = ZEL_MODULE_PATH;
            else if (a == "$S")
                a = stub;
            else if (a.rfind("$S:", 0) == 0)
                a = rt::stubModule({a.substr(3)});
            else if (a.rfind("$D/", 0) == 0)
                a = d / a.substr(3);
            args.push_back(a);
        }
        const rt::Run r = rt::zelRender(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("zel-render: ", 0), 0u) << r.err;
        // Just in.wav, three.wav and text.wav may remain. Counting files, rather than looking for
        // out.wav, also catches a temporary file, and doing it after each run ties the leftover to
        // the case that made it.
        const auto files = d.files();
        EXPECT_EQ(files.size(), 3u) << "left behind: " << testing::PrintToString(files);
    }
}

TEST(RenderCli, HelpGoesToStdoutWithStatusZero) {
    const rt::Run r = rt::zelRender({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--param NAME=TEXT"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
}

// ---- The real module ------------------------------------------------------------------------

TEST(RenderCli, ListsTheNineteenParameters) {
    NEED_MODULE();
    const rt::Run r = rt::zelRender({"--list-params", ZEL_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    int rows = 0;
    // Looks up each id from 0 to 18, so a repeated row cannot make up for a missing one. The check
    // for 19 below closes the upper end.
    for (int id = 0; id < 19; ++id) rows += !paramRow(r.out, id).empty();
    EXPECT_EQ(rows, 19) << r.out;
    EXPECT_TRUE(paramRow(r.out, 19).empty());
    EXPECT_NE(paramRow(r.out, 11).find("Instrument level (mV peak)"), std::string::npos);
    EXPECT_NE(paramRow(r.out, 11).find("100 mV (-20.8 dBu)"), std::string::npos);
    EXPECT_NE(paramRow(r.out, 8).find("Overdrive"), std::string::npos);
}

TEST(RenderCli, ParametersByPrefixNameAndIdReachThePlugin) {
    NEED_MODULE();
    // Covers the ways to name a parameter: the prefix "chan", the id 13, a full name with spaces
    // and brackets, and "BASS" in another case than the listing's "Bass". Id 13 is set twice,
    // first to -6 by id and then to -7.5 by name, to show that order decides.
    const rt::Run r = rt::zelRender({"--list-params", "--param", "chan=Normal", "--param", "13=-6", "--param",
                                     "Output level (dB)=-7.5", "--param", "BASS=7.5", ZEL_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    // The listing test above finds Overdrive in this row when no parameter is given, so Normal
    // shows that the option took effect.
    EXPECT_NE(paramRow(r.out, 8).find(" Normal"), std::string::npos) << r.out;
    EXPECT_NE(paramRow(r.out, 13).find("-7.5 dB"), std::string::npos) << r.out;  // the later one wins
    EXPECT_EQ(currentValue(paramRow(r.out, 2), "Bass"), 7.5) << r.out;
}

TEST(RenderCli, StateSavedAfterRenderingLoadsBeforeParameters) {
    NEED_MODULE();
    rt::Scratch d;
    rt::writeAudio(d / "in.wav", rt::ramp(1, 200, 44100));
    // Treble is saved as 1 so that the second run can tell the order apart: if the state were
    // loaded after the parameters, the listing would show 1 instead of 2. Bass is not named again,
    // so its 7.5 has to come from the file.
    rt::Run r = rt::zelRender({"--param", "Bass=7.5", "--param", "Treble=1", "--state-out", d / "s.txt",
                               ZEL_MODULE_PATH, d / "in.wav", d / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = rt::zelRender({"--list-params", "--state-in", d / "s.txt", "--param", "Treble=2", ZEL_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(currentValue(paramRow(r.out, 2), "Bass"), 7.5) << r.out;    // from the state
    EXPECT_EQ(currentValue(paramRow(r.out, 4), "Treble"), 2.0) << r.out;  // the parameter wins
}

TEST(RenderCli, InfoShowsDescriptorAndExtensions) {
    NEED_MODULE();
    const rt::Run r = rt::zelRender({"--info", ZEL_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Kestova ZEL-100 Guitar Amp"), std::string::npos);
    // Both words must stand on the same line; a "yes" beside some other extension does not count.
    bool params = false;
    for (const auto& l : lines(r.out))
        params |= l.find("clap.params") != std::string::npos && l.find("yes") != std::string::npos;
    EXPECT_TRUE(params) << r.out;
}

TEST(RenderCli, RenderKeepsLengthAndRateWithThePluginsChannels) {
    NEED_MODULE();
    rt::Scratch d;
    struct Case {
        int channels, rate, format;
        size_t frames;
        const char* block;
    };
    // The lengths leave a short last block: 1000 frames in blocks of 64 end with 40, and 777 in
    // blocks of 100 end with 77. Block size 1 is the lower limit, as 0 is refused.
    const Case cases[] = {
        {1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, "64"},
        {2, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 777, "100"},
        {2, 96000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 300, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The name has no extension, so the container must be recognised from the file's contents.
        rt::writeAudio(d / "in", rt::ramp(c.channels, c.frames, c.rate), c.format);
        const rt::Run r = rt::zelRender({"--block", c.block, ZEL_MODULE_PATH, d / "in", d / "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        rt::Audio out;
        ASSERT_TRUE(rt::readAudio(d / "out.wav", out));
        EXPECT_EQ(out.channels, 2);  // the plug-in's output port is stereo
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.frames(), c.frames);
        // The output is float WAV whatever the input's container and sample format were.
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // ASSERT stops at the first bad sample, so a broken render does not print a failure for
        // each one.
        for (float s : out.samples) ASSERT_TRUE(std::isfinite(s));
    }
}

// ---- The stub module: exact signal path ----------------------------------------------------

// Output channel c must equal input channel (c mapped onto the stub's inputs) times gain, sample
// for sample, whatever the latency and block size.
TEST(RenderCli, OutputIsAlignedWithInputAcrossLatencyAndBlocks) {
    rt::Scratch d;
    struct Case {
        int fileCh, stubIn, stubOut, latency;
        size_t frames;
        const char* block;
    };
    // Latency runs from none, through 37 frames that span several blocks of 16, to 2000 frames,
    // twice the input's length. There the first wanted frame leaves the stub after the input has
    // ended, so rendering must go on to 3000 frames to fill the file. Block 65536 is far longer
    // than its 100 frames.
    const Case cases[] = {
        {1, 1, 2, 0, 1000, "256"},  {1, 1, 2, 37, 1000, "16"}, {2, 2, 2, 300, 1000, "256"},
        {2, 2, 1, 5, 500, "1"},     {1, 2, 2, 64, 640, "64"},  {1, 1, 1, 2000, 1000, "256"},  // latency > input
        {2, 1, 2, 3, 100, "65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.fileCh << " stub " << c.stubIn << "->" << c.stubOut
                                        << " latency " << c.latency << " block " << c.block);
        const std::string stub =
            rt::stubModule({"STUB_IN=" + std::to_string(c.stubIn), "STUB_OUT=" + std::to_string(c.stubOut),
                            "STUB_LATENCY=" + std::to_string(c.latency)});
        // The stub is built anew for each case, so the check stands inside the loop; a failed
        // build skips the rest of the test.
        NEED_STUB(stub);
        const rt::Audio in = rt::ramp(c.fileCh, c.frames, 44100);
        rt::writeAudio(d / "in.wav", in);
        const rt::Run r = rt::zelRender({"--block", c.block, stub, d / "in.wav", d / "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        rt::Audio out;
        ASSERT_TRUE(rt::readAudio(d / "out.wav", out));
        ASSERT_EQ(out.channels, c.stubOut);
        ASSERT_EQ(out.frames(), c.frames);
        for (size_t i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < c.stubOut; ++ch) {
                // Output channels wrap around the stub's inputs: with one input both outputs carry
                // channel 0, with two inputs each output carries its own.
                const int port = ch % c.stubIn;
                float want;
                // What the stub's input port should have received: the same channel when the
                // counts match, the mono channel on each port when the stub has more, and
                // otherwise the average of the two file channels, so 0.2 and 0.4 give 0.3. The
                // last branch reads channels 0 and 1 and so fits stereo files only.
                if (c.fileCh == c.stubIn)
                    want = in.at(i, port);
                else if (c.fileCh < c.stubIn)
                    want = in.at(i, 0);
                else
                    want = (in.at(i, 0) + in.at(i, 1)) / 2.0f;
                ASSERT_FLOAT_EQ(out.at(i, ch), want) << "frame " << i << " channel " << ch;
            }
    }
}

// Parameters are flushed before activation (the stub takes its gain at activation), and
// --offline reaches the render extension (the stub halves its gain offline).
TEST(RenderCli, ParametersAndOfflineModeApplyFromTheFirstBlock) {
    const std::string stub = rt::stubModule({});
    NEED_STUB(stub);
    rt::Scratch d;
    const rt::Audio in = rt::ramp(1, 100, 44100);
    rt::writeAudio(d / "in.wav", in);
    struct Case {
        std::vector<std::string> opts;
        float gain;
    };
    // The id is 3 although the stub's gain is also found by name, so ids are not taken for list
    // positions. In the last case two factors meet: 0.5 from the parameter times 0.5 for offline
    // gives 0.25.
    const Case cases[] = {
        {{}, 1.0f},
        {{"--param", "Gain=0.25"}, 0.25f},
        {{"--param", "3=0.5"}, 0.5f},
        {{"--param", "g=0.5", "--offline"}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.opts));
        std::vector<std::string> args = c.opts;
        // Options come first, then the module, input and output in the order the command expects.
        args.insert(args.end(), {stub, d / "in.wav", d / "out.wav"});
        const rt::Run r = rt::zelRender(args);
        ASSERT_EQ(r.status, 0) << r.err;
        rt::Audio out;
        ASSERT_TRUE(rt::readAudio(d / "out.wav", out));
        ASSERT_EQ(out.frames(), in.frames());
        EXPECT_FLOAT_EQ(out.at(0, 0), in.at(0, 0) * c.gain);
        // Frame 99 is the last of the 100. The input is mono, so output channel 1 is compared with
        // input channel 0.
        EXPECT_FLOAT_EQ(out.at(99, 1), in.at(99, 0) * c.gain);
    }
}

// --stats measures every output sample once: a constant 0.5 copied onto the stub's two output
// channels is -6.0 dBFS in both peak and RMS.
TEST(RenderCli, StatsReportPeakAndRmsOfTheOutput) {
    const std::string stub = rt::stubModule({});
    NEED_STUB(stub);
    rt::Scratch d;
    // A constant signal makes RMS equal peak. 4800 frames at 48000 Hz last a tenth of a second.
    rt::Audio in{1, 48000, 0, std::vector<float>(4800, 0.5f)};
    rt::writeAudio(d / "in.wav", in);
    const rt::Run r = rt::zelRender({"--stats", stub, d / "in.wav", d / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 20 * log10(0.5) is -6.02, printed as -6.0. Summing both channels but dividing by frames
    // alone would give an RMS of -3.0. The match is on the start of the line and ends before the
    // load figure, which changes from run to run.
    EXPECT_EQ(r.out.rfind("peak -6.0 dBFS, rms -6.0 dBFS, load ", 0), 0u) << r.out;
}

}  // namespace
