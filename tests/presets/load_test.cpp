// "clap.preset-load" through clap_entry: factory presets by load key, preset files, the
// refusals that change nothing, and what the host hears back on which thread.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "fixture.h"
#include "shell/presets.h"
#include "shell/state.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The learned input peak as the state text carries it.
double savedPeak(const Loaded& l) {
    const std::string s = l.saved();
    const size_t at = s.find("\n999=");
    return at == std::string::npos ? NAN : std::strtod(s.c_str() + at + 5, nullptr);
}

TEST(PresetLoad, OneTableUnderBothIdsNoneUnderOldDrafts) {
    Loaded l;
    const void* stable = l.inst.extension(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(stable, nullptr);
    EXPECT_EQ(l.inst.extension(CLAP_EXT_PRESET_LOAD_COMPAT), stable);
    for (const char* old : {"clap.preset-load.draft/0", "clap.preset-load.draft/1", "clap.preset-load"})
        EXPECT_EQ(l.inst.extension(old), nullptr) << old;
}

// Every factory preset, loaded in turn into one instance, sets exactly its table's values.
TEST(PresetLoad, EveryFactoryPresetGivesItsTableValues) {
    Loaded l;
    l.set({{0, 1.25}, {12, 2}, {13, -7}, {16, 1}, {17, 2}});  // something else to start from
    for (int i = 0; i < N_PRESETS; ++i) {
        const Preset& p = PRESETS[i];
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, p.key));
        for (clap_id id = 0; id < N_PARAMS; ++id) EXPECT_TRUE(sameBits(l.value(id), p.vals[id])) << "id " << id;
    }
    EXPECT_EQ(l.host->presetErrors.load(), 0);
    EXPECT_EQ(l.host->offThreadCalls.load(), 0);
}

// Table values are inside the parameter ranges, so no value is changed by clamping, and every
// preset is a different setting.
TEST(PresetLoad, TableValuesAreInRangeAndDistinct) {
    Loaded l;
    for (int i = 0; i < N_PRESETS; ++i)
        for (uint32_t id = 0; id < N_PARAMS; ++id) {
            clap_param_info_t info{};
            ASSERT_TRUE(l.inst.params()->get_info(l.inst.plugin, id, &info));
            EXPECT_GE(PRESETS[i].vals[id], info.min_value) << PRESETS[i].name << " id " << id;
            EXPECT_LE(PRESETS[i].vals[id], info.max_value) << PRESETS[i].name << " id " << id;
        }
    for (int i = 0; i < N_PRESETS; ++i)
        for (int j = i + 1; j < N_PRESETS; ++j)
            EXPECT_NE(presetText(PRESETS[i]), presetText(PRESETS[j])) << PRESETS[i].name << " = " << PRESETS[j].name;
}

// A factory preset is a sound, not a working setting: instrument level, live and offline oversampling
// and input reference stay at the plug-in's defaults in every row of the table. Offline
// rendering thus keeps 8x, the factor a fresh instance bounces at (about three times the CPU of
// live 2x, which a bounce can afford), and loading a preset never lowers it.
TEST(PresetLoad, TableKeepsLevelOversamplingAndReferenceAtTheirDefaults) {
    Loaded l;
    const struct {
        clap_id id;
        const char* text;
    } KEPT[] = {{11, "100 mV (-20.8 dBu)"}, {12, "2x"}, {14, "Peak of your playing (auto)"}, {15, "8x"}};
    for (int i = 0; i < N_PRESETS; ++i)
        for (const auto& k : KEPT) {
            SCOPED_TRACE(std::string(PRESETS[i].name) + ", id " + std::to_string(k.id));
            clap_param_info_t info{};
            ASSERT_TRUE(l.inst.params()->get_info(l.inst.plugin, k.id, &info));
            EXPECT_EQ(PRESETS[i].vals[k.id], info.default_value);
            char text[128] = "";
            ASSERT_TRUE(l.inst.params()->value_to_text(l.inst.plugin, k.id, PRESETS[i].vals[k.id], text, sizeof text));
            EXPECT_STREQ(text, k.text);
        }
}

// A factory preset is a sound: the input peak learned from the player's instrument stays.
TEST(PresetLoad, FactoryPresetKeepsTheLearnedInputPeak) {
    Loaded l;
    ASSERT_TRUE(l.restore("999=0.375\n"));
    ASSERT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, PRESETS[0].key));
    EXPECT_EQ(savedPeak(l), 0.375);
}

