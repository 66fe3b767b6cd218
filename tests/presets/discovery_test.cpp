// Preset discovery through clap_entry, as a strict indexing host runs it: the factory
// under its ids, the provider's declarations, the factory presets' metadata, user files,
// and the thread rules.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "fixture.h"
#include "shell/presets.h"
#include "shell/state.h"

namespace {

std::string pluginId(const zh::Module& m) { return m.descriptor(0)->id; }

// Discovery through the stable id, every preset of the plug-in location.
zh::Metadata factoryPresets(const zh::Module& m, zh::PresetIndexer& ix) {
    // ASSERT_ macros compile only in functions returning void, so a failure here is recorded and
    // the query below still runs.
    EXPECT_TRUE(ix.create(zh::presetFactory(m)));
    EXPECT_TRUE(ix.init());
    return ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr);
}

// The pointer returned for the stable id is the reference: the compat id must give that same
// pointer, not an equal table elsewhere, while the plug-in factory id must give a different one.
TEST(PresetFactory, FoundUnderStableAndCompatIdsOnly) {
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH)) << m.error();
    const void* stable = m.entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    ASSERT_NE(stable, nullptr);
    EXPECT_EQ(m.entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), stable);
    EXPECT_NE(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID), stable);
    EXPECT_NE(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
    // Ids must match whole. The third string is a bare prefix without a version, and the last is
    // the stable id plus a trailing space, so a prefix comparison in either direction would show
    // up here.
    for (const char* old : {"clap.preset-discovery-factory/draft-1", "clap.preset-discovery-factory/draft-0",
                            "clap.preset-discovery-factory", "clap.preset-discovery-factory/2 "})
        EXPECT_EQ(m.entry->get_factory(old), nullptr) << old;

    // get_factory is thread-safe: four threads at once see the same tables.
    std::vector<std::thread> ts;
    // The threads only count mismatches, and the check runs once after the joins: 4 threads of
    // 1000 calls, odd i asking by the stable id and even i by the compat id.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                if (m.entry->get_factory(i % 2 ? CLAP_PRESET_DISCOVERY_FACTORY_ID
                                               : CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) != stable)
                    ++bad;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(PresetFactory, OneProvider) {
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
    const clap_preset_discovery_factory_t* f = zh::presetFactory(m);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count(f), 1u);
    const clap_preset_discovery_provider_descriptor_t* d = f->get_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->name, "Kestova ZEL-100 presets");
    ASSERT_NE(d->id, nullptr);
    EXPECT_GT(std::strlen(d->id), 0u);
    // The count is 1, so index 1 is the first one out of range and must give null.
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);

    zh::PresetIndexer ix;
    EXPECT_FALSE(ix.create(f, "com.zarnwick.kestova-zel100"));  // the plug-in id is not a provider id
    // One extra character after the real id must be refused, which catches a comparison that stops
    // at the length of the known id.
    EXPECT_FALSE(ix.create(f, (std::string(d->id) + "x").c_str()));
    ASSERT_TRUE(ix.create(f, d->id));
    // The provider must carry the very descriptor the factory handed out, compared by address.
    EXPECT_EQ(ix.provider->desc, d);
    EXPECT_EQ(ix.faults.load(), 0) << "the provider called the indexer inside create";
}

