// What every command of tools/ does with --help and with an output name that starts with '-':
// usage on stdout and status 0, or one line and status 2; never a file written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "harness.h"

namespace {

// One command line, given without the program name.
struct ToolCase {
    const char* tool;
    std::vector<std::string> args;  // "$M" the real module; run in a scratch folder holding in.wav
};

// Replaces only an argument that is exactly "$M"; one that merely contains it is passed on
// unchanged.
std::vector<std::string> filled(const std::vector<std::string>& args) {
    std::vector<std::string> r;
    for (const std::string& a : args) r.push_back(a == "$M" ? std::string(ZEL_MODULE_PATH) : a);
    return r;
}

bool built(const char* tool) { return access((std::string(ZEL_BUILD_DIR) + "/" + tool).c_str(), X_OK) == 0; }

// Besides --help alone, the table puts it after other arguments, including otherwise complete
// command lines such as a render to out.wav. There the request for help has to win over the work.
const ToolCase HELP[] = {
    {"zel-render", {"--help"}},
    {"zel-render", {"$M", "in.wav", "out.wav", "--help"}},
    {"zel-live", {"--help"}},
    {"zel-shot", {"--help"}},
    {"zel-shot", {"$M", "out.png", "--help"}},
    {"zel-panel", {"--help"}},
    {"zel-panel", {"out.jpg", "--help"}},
    {"zel-probe", {"--help"}},
    {"zel-probe", {"op", "--help"}},
    {"zel-probe", {"render", "in.wav", "out.wav", "--help"}},
    {"zel-probe", {"spice", "out.cir", "--help"}},
    {"zel-probe", {"verify", "outdir", "--help"}},
    {"zel-riff", {"--help"}},
    {"zel-riff", {"midi", "--help"}},
    {"zel-riff", {"pluck", "out.wav", "--help"}},
};

TEST(ToolsCli, HelpShowsTheUsageAndWritesNothing) {
    for (const ToolCase& c : HELP) {
        SCOPED_TRACE(std::string(c.tool) + " " + testing::PrintToString(c.args));
        if (!built(c.tool)) continue;  // zel-live: only where JACK is installed
        // A fresh folder for each case, so a file left by one command cannot show up in the next
        // check.
        rt::Scratch d;
        rt::writeAudio(d / "in.wav", rt::ramp(1, 4800, 48000));
        const rt::Run r = rt::runTool(c.tool, filled(c.args), d.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // rfind with position 0 tests only the start of the text, so whatever follows the tool's
        // name is free to change.
        EXPECT_EQ(r.out.rfind("usage: " + std::string(c.tool), 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        // Compares the whole listing, so an extra file fails the test and so does a missing
        // in.wav.
        EXPECT_EQ(d.files(), std::vector<std::string>{"in.wav"});
    }
}

// Covers names given by position, after "--", and as option values. In the --state-out and
// zel-live --state rows the option takes the next word as its file name, so "--list-params" and
// "--no-gui" are the names to be refused, not options.
const ToolCase DASH[] = {
    {"zel-render", {"$M", "in.wav", "-"}},
    {"zel-render", {"$M", "--", "in.wav", "-out.wav"}},
    {"zel-render", {"--state-out", "--list-params", "$M", "in.wav", "out.wav"}},
    {"zel-live", {"--state", "--no-gui"}},
    {"zel-shot", {"$M", "-"}},
    {"zel-panel", {"-p.jpg"}},
    {"zel-panel", {"out.jpg", "--png", "-p.png"}},
    {"zel-probe", {"render", "in.wav", "-"}},
    {"zel-probe", {"spice", "-"}},
    {"zel-probe", {"verify", "-"}},
    {"zel-riff", {"midi", "-r.mid"}},
    {"zel-riff", {"pluck", "-"}},
    {"zel-riff", {"mono", "in.wav", "-m.wav"}},
};

TEST(ToolsCli, OutputNameStartingWithDashIsRefused) {
    for (const ToolCase& c : DASH) {
        SCOPED_TRACE(std::string(c.tool) + " " + testing::PrintToString(c.args));
        if (!built(c.tool)) continue;
        rt::Scratch d;
        rt::writeAudio(d / "in.wav", rt::ramp(1, 4800, 48000));
        const rt::Run r = rt::runTool(c.tool, filled(c.args), d.dir);
        EXPECT_EQ(r.status, 2);
        // Exactly one newline: a usage text printed after the error would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The quote is left open after the dash, so one prefix fits '-', '-out.wav' and
        // '--list-params' alike.
        EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": will not write a file named '-", 0), 0u) << r.err;
        EXPECT_EQ(d.files(), std::vector<std::string>{"in.wav"});
    }
}

}  // namespace
