// zel-render's files: OUT and --state-out written through links, to devices and FIFOs; state
// files that are not ours refused and kept; a cut-off input file rendered with a warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "garbage_states.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

#define NEED_STUB(path) \
    if ((path).empty()) GTEST_SKIP() << "no C compiler to build the stub module"
#define NEED_MODULE() \
    if (!rt::haveModule()) GTEST_SKIP() << "plug-in module not built yet"

int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

std::string slurp(const std::string& path) { return garbage::contents(path); }

// The current value of Bass (id 2) in a --list-params listing, NaN when it has no such row.
double bassValue(const std::string& listing) {
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream in(row);
        int id = -1;
        std::string name;
        double min = 0, max = 0, def = 0, value = 0;
        if (in >> id >> name >> min >> max >> def >> value && id == 2 && name == "Bass") return value;
    }
    return NAN;
}

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool isLinkTo(const std::string& link, const std::string& to) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec).string() == to;
}

bool hasPartFile(const rt::Scratch& d) {
    const auto files = d.files();
    return std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.find(".part") != f.npos; });
}

// Reads what writers send into a FIFO of ours, on a thread of its own, until the last writer
// closes it, or (when none ever came) until finish(). Opened without blocking, so a program that
// never opens the FIFO cannot hang the test.
struct FifoReader {
    explicit FifoReader(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        thread = std::thread([this] {
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                const int r = ::poll(&p, 1, 50);
                if (r > 0 && (p.revents & POLLIN)) {
                    char buf[65536];
                    const ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n <= 0) break;
                    got.append(buf, size_t(n));
                } else if ((r > 0 && (p.revents & POLLHUP)) || (r == 0 && stop.load())) {
                    break;  // the writer closed it, or nothing came and the run is over
                }
            }
        });
    }
    ~FifoReader() { finish(); }
    std::string finish() {
        stop.store(true);
        if (thread.joinable()) thread.join();
        if (fd >= 0) ::close(fd);
        fd = -1;
        return got;
    }
    int fd;
    std::string got;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// ---- Where OUT and --state-out go ------------------------------------------------------------

