// The indexing host's rule checks catch a provider that breaks them: a provider written here
// misbehaves on request, and each fault must be counted (the plug-in's own tests rely on
// these checks reporting zero).
#include <thread>

#include "fixture.h"

namespace {

// AFTER_DECLINE is the one misdeed that also needs the host to refuse the preset; the others
// happen whatever it answers.
enum Misdeed { NONE, DECLARE_IN_CREATE, DECLARE_IN_METADATA, AFTER_DECLINE, BEFORE_BEGIN, OTHER_THREAD, NO_KEY };

struct Bad {
    clap_preset_discovery_provider_t clap;
    const clap_preset_discovery_indexer_t* ix;
    Misdeed misdeed;
};
// The factory's create call has no parameter for a misdeed, so it travels through this global.
// bf_create copies it into the new provider, so it must be set before ix.create().
Misdeed g_misdeed = NONE;

const clap_preset_discovery_provider_descriptor_t BAD_DESC = {CLAP_VERSION_INIT, "bad", "Bad", nullptr};
const clap_preset_discovery_location_t LOC = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "In here",
                                              CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};

// Works only once bf_create has pointed provider_data back at the Bad that holds the struct.
Bad* bad(const clap_preset_discovery_provider_t* p) { return static_cast<Bad*>(p->provider_data); }

bool b_init(const clap_preset_discovery_provider_t* p) { return bad(p)->ix->declare_location(bad(p)->ix, &LOC); }
void b_destroy(const clap_preset_discovery_provider_t* p) { delete bad(p); }
bool b_metadata(const clap_preset_discovery_provider_t* p, uint32_t, const char*,
                const clap_preset_discovery_metadata_receiver_t* r) {
    const Misdeed m = bad(p)->misdeed;
    if (m == DECLARE_IN_METADATA) bad(p)->ix->declare_location(bad(p)->ix, &LOC);
    if (m == BEFORE_BEGIN) r->set_description(r, "early");
    if (m == OTHER_THREAD) {
        // Joined before returning, so r stays valid for the lambda. Returning without a
        // begin_preset call on this thread leaves the other thread's call as the one thing to
        // count.
        std::thread t([r] { r->begin_preset(r, "A", "a"); });
        t.join();
        return true;
    }
    if (!r->begin_preset(r, "A", m == NO_KEY ? nullptr : "a")) {
        // Reached only when begin_preset returned false, which is why this case runs with accept 0
        // in the table below.
        if (m == AFTER_DECLINE) r->set_flags(r, 1);
        return true;
    }
    r->set_description(r, "one");
    return true;
}
const void* b_ext(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

uint32_t bf_count(const clap_preset_discovery_factory_t*) { return 1; }
const clap_preset_discovery_provider_descriptor_t* bf_desc(const clap_preset_discovery_factory_t*, uint32_t i) {
    return i == 0 ? &BAD_DESC : nullptr;
}
const clap_preset_discovery_provider_t* bf_create(const clap_preset_discovery_factory_t*,
                                                  const clap_preset_discovery_indexer_t* ix, const char*) {
    // The host gets a pointer to the clap member inside this heap object, and b_destroy deletes
    // the whole object through provider_data.
    Bad* b = new Bad{{&BAD_DESC, nullptr, b_init, b_destroy, b_metadata, b_ext}, ix, g_misdeed};
    b->clap.provider_data = b;
    // Still inside create, before the host has called init, where b_init makes the same
    // declaration without a fault.
    if (g_misdeed == DECLARE_IN_CREATE) ix->declare_location(ix, &LOC);
    return &b->clap;
}
const clap_preset_discovery_factory_t BAD_FACTORY = {bf_count, bf_desc, bf_create};

TEST(IndexerChecks, EachMisdeedIsAFault) {
    struct Case {
        Misdeed m;
        int accept;
        int faults;
    };
    // NONE is the control: the same provider behaving well must count 0, so a 1 elsewhere comes
    // from the misdeed.
    const Case cases[] = {
        {NONE, -1, 0},         {DECLARE_IN_CREATE, -1, 1}, {DECLARE_IN_METADATA, -1, 1},
        {AFTER_DECLINE, 0, 1}, {BEFORE_BEGIN, -1, 1},      {OTHER_THREAD, -1, 1},
        {NO_KEY, -1, 1},
    };
    for (const Case& c : cases) {
        g_misdeed = c.m;
        zh::PresetIndexer ix;
        ASSERT_TRUE(ix.create(&BAD_FACTORY));
        ASSERT_TRUE(ix.init());
        ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, c.accept);
        EXPECT_EQ(ix.faults.load(), c.faults) << "misdeed " << c.m;
        // The log must grow in step with the counter, one entry for each fault.
        EXPECT_EQ(int(ix.faultLog.size()), c.faults);
    }
    g_misdeed = NONE;
}

}  // namespace