TEST(PresetFactory, InitDeclaresFileTypeFactoryAndUserFolder) {
    TempHome home;
    // The folder has to exist before init() runs, since a missing one is not declared and only one
    // location would be left.
    const std::string dir = home.presetDir();
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
    zh::PresetIndexer ix;
    ASSERT_TRUE(ix.create(zh::presetFactory(m)));
    // create() alone declares nothing; file types and locations arrive during init().
    EXPECT_TRUE(ix.locations.empty());
    ASSERT_TRUE(ix.init());
    EXPECT_EQ(ix.provider->get_extension(ix.provider, "clap.anything"), nullptr);

    ASSERT_EQ(ix.filetypes.size(), 1u);
    EXPECT_EQ(ix.filetypes[0].extension, "zelpreset");
    ASSERT_EQ(ix.locations.size(), 2u);
    const zh::DeclaredLocation& factory = ix.locations[0];
    EXPECT_EQ(factory.kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    EXPECT_FALSE(factory.hasLocation);
    EXPECT_EQ(factory.flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    const zh::DeclaredLocation& user = ix.locations[1];
    EXPECT_EQ(user.kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_FILE));
    // The path is spelled out here so that a change of folder in the plug-in is noticed; the next
    // line ties it to the folder the fixture really made.
    EXPECT_EQ(user.location, home.dir + "/.local/share/kestova-zel100/presets");
    EXPECT_EQ(user.location, dir);
    EXPECT_EQ(user.flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));
    EXPECT_EQ(ix.faults.load(), 0) << (ix.faultLog.empty() ? "" : ix.faultLog[0]);
}

