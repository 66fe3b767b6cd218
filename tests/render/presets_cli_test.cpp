// zel-render --list-presets and --preset with the real module: the factory presets as the
// module's discovery reports them, user preset files below $HOME, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "tools/host/zelhost.h"

namespace {

#define NEED_MODULE() \
    if (!rt::haveModule()) GTEST_SKIP() << "plug-in module not built yet"

// $HOME pointed at a scratch folder for the child processes, restored afterwards.
struct Home {
    rt::Scratch d;
    std::string old;
    bool had = false;
    Home() {
        if (const char* h = std::getenv("HOME")) {
            had = true;
            old = h;
        }
        setenv("HOME", d.dir.c_str(), 1);
    }
    ~Home() {
        if (had)
            setenv("HOME", old.c_str(), 1);
        else
            unsetenv("HOME");
    }
    std::string presetDir() const {
        const std::string p = d.dir + "/.local/share/kestova-zel100/presets";
        std::filesystem::create_directories(p);
        return p;
    }
};

// The value column of parameter `id` in a --list-params listing.
double listedValue(const std::string& listing, int id) {
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);) {
        std::istringstream row(l);
        int n = -1;
        if (!(row >> n) || n != id) continue;
        // id, name (may hold blanks), min, max, default, value: read numbers after the name.
        std::vector<double> nums;
        std::string word;
        while (row >> word) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (end && *end == '\0' && !word.empty())
                nums.push_back(v);
            else if (nums.size() >= 4)
                break;
            else
                nums.clear();
        }
        return nums.size() >= 4 ? nums[3] : NAN;
    }
    return NAN;
}

// The factory presets as the module's own discovery lists them.
zh::Metadata discovered() {
    zh::Module m;
    EXPECT_TRUE(m.open(ZEL_MODULE_PATH));
    zh::PresetIndexer ix;
    EXPECT_TRUE(ix.create(zh::presetFactory(m)));
    EXPECT_TRUE(ix.init());
    return ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr);
}

TEST(RenderPresets, ListShowsEveryFactoryAndUserPreset) {
    NEED_MODULE();
    Home home;
    std::ofstream(home.presetDir() + "/My Tone.zelpreset") << "2=7.25\n";
    std::ofstream(home.presetDir() + "/readme.txt") << "2=1\n";
    const rt::Run r = rt::zelRender({"--list-presets", ZEL_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    const zh::Metadata md = discovered();
    ASSERT_FALSE(md.presets.empty());
    for (const zh::PresetMeta& p : md.presets) {
        EXPECT_NE(r.out.find(p.name + " "), std::string::npos) << p.name;
        EXPECT_NE(r.out.find(p.description), std::string::npos) << p.name;
    }
    EXPECT_NE(r.out.find("My Tone"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("readme"), std::string::npos) << r.out;
}

TEST(RenderPresets, PresetByNameKeyPrefixOrFileThenParameters) {
    NEED_MODULE();
    Home home;
    const std::string file = home.presetDir() + "/My Tone.zelpreset";
    std::ofstream(file) << "2=7.25\n";
    struct Case {
        std::vector<std::string> args;
        int id;
        double expect;
    };
    const Case cases[] = {
        {{"--preset", "Fat Lead (bass mod)"}, 18, 1},
        {{"--preset", "fat"}, 18, 1},                       // unique case-insensitive prefix
        {{"--preset", "jazz-clean"}, 8, 0},                 // load key
        {{"--preset", "Preamp into your cabinet"}, 17, 1},  // signal tap after the preamp
        {{"--preset", "Speaker Voiced"}, 16, 1},
        {{"--preset", "My Tone"}, 2, 7.25},  // user preset
        {{"--preset", file}, 2, 7.25},       // a file by path
        {{"--preset", "Fat Lead (bass mod)", "--param", "18=0"}, 18, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--list-params");
        args.push_back(ZEL_MODULE_PATH);
        const rt::Run r = rt::zelRender(args);
        ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        EXPECT_EQ(listedValue(r.out, c.id), c.expect) << c.args[1] << "\n" << r.out;
    }
}

TEST(RenderPresets, ErrorsAreOneLine) {
    NEED_MODULE();
    Home home;
    const std::string big = home.presetDir() + "/big.zelpreset";
    std::ofstream(big) << "2=1\n" << std::string(70000, '#');
    const std::vector<std::vector<std::string>> cases = {
        {"--preset", "No Such Tone", "--list-params", ZEL_MODULE_PATH},
        {"--preset", "c", "--list-params", ZEL_MODULE_PATH},  // Clean, Crunch, ...
        {"--preset", big, "--list-params", ZEL_MODULE_PATH},  // refused by the plug-in
        {"--list-presets", ZEL_MODULE_PATH, "extra"},
    };
    for (const auto& args : cases) {
        const rt::Run r = rt::zelRender(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.err.rfind("zel-render: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