// Save state -> file -> load by preset-load gives the same values, bit for bit.
TEST(PresetLoad, FileRoundTrip) {
    TempHome home;
    const std::string file = home.presetDir() + "/round trip.zelpreset";
    std::string text;
    {
        Loaded a;
        a.set({{0, 0.1},
               {1, 1.0 / 3},
               {2, 9.999999999999998},
               {7, 2.718281828459045},
               {8, 0},
               {9, 1},
               {11, 4999.9},
               {13, -0.30000000000000004},
               {17, 2},
               {18, 1}});
        ASSERT_TRUE(a.restore(a.saved() + "999=0.123456789012345678\n"));
        zh::FileOStream out;
        ASSERT_TRUE(out.open(file));
        ASSERT_TRUE(a.inst.state()->save(a.inst.plugin, out.stream()));
        ASSERT_TRUE(out.close());
        text = a.saved();
    }
    Loaded b;
    ASSERT_NE(b.saved(), text);
    ASSERT_TRUE(b.load(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr));
    EXPECT_EQ(b.saved(), text);  // every value and the input peak, printed to read back bit for bit
    EXPECT_EQ(b.host->presetErrors.load(), 0);
}

// A file preset goes through the state's tolerant reading: unknown lines are skipped and
// keys not named take their defaults.
TEST(PresetLoad, FileReadLikeState) {
    TempHome home;
    const std::string file = home.presetDir() + "/short.zelpreset";
    writeFile(file, "# my bass tone\n2=7.5\n13=100\nnot a line\n");
    Loaded viaFile, viaState;
    viaFile.set({{0, 9}});
    viaState.set({{0, 9}});
    ASSERT_TRUE(viaFile.load(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr));
    ASSERT_TRUE(viaState.restore("# my bass tone\n2=7.5\n13=100\nnot a line\n"));
    EXPECT_EQ(viaFile.saved(), viaState.saved());
    EXPECT_EQ(viaFile.value(2), 7.5);
    EXPECT_EQ(viaFile.value(13), 24);  // clamped
    EXPECT_EQ(viaFile.value(0), 5);    // default
}

// Each refusal tells the host why (with the preset's kind, location and key and the OS
// error), returns false and leaves every value and the input peak as they were.
TEST(PresetLoad, RefusalsChangeNothing) {
    TempHome home;
    const std::string dir = home.presetDir();
    const std::string good = dir + "/good.zelpreset", big = dir + "/big.zelpreset", fifo = dir + "/pipe.zelpreset";
    writeFile(good, "2=1\n");
    writeFile(big, "2=1\n" + std::string(MAX_STATE - 3, '#'));  // one byte over the limit
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Files the listing refuses: nothing in them, binary noise, text that names no parameter.
    const std::string empty = dir + "/empty.zelpreset", noise = dir + "/noise.zelpreset",
                      prose = dir + "/prose.zelpreset";
    writeFile(empty, "");
    std::mt19937 rng(24);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    writeFile(noise, bytes);
    writeFile(prose, "my best tone\nBass=7\n999=0.25\n19=3\n-1=2\n");
    const std::string missing = dir + "/missing.zelpreset", inside = good + "/x.zelpreset";
    const std::string folder = dir;

    struct Case {
        const char* what;
        uint32_t kind;
        const char* location;
        const char* key;
        int32_t osError;
    };
    const Case cases[] = {
        {"unknown factory key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such-preset", 0},
        {"null factory key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr, 0},
        {"factory key with other case", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "CLEAN", 0},
        {"missing file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, missing.c_str(), nullptr, ENOENT},
        {"null path", CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, nullptr, ENOENT},
        {"a folder", CLAP_PRESET_DISCOVERY_LOCATION_FILE, folder.c_str(), nullptr, EISDIR},
        {"below a file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, inside.c_str(), nullptr, ENOTDIR},
        {"oversized file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, big.c_str(), nullptr, EFBIG},
        {"fifo", CLAP_PRESET_DISCOVERY_LOCATION_FILE, fifo.c_str(), nullptr, EINVAL},
        {"empty file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, empty.c_str(), nullptr, 0},
        {"random bytes", CLAP_PRESET_DISCOVERY_LOCATION_FILE, noise.c_str(), nullptr, 0},
        {"text naming no parameter", CLAP_PRESET_DISCOVERY_LOCATION_FILE, prose.c_str(), nullptr, 0},
        {"unknown kind", 7, good.c_str(), nullptr, 0},
    };
    Loaded l;
    l.set({{2, 3.5}, {8, 0}, {13, -4}});
    ASSERT_TRUE(l.restore(l.saved() + "999=0.5\n"));
    const std::string before = l.saved();
    const int rescans = l.host->paramRescans.load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int errors = l.host->presetErrors.load();
        EXPECT_FALSE(l.load(c.kind, c.location, c.key));
        EXPECT_EQ(l.host->presetErrors.load(), errors + 1);
        EXPECT_EQ(l.host->lastPresetKind, c.kind);
        EXPECT_EQ(l.host->lastPresetLocation, c.location ? c.location : "(null)");
        EXPECT_EQ(l.host->lastPresetKey, c.key ? c.key : "(null)");
        EXPECT_EQ(l.host->lastPresetOsError, c.osError);
        EXPECT_NE(l.host->lastPresetMessage, "(null)");
        EXPECT_FALSE(l.host->lastPresetMessage.empty());
        EXPECT_EQ(l.saved(), before);
    }
    EXPECT_EQ(l.host->paramRescans.load(), rescans);
    EXPECT_EQ(l.host->presetLoads.load(), 0);
    EXPECT_EQ(l.host->offThreadCalls.load(), 0);
    // The limit is the state's: the same file one byte shorter loads.
    writeFile(big, "2=1\n" + std::string(MAX_STATE - 4, '#'));
    EXPECT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_FILE, big.c_str(), nullptr));
    EXPECT_EQ(l.value(2), 1);
}

// The host's table is found under the compat id when the stable one is not offered; a host
// without it still gets false.
TEST(PresetLoad, HostTableLookup) {
    struct Case {
        unsigned ext;
        int errors;
    };
    for (const Case c : {Case{zh::EXT_PRESET_LOAD, 1}, Case{zh::EXT_PRESET_LOAD_COMPAT, 1}, Case{zh::EXT_NONE, 0}}) {
        Loaded l(c.ext | zh::EXT_PARAMS);
        EXPECT_FALSE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such-preset"));
        EXPECT_EQ(l.host->presetErrors.load(), c.errors) << c.ext;
        EXPECT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, PRESETS[1].key));
    }
}