// A link is followed and its file replaced (with its permissions); the link stays. The stub
// (gain 0.5, binary state of 12 bytes) writes both files.
TEST(RenderOutput, ThroughALinkTheFileIsReplacedAndTheLinkKept) {
    const std::string stub = rt::stubModule({"STUB_STATE"});
    NEED_STUB(stub);
    rt::Scratch d;
    const rt::Audio in = rt::ramp(1, 100, 44100);
    rt::writeAudio(d / "in.wav", in);
    struct Case {
        const char* what;
        const char* link;  // link contents: relative to the scratch folder unless absolute
        bool fileBefore;   // the file the link leads to exists before the run
    };
    const Case cases[] = {
        {"relative link to a file", "files/take.wav", true},
        {"absolute link to a file", "@/files/take.wav", true},
        {"link to a link to a file", "second-link", true},
        {"link to no file yet", "files/take.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(d / "files");
        fs::create_directories(d / "files");
        for (const char* name : {"out-link", "state-link", "second-link"}) fs::remove(d / name);
        std::string to = c.link[0] == '@' ? d.dir + std::string(c.link + 1) : c.link;
        fs::create_symlink("files/take.wav", d / "second-link");
        fs::create_symlink(to, d / "out-link");
        fs::create_symlink("files/take.state", d / "state-link");
        if (c.fileBefore) {
            spit(d / "files/take.wav", "old take");
            spit(d / "files/take.state", "old state");
            fs::permissions(d / "files/take.wav",
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        const rt::Run r =
            rt::zelRender({"--param", "Gain=0.5", "--state-out", d / "state-link", stub, d / "in.wav", d / "out-link"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isLinkTo(d / "out-link", to));
        EXPECT_TRUE(isLinkTo(d / "state-link", "files/take.state"));
        rt::Audio out;
        ASSERT_TRUE(rt::readAudio(d / "files/take.wav", out));
        ASSERT_EQ(out.frames(), in.frames());
        EXPECT_FLOAT_EQ(out.at(99, 0), in.at(99, 0) * 0.5f);
        EXPECT_EQ(fs::file_size(d / "files/take.state"), 12u);
        if (c.fileBefore) {
            EXPECT_EQ(fs::status(d / "files/take.wav").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        EXPECT_FALSE(hasPartFile(d));
        EXPECT_EQ(std::distance(fs::directory_iterator(d / "files"), fs::directory_iterator()), 2);  // no temporary
    }
}

// A FIFO receives the bytes (the WAV, the state) and stays a FIFO.
TEST(RenderOutput, AFifoReceivesTheFile) {
    const std::string stub = rt::stubModule({"STUB_STATE"});
    NEED_STUB(stub);
    rt::Scratch d;
    const rt::Audio in = rt::ramp(1, 20000, 48000);  // 160 kB out: more than a pipe holds
    rt::writeAudio(d / "in.wav", in);
    ASSERT_EQ(mkfifo((d / "out.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((d / "state.fifo").c_str(), 0600), 0);
    FifoReader audio(d / "out.fifo"), state(d / "state.fifo");
    const rt::Run r =
        rt::zelRender({"--param", "Gain=0.25", "--state-out", d / "state.fifo", stub, d / "in.wav", d / "out.fifo"});
    const std::string wav = audio.finish(), bytes = state.finish();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(d / "out.fifo"));
    EXPECT_TRUE(fs::is_fifo(d / "state.fifo"));
    EXPECT_EQ(bytes.size(), 12u);
    spit(d / "received.wav", wav);
    rt::Audio out;
    ASSERT_TRUE(rt::readAudio(d / "received.wav", out)) << wav.size() << " bytes";
    ASSERT_EQ(out.frames(), in.frames());
    EXPECT_FLOAT_EQ(out.at(19999, 1), in.at(19999, 0) * 0.25f);
    EXPECT_FALSE(hasPartFile(d));
}

// The always-full device as OUT or --state-out: a write error, one line, status 2, no other
// file written. /dev/full itself is never named: a link to it stands in its place, so even a
// tool that replaced its output path would replace only the link (the test runs as root in CI).
TEST(RenderOutput, AFullDeviceIsAWriteErrorAndStaysADevice) {
    struct stat full {};
    if (::stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no /dev/full";
    const std::string stub = rt::stubModule({"STUB_STATE"});
    NEED_STUB(stub);
    rt::Scratch d;
    rt::writeAudio(d / "in.wav", rt::ramp(1, 100, 44100));
    fs::create_symlink("/dev/full", d / "full");
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "$D/" the scratch folder
    };
    const Case cases[] = {
        {"OUT", {"$S", "$D/in.wav", "$D/full"}},
        {"--state-out", {"--state-out", "$D/full", "$S", "$D/in.wav", "$D/out.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "$S" ? stub : a.rfind("$D/", 0) == 0 ? d / a.substr(3) : a);
        const rt::Run r = rt::zelRender(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err, "zel-render: cannot write " + (d / "full") + ": No space left on device\n");
        EXPECT_TRUE(isLinkTo(d / "full", "/dev/full"));
        struct stat now {};
        ASSERT_EQ(::stat("/dev/full", &now), 0);
        EXPECT_TRUE(S_ISCHR(now.st_mode));
        EXPECT_EQ(now.st_rdev, full.st_rdev);
        EXPECT_FALSE(fs::exists(d / "out.wav"));
        EXPECT_FALSE(hasPartFile(d));
    }
}

// ---- State files -----------------------------------------------------------------------------

// Each kind of file that is not a state of ours is refused with one line naming it and what is
// wrong, before any output; given as --state-out too, it is not overwritten.
TEST(RenderStateFiles, GarbageIsRefusedAndKept) {
    NEED_MODULE();
    rt::Scratch d;
    rt::writeAudio(d / "in.wav", rt::ramp(1, 100, 44100));
    for (const garbage::Kind& k : garbage::KINDS) {
        SCOPED_TRACE(k.name);
        const std::string file = d / k.name;
        garbage::make(k, file);
        const std::string before = garbage::contents(file);
        const std::vector<std::string> runs[] = {
            {"--state-in", file, ZEL_MODULE_PATH, d / "in.wav", d / "out.wav"},
            {"--state-in", file, "--state-out", file, ZEL_MODULE_PATH, d / "in.wav", d / "out.wav"},
            {"--list-params", "--state-in", file, ZEL_MODULE_PATH},
        };
        for (const auto& args : runs) {
            const rt::Run r = rt::zelRender(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_TRUE(garbage::contents(file) == before) << "the file was changed";
            EXPECT_FALSE(fs::exists(d / "out.wav"));
        }
    }
    EXPECT_FALSE(hasPartFile(d));
}

// Not stricter than what is written: the tool's own state, partial and hand-made texts (the
// plug-in takes defaults for missing keys), Windows line ends and unknown keys load.
TEST(RenderStateFiles, OwnPartialAndHandMadeStatesLoad) {
    NEED_MODULE();
    rt::Scratch d;
    rt::writeAudio(d / "in.wav", rt::ramp(1, 100, 44100));
    rt::Run r =
        rt::zelRender({"--param", "Bass=7.5", "--state-out", d / "saved.state", "--list-params", ZEL_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Case {
        const char* what;
        std::string text;  // empty: the file zel-render saved
    };
    const Case cases[] = {
        {"saved by zel-render", ""},
        {"two keys", "2=7.5\n8=0\n"},
        {"no final line end", "2=7.5"},
        {"blank lines and spaces", "\n 2 = 7.5 \n\n"},
        {"Windows line ends", "2=7.5\r\n999=0.5\r\n"},
        {"an unknown key beside a parameter", "2=7.5\n250=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.text.empty()) spit(d / "saved.state", c.text);
        r = rt::zelRender({"--list-params", "--state-in", d / "saved.state", ZEL_MODULE_PATH});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bassValue(r.out), 7.5) << r.out;
    }
}

// Another plug-in's state is its own business: the stub's binary state goes back to it unchecked.
TEST(RenderStateFiles, AnotherPluginsBinaryStatePassesUnchecked) {
    const std::string stub = rt::stubModule({"STUB_STATE"});
    NEED_STUB(stub);
    rt::Scratch d;
    const rt::Audio in = rt::ramp(1, 100, 44100);
    rt::writeAudio(d / "in.wav", in);
    rt::Run r =
        rt::zelRender({"--param", "Gain=0.5", "--state-out", d / "stub.state", stub, d / "in.wav", d / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(slurp(d / "stub.state").find('\0'), std::string::npos);  // binary indeed
    r = rt::zelRender({"--state-in", d / "stub.state", stub, d / "in.wav", d / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    rt::Audio out;
    ASSERT_TRUE(rt::readAudio(d / "out.wav", out));
    EXPECT_FLOAT_EQ(out.at(50, 0), in.at(50, 0) * 0.5f);
}

// ---- Input -----------------------------------------------------------------------------------

// A WAV or AIFF cut off in its audio data: the frames present are rendered (status 0) and a
// warning on stderr says so; a whole file gives no warning.
TEST(RenderInput, ACutOffFileRendersWhatIsThereWithAWarning) {
    const std::string stub = rt::stubModule({});
    NEED_STUB(stub);
    rt::Scratch d;
    struct Case {
        const char* name;
        int format;
        uintmax_t cut;  // bytes cut from the end
        size_t frames;  // frames left
    };
    const Case cases[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4000, 9000},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4000, 8000},
        {"whole.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d / c.name;
        rt::writeAudio(path, rt::ramp(1, 10000, 44100), c.format);
        fs::resize_file(path, fs::file_size(path) - c.cut);
        const rt::Run r = rt::zelRender({stub, path, d / "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        rt::Audio out;
        ASSERT_TRUE(rt::readAudio(d / "out.wav", out));
        EXPECT_EQ(out.frames(), c.frames);
        if (c.cut == 0) {
            EXPECT_TRUE(r.err.empty()) << r.err;
            continue;
        }
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("zel-render: warning: " + path + " is cut short", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("rendering the " + std::to_string(c.frames) + " frames present"), std::string::npos)
            << r.err;
    }
}

}  // namespace