// A strict host queries every declared location, and one that does not exist fails its
// crawl: on a fresh machine (no folder yet, or a file in its place) only the factory
// location is declared; the folder, once made, is declared by the next provider.
TEST(PresetFactory, UserFolderDeclaredOnlyWhenItExists) {
    // One scratch home serves all the cases, so they depend on their order: the second leaves a
    // regular file at the folder's path and the third has to remove it.
    TempHome home;
    const std::string parent = home.dir + "/.local/share/kestova-zel100";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        size_t locations;
    };
    const Case cases[] = {
        {"fresh home", [] {}, 1},
        {"a file in the folder's place",
         [&] {
             // Only the parent is made here: an output stream creates no missing folders, and the
             // last path component must become a file.
             std::filesystem::create_directories(parent);
             writeFile(parent + "/presets", "2=1\n");
         },
         1},
        {"folder made since",
         [&] {
             // The file goes first, because create_directories cannot make a folder where a
             // regular file stands.
             std::filesystem::remove(parent + "/presets");
             home.presetDir();
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Module and provider are made anew after prepare(), so that init() looks at the folder as
        // this case left it.
        zh::Module m;
        ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
        zh::PresetIndexer ix;
        ASSERT_TRUE(ix.create(zh::presetFactory(m)));
        ASSERT_TRUE(ix.init());
        // This must be fatal, as locations[0] is read next.
        ASSERT_EQ(ix.locations.size(), c.locations);
        EXPECT_EQ(ix.locations[0].kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
        // A strict crawl walks every declared file location: each must be a folder there.
        for (const zh::DeclaredLocation& loc : ix.locations) {
            if (loc.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
                EXPECT_TRUE(std::filesystem::is_directory(loc.location)) << loc.location;
            }
        }
        EXPECT_EQ(ix.faults.load(), 0) << (ix.faultLog.empty() ? "" : ix.faultLog[0]);
    }
}

TEST(PresetFactory, WithoutHomeOnlyTheFactoryLocation) {
    TempHome home;
    // Neither an empty $HOME nor a relative one can anchor the user folder, so both must leave
    // just the factory location. TempHome is here to put the real value back after these
    // overwrites.
    for (const char* h : {"", "relative/home"}) {
        setenv("HOME", h, 1);
        zh::Module m;
        ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
        zh::PresetIndexer ix;
        ASSERT_TRUE(ix.create(zh::presetFactory(m)));
        ASSERT_TRUE(ix.init());
        ASSERT_EQ(ix.locations.size(), 1u) << h;
        EXPECT_EQ(ix.locations[0].kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    }
}

TEST(FactoryPresets, EveryTablePresetListedWithFlagsAndPluginId) {
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
    zh::PresetIndexer ix;
    const zh::Metadata md = factoryPresets(m, ix);
    EXPECT_TRUE(md.ok);
    EXPECT_TRUE(md.errors.empty());
    EXPECT_EQ(ix.faults.load(), 0) << (ix.faultLog.empty() ? "" : ix.faultLog[0]);
    ASSERT_EQ(md.presets.size(), size_t(N_PRESETS));

    std::set<std::string> names, keys;
    // Presets are compared by position, so the provider has to report them in table order, not
    // merely report them all.
    for (int i = 0; i < N_PRESETS; ++i) {
        const Preset& t = PRESETS[i];
        const zh::PresetMeta& p = md.presets[size_t(i)];
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(p.hasName && p.hasKey);
        EXPECT_EQ(p.name, t.name);
        EXPECT_EQ(p.loadKey, t.key);
        EXPECT_EQ(p.description, t.description);
        EXPECT_FALSE(p.description.empty());
        ASSERT_EQ(p.pluginIds.size(), 1u);
        EXPECT_EQ(p.pluginIds[0].first, "clap");
        EXPECT_EQ(p.pluginIds[0].second, pluginId(m));
        EXPECT_TRUE(p.flagsSet);
        EXPECT_EQ(p.flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
        // Fatal because features[0] and begin() + 1 below would be undefined on an empty list.
        ASSERT_FALSE(p.features.empty());
        EXPECT_EQ(p.features[0], "audio-effect");
        // A row's tag array may hold null entries, which are skipped. The reported features must
        // be "audio-effect" followed by the remaining tags in table order, with nothing added.
        std::vector<std::string> tags;
        for (const char* tag : t.tags)
            if (tag) tags.push_back(tag);
        EXPECT_FALSE(tags.empty());
        EXPECT_EQ(std::vector<std::string>(p.features.begin() + 1, p.features.end()), tags);
        names.insert(p.name);
        keys.insert(p.loadKey);
    }
    // A set drops duplicates, so a repeated name or key leaves it smaller than the table.
    EXPECT_EQ(names.size(), size_t(N_PRESETS)) << "names repeat";
    EXPECT_EQ(keys.size(), size_t(N_PRESETS)) << "load keys repeat";
    // These names must stay available; the table may hold others without failing here.
    for (const char* want :
         {"Clean", "Clean Bright", "Jazz Clean", "Edge of Breakup", "Crunch", "Classic Overdrive", "High-Gain Rhythm",
          "Lead", "Fat Lead (bass mod)", "Preamp into your cabinet", "Speaker Voiced"})
        EXPECT_TRUE(names.count(want)) << want;
}

TEST(FactoryPresets, ReceiverThatDeclinesStopsTheProvider) {
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
    // The last argument of metadata() is how many presets the receiver takes. With 3, exactly
    // three may come back; 0 declines from the start, and N_PRESETS - 1 leaves out just the final
    // row.
    for (int accept : {0, 1, 3, N_PRESETS - 1}) {
        zh::PresetIndexer ix;
        ASSERT_TRUE(ix.create(zh::presetFactory(m)));
        ASSERT_TRUE(ix.init());
        const zh::Metadata md = ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, accept);
        EXPECT_EQ(md.presets.size(), size_t(accept));
        EXPECT_EQ(ix.faults.load(), 0) << accept << ": " << (ix.faultLog.empty() ? "" : ix.faultLog[0]);
    }
}

// init() is deliberately not called: a host that kept the declared locations from an earlier scan
// may go from create() straight to metadata(). The provider is also reached through the compat id
// here.
TEST(FactoryPresets, MetadataWithoutInitFromCachedDeclarations) {
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
    zh::PresetIndexer ix;
    ASSERT_TRUE(ix.create(zh::presetFactory(m, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT)));
    const zh::Metadata md = ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr);
    EXPECT_TRUE(md.ok);
    EXPECT_EQ(md.presets.size(), size_t(N_PRESETS));
    EXPECT_EQ(ix.faults.load(), 0);
}

// Indexing runs on background threads, with no instance and no main thread; two providers
// may run at once. Each thread's results equal those of a run on this thread.
TEST(FactoryPresets, IndexedOnBackgroundThreadsConcurrently) {
    zh::Module m;
    ASSERT_TRUE(m.open(ZEL_MODULE_PATH));
    zh::PresetIndexer here;
    const zh::Metadata ref = factoryPresets(m, here);
    ASSERT_EQ(ref.presets.size(), size_t(N_PRESETS));

    constexpr int THREADS = 3;
    // Each thread writes only its own element of got and faults, and the main thread reads them
    // after the joins, so no lock is needed.
    std::vector<zh::Metadata> got(THREADS);
    // Starting at -1 makes a thread that never stored a result fail the check for 0.
    std::vector<int> faults(THREADS, -1);
    std::vector<std::thread> ts;
    for (int t = 0; t < THREADS; ++t)
        ts.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                zh::PresetIndexer ix;
                got[size_t(t)] = factoryPresets(m, ix);
                // Destroyed before the count is read, so that a fault during teardown is included.
                ix.destroy();
                faults[size_t(t)] = ix.faults.load();
                // Stopping here keeps the bad count; another round would overwrite it with its
                // own.
                if (faults[size_t(t)]) return;
            }
        });
    for (auto& t : ts) t.join();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(faults[size_t(t)], 0);
        ASSERT_EQ(got[size_t(t)].presets.size(), ref.presets.size());
        for (size_t i = 0; i < ref.presets.size(); ++i) {
            EXPECT_EQ(got[size_t(t)].presets[i].name, ref.presets[i].name);
            EXPECT_EQ(got[size_t(t)].presets[i].loadKey, ref.presets[i].loadKey);
            EXPECT_EQ(got[size_t(t)].presets[i].features, ref.presets[i].features);
        }
    }
}