// The host asked for the preset, so it knows what is loaded: "loaded" is not called back.
// Every host call arrives on the main thread that called from_location.
TEST(PresetLoad, HostHearsOnlyErrorsOnItsMainThread) {
    TempHome home;
    const std::string file = home.presetDir() + "/a.zelpreset";
    writeFile(file, "4=2\n");
    Loaded l;
    for (int i = 0; i < N_PRESETS; ++i)
        ASSERT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, PRESETS[i].key));
    ASSERT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), nullptr));
    EXPECT_FALSE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_FILE, (file + "x").c_str(), nullptr));
    EXPECT_EQ(l.host->presetLoads.load(), 0);
    EXPECT_EQ(l.host->presetErrors.load(), 1);
    EXPECT_EQ(l.host->offThreadCalls.load(), 0);
}

// A preset load is a state load: the host sees the same requests (rescans, callbacks) as
// for loading the same text through "clap.state".
TEST(PresetLoad, BehavesLikeStateLoad) {
    for (int i = 0; i < N_PRESETS; ++i) {
        SCOPED_TRACE(PRESETS[i].name);
        Loaded viaPreset, viaState;
        ASSERT_TRUE(viaPreset.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, PRESETS[i].key));
        ASSERT_TRUE(viaState.restore(presetText(PRESETS[i]) + "999=0\n"));
        EXPECT_EQ(viaPreset.saved(), viaState.saved());
        EXPECT_EQ(viaPreset.host->paramRescans.load(), viaState.host->paramRescans.load());
        EXPECT_EQ(viaPreset.host->lastRescanFlags, viaState.host->lastRescanFlags);
        EXPECT_EQ(viaPreset.host->callbackRequests.load(), viaState.host->callbackRequests.load());
    }
}

// Enabled once a whole-state load asks the host to rescan the parameter values it changed.
TEST(PresetLoad, RescanRequestedWhenValuesChange) {
    Loaded l;
    ASSERT_TRUE(l.load(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, PRESETS[N_PRESETS - 1].key));
    EXPECT_GE(l.host->paramRescans.load(), 1);
    EXPECT_TRUE(l.host->lastRescanFlags & CLAP_PARAM_RESCAN_VALUES);
}

}  // namespace
