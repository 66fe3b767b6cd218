// What a host does when it scans the module: load it, walk the factory, create and destroy an
// instance, and compare what the descriptor promises with what the instance says.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "strict.h"

namespace {

// A copy of the module under a name of its own, so that this load is a first load even when
// another test has the module open already.
std::string freshCopy() {
    namespace fs = std::filesystem;
    // The process id keeps test binaries running at the same time apart: process 4242 works in
    // zel-scan-4242, and the cleanup at the end can remove that whole directory.
    const fs::path dir = fs::temp_directory_path() / ("zel-scan-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path copy = dir / "kestova-zel100-scan.clap";
    // Process ids get reused, so a copy may already lie here; without overwrite_existing,
    // copy_file would throw on it.
    fs::copy_file(ZEL_MODULE_PATH, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// The first load resolves every symbol at once (RTLD_NOW); the timed scan that follows is what a
// host does with a loaded module: entry init, factory, descriptor, create, init, destroy, deinit.
TEST(Scanning, LoadsWithRtldNowAndScansWithin100ms) {
    const std::string path = freshCopy();
    // This handle stays open until the clock has been read, so the module remains mapped during
    // the timed part and the cost of loading it is not measured.
    void* first = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(first, nullptr) << dlerror();
    ASSERT_NE(dlsym(first, "clap_entry"), nullptr);
    // Declared outside the timed scope, so the host outlives the instance and its record can still
    // be read after deinit.
    zh::Host host;
    const auto t0 = std::chrono::steady_clock::now();
    {
        // The inner scope ends the module's life before the clock is read, which puts deinit
        // inside the measured time.
        zh::Module mod;  // clap_entry, version, init, factory
        ASSERT_TRUE(mod.open(path)) << mod.error();
        ASSERT_EQ(mod.count(), 1u);
        const clap_plugin_descriptor_t* d = mod.descriptor(0);
        ASSERT_NE(d, nullptr);
        zh::Instance inst;  // create + init
        ASSERT_TRUE(inst.create(mod, host, d->id)) << inst.error();
        inst.destroy();
    }  // deinit
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    dlclose(first);
    EXPECT_LT(ms, 100.0);
    RecordProperty("scan_ms", std::to_string(ms));
    std::printf("[ measured ] entry init, factory, descriptor, create, init, destroy, deinit: %.1f ms\n", ms);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    EXPECT_EQ(host.violations(), std::vector<std::string>{}) << cf::joined(host.violations());
}

// The ids are near misses (a character added, dropped or in another case) and names of other
// factories, so a lookup that compares prefixes or ignores case fails here. The real id comes
// last, showing that the refusals left the entry working.
TEST(Scanning, UnknownFactoryIdsGiveNull) {
    const clap_plugin_entry_t* e = cf::sharedModule().entry;
    ASSERT_NE(e, nullptr);
    const char* const ids[] = {"",
                               "clap.plugin-factory ",
                               "clap.plugin-factor",
                               "CLAP.PLUGIN-FACTORY",
                               "clap.plugin-factory.draft0",
                               "clap.preset-discovery-factory/draft-1",
                               "clap.plugin-invalidation-factory/1",
                               "clap.plugin-state-converter-factory/1",
                               " clap.plugin-factory",
                               "clap.plugin-factoryx",
                               nullptr};
    for (const char* id : ids) EXPECT_EQ(e->get_factory(id), nullptr) << (id ? id : "(null)");
    EXPECT_NE(e->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
}

// Ids one character longer and one shorter catch a comparison that stops at the end of either
// string.
TEST(Scanning, PluginIdWithTrailingCharactersGivesNull) {
    zh::Module& mod = cf::sharedModule();
    const std::string id = mod.descriptor(0)->id;
    // The module holds one plug-in, so index 1 is the first past the end.
    EXPECT_EQ(mod.descriptor(1), nullptr);
    zh::Host host;
    const std::string wrong[] = {id + "x", id + " ", id + "\n", id + ".1", id.substr(0, id.size() - 1), "", " " + id};
    for (const std::string& w : wrong)
        EXPECT_EQ(mod.factory->create_plugin(mod.factory, host.get(), w.c_str()), nullptr) << "'" << w << "'";
    EXPECT_EQ(mod.factory->create_plugin(mod.factory, host.get(), nullptr), nullptr);
    // After all the refusals the exact id must still work. This instance is destroyed without ever
    // being initialised, so destroy has to cope with that state.
    const clap_plugin_t* p = mod.factory->create_plugin(mod.factory, host.get(), id.c_str());
    ASSERT_NE(p, nullptr);
    p->destroy(p);
}

// The two descriptors are compared by content, not by address, so an instance may carry its own
// copy.
TEST(Scanning, FactoryDescriptorEqualsTheInstances) {
    const clap_plugin_descriptor_t* d = cf::sharedModule().descriptor(0);
    cf::Strict s;
    const clap_plugin_descriptor_t* i = s.inst.plugin->desc;
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    // A byte comparison is enough because the version is three 32-bit integers with no padding
    // between them.
    EXPECT_EQ(std::memcmp(&d->clap_version, &i->clap_version, sizeof d->clap_version), 0);
    struct Field {
        const char* name;
        const char* factory;
        const char* instance;
        bool mandatory;
    };
    // Only id and name must hold text; the other fields may be empty but not null.
    const Field fields[] = {
        {"id", d->id, i->id, true},
        {"name", d->name, i->name, true},
        {"vendor", d->vendor, i->vendor, false},
        {"url", d->url, i->url, false},
        {"manual_url", d->manual_url, i->manual_url, false},
        {"support_url", d->support_url, i->support_url, false},
        {"version", d->version, i->version, false},
        {"description", d->description, i->description, false},
    };
    for (const Field& f : fields) {
        // EXPECT_STREQ takes two null pointers as equal, so null has to be ruled out first.
        ASSERT_NE(f.factory, nullptr) << f.name;
        ASSERT_NE(f.instance, nullptr) << f.name;
        EXPECT_STREQ(f.factory, f.instance) << f.name;
        if (f.mandatory) {
            EXPECT_GT(std::strlen(f.factory), 0u) << f.name;
        }
    }
    ASSERT_NE(d->features, nullptr);
    ASSERT_NE(i->features, nullptr);
    // Declared outside the loop because the index of the factory list's terminator is needed
    // afterwards.
    size_t k = 0;
    for (; d->features[k]; ++k) {
        // Stops at the end of a shorter instance list instead of reading past it.
        ASSERT_NE(i->features[k], nullptr) << k;
        EXPECT_STREQ(d->features[k], i->features[k]) << k;
    }
    // Catches a longer instance list: with three factory features and four in the instance, k is 3
    // and this entry is not null.
    EXPECT_EQ(i->features[k], nullptr);
}

TEST(Scanning, FeaturesHoldOneMainCategoryAndNoDuplicates) {
    const clap_plugin_descriptor_t* d = cf::sharedModule().descriptor(0);
    const std::set<std::string> mainCategories = {"instrument", "audio-effect", "note-effect", "note-detector",
                                                  "analyzer"};
    std::set<std::string> seen;
    int main = 0;
    for (size_t k = 0; d->features[k]; ++k) {
        const std::string f = d->features[k];
        EXPECT_FALSE(f.empty()) << k;
        // insert reports false in second when the set already holds the feature.
        EXPECT_TRUE(seen.insert(f).second) << "duplicate feature " << f;
        main += mainCategories.count(f) ? 1 : 0;
    }
    // Both none and several fail: "audio-effect" with "stereo" counts 1, "audio-effect" with
    // "instrument" counts 2.
    EXPECT_EQ(main, 1);
}

}  // namespace