// ---- User preset files ----------------------------------------------------------------

// A user folder holding a state saved by an instance, a broken preset, an oversized one and
// a file of another kind, as the host crawls it.
struct UserFolder : ::testing::Test {
    // Members are destroyed in reverse order: the indexer with its provider goes before the module
    // whose code it uses, and the scratch home goes last.
    TempHome home;
    zh::Module mod;
    zh::PresetIndexer ix;
    std::string dir, good, garbage, empty, big, notes;

    void SetUp() override {
        dir = home.presetDir();
        {
            // A real saved state serves as the valid file. The block ends this instance and its
            // module before the provider under test is created.
            Loaded l;
            l.set({{2, 7.5}, {8, 0}});
            good = dir + "/My Tone.zelpreset";
            writeFile(good, l.saved());
        }
        garbage = dir + "/broken.zelpreset";
        // The explicit length is needed because the literal contains NUL bytes: without it the
        // string would end after 8 of the 16. The added "=1" gives the data something shaped like
        // a setting but with no usable id.
        writeFile(garbage, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "=1\n");
        empty = dir + "/sub/empty.zelpreset";
        std::filesystem::create_directories(dir + "/sub");
        // A folder whose name has the preset extension: the crawl must not list it, and asking for
        // its metadata must fail.
        std::filesystem::create_directories(dir + "/folder.zelpreset");
        writeFile(empty, "no setting here\n");
        big = dir + "/big.zelpreset";
        // The 4 bytes of "2=7\n" come on top of MAX_STATE, so the file is 4 over the limit. Its
        // first line is a valid setting, which leaves size as the reason to refuse it.
        writeFile(big, "2=7\n" + std::string(MAX_STATE, '#'));
        notes = dir + "/notes.txt";
        // The content is valid, so only the extension can rule this file out.
        writeFile(notes, "2=7\n");
        ASSERT_TRUE(mod.open(ZEL_MODULE_PATH));
        ASSERT_TRUE(ix.create(zh::presetFactory(mod)));
        ASSERT_TRUE(ix.init());
    }
    // Runs after every test of this fixture, so the calls made in the test bodies are covered too.
    void TearDown() override { EXPECT_EQ(ix.faults.load(), 0) << (ix.faultLog.empty() ? "" : ix.faultLog[0]); }
};

TEST_F(UserFolder, CrawlFindsTheDeclaredFileType) {
    ASSERT_EQ(ix.locations.size(), 2u);
    const std::vector<std::string> files = zh::presetFiles(ix.locations[1].location, ix.filetypes[0].extension);
    // The expected order is by byte value: "My Tone" comes first as capitals sort before small
    // letters, then "big", "broken" and "sub/empty". Oversized and broken files belong here, since
    // the crawl goes by extension and metadata() judges content.
    EXPECT_EQ(files, (std::vector<std::string>{good, big, garbage, empty}));
}

TEST_F(UserFolder, ValidFileIsOneUserPreset) {
    const zh::Metadata md = ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, good.c_str());
    EXPECT_TRUE(md.ok);
    EXPECT_TRUE(md.errors.empty());
    ASSERT_EQ(md.presets.size(), 1u);
    const zh::PresetMeta& p = md.presets[0];
    // The name is the file name without its folder and extension. There is no load key, as the
    // file holds a single preset and its path is enough to find it.
    EXPECT_EQ(p.name, "My Tone");
    EXPECT_FALSE(p.hasKey);
    ASSERT_EQ(p.pluginIds.size(), 1u);
    EXPECT_EQ(p.pluginIds[0], (std::pair<std::string, std::string>{"clap", pluginId(mod)}));
    EXPECT_EQ(p.flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));
    struct stat st {};
    // The test reads the modification time itself to compare with the reported one; the creation
    // time is reported as unknown.
    ASSERT_EQ(::stat(good.c_str(), &st), 0);
    EXPECT_TRUE(p.timestampsSet);
    EXPECT_EQ(p.created, CLAP_TIMESTAMP_UNKNOWN);
    EXPECT_EQ(p.modified, uint64_t(st.st_mtime));
}

TEST_F(UserFolder, BrokenAndForeignFilesReportedNotListed) {
    struct Case {
        std::string path;
        int32_t osError;
    };
    // An osError of 0 means the refusal came from the name or content and not from a system call.
    // The last path runs through a regular file as if it were a folder, hence ENOTDIR.
    const Case cases[] = {
        {garbage, 0},                         // binary, no setting
        {empty, 0},                           // text without any parameter line
        {big, EFBIG},                         // over the state limit
        {notes, 0},                           // not a preset file
        {dir + "/gone.zelpreset", ENOENT},    // vanished since the crawl
        {dir + "/folder.zelpreset", EISDIR},  // not a file
        {good + "/x.zelpreset", ENOTDIR},
    };
    for (const Case& c : cases) {
        const zh::Metadata md = ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, c.path.c_str());
        EXPECT_FALSE(md.ok) << c.path;
        EXPECT_TRUE(md.presets.empty()) << c.path;
        // A refused file gives exactly one error and no preset, so it is neither silent nor half
        // listed.
        ASSERT_EQ(md.errors.size(), 1u) << c.path;
        EXPECT_EQ(md.errors[0].first, c.osError) << c.path;
        EXPECT_FALSE(md.errors[0].second.empty());
    }
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a provider
// that opened it plainly would hang the test instead of failing it.
TEST_F(UserFolder, FifoIsRefusedWithoutBlocking) {
    const std::string fifo = dir + "/pipe.zelpreset";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const zh::Metadata md = ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, fifo.c_str());
    EXPECT_FALSE(md.ok);
    ASSERT_EQ(md.errors.size(), 1u);
    EXPECT_EQ(md.errors[0].first, EINVAL);
}

TEST_F(UserFolder, LimitIsTheStateLimit) {
    std::string text = "2=7\n";
    // Padding by MAX_STATE - 4 makes the file exactly MAX_STATE bytes, which must still be
    // accepted.
    text += std::string(MAX_STATE - text.size(), '#');
    const std::string atLimit = dir + "/limit.zelpreset";
    writeFile(atLimit, text);
    EXPECT_TRUE(ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, atLimit.c_str()).ok);
    // The stream truncates the old file, so it now holds MAX_STATE + 1 bytes and must be refused.
    writeFile(atLimit, text + "#");
    EXPECT_FALSE(ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, atLimit.c_str()).ok);
}

}  // namespace
