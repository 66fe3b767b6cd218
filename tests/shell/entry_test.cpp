// Entry record, factory, descriptor, instance creation and extension lookup, through clap_entry.
#include <dlfcn.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "loaded.h"

namespace {

const char* const PLUGIN_ID = "com.zarnwick.kestova-zel100";

TEST(Entry, VersionFactoryAndDescriptor) {
    zh::Module mod;
    ASSERT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
    const clap_version_t v = mod.entry->clap_version;
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 2u);
    EXPECT_EQ(v.revision, 2u);

    EXPECT_EQ(mod.entry->get_factory("clap.plugin-factory"), mod.factory);
    // Near misses of the valid id, one character too many and one too few, rule out a prefix
    // comparison; the last entry is a real CLAP factory that this plug-in does not offer.
    for (const char* id : {"clap.plugin-factory.", "clap.plugin-factor", "", "clap.preset-discovery-factory/draft-1"})
        EXPECT_EQ(mod.entry->get_factory(id), nullptr) << id;

    ASSERT_EQ(mod.factory->get_plugin_count(mod.factory), 1u);
    // With one plug-in, index 0 is the only valid one; index 1 is the first out of range and must
    // give null.
    EXPECT_EQ(mod.factory->get_plugin_descriptor(mod.factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = mod.factory->get_plugin_descriptor(mod.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, PLUGIN_ID);
    EXPECT_STREQ(d->name, "Kestova ZEL-100 Guitar Amp");
    EXPECT_STREQ(d->vendor, "zarnwick");
    ASSERT_NE(d->url, nullptr);
    ASSERT_NE(d->manual_url, nullptr);
    ASSERT_NE(d->support_url, nullptr);
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    EXPECT_STREQ(d->version, "1.9");
    EXPECT_STREQ(d->description,
                 "Tube guitar amp after the Quarrow ZEL-100 schematic: five 12AX7 with normal and overdrive channel, "
                 "tone stack, phase inverter, four 6L6GC with output transformer, feedback and presence, 100 W into "
                 "a speaker load; no cabinet simulation");
    std::vector<std::string> features;
    // The feature list has no length: a null pointer ends it. Copying it into a vector lets one
    // comparison check the entries, their order and their number.
    for (const char* const* f = d->features; *f; ++f) features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "stereo"}));
}

TEST(Entry, CreateAcceptsOnlyTheExactId) {
    zh::Module mod;
    ASSERT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
    zh::Host host;
    // The wrong ids are derived from the right one: its last character cut off, one appended, and
    // the whole in upper case. A prefix match or a comparison that ignores case would create an
    // instance for one of them.
    const std::string id = PLUGIN_ID;
    for (const std::string& bad :
         {id.substr(0, id.size() - 1), id + "x", std::string(""), std::string("COM.ZARNWICK.KESTOVA-ZEL100")})
        EXPECT_EQ(mod.factory->create_plugin(mod.factory, host.get(), bad.c_str()), nullptr) << bad;

    const clap_plugin_t* p = mod.factory->create_plugin(mod.factory, host.get(), PLUGIN_ID);
    ASSERT_NE(p, nullptr);
    // Compares pointers, not contents: the instance must refer to the very descriptor that the
    // factory hands out.
    EXPECT_EQ(p->desc, mod.factory->get_plugin_descriptor(mod.factory, 0));
    EXPECT_TRUE(p->init(p));
    p->destroy(p);  // never activated: nothing to stop, no thread left behind
}

TEST(Entry, ExtensionLookup) {
    Loaded l;
    const clap_plugin_t* p = l.inst.plugin;
    for (const char* id : {"clap.gui", "clap.timer-support", "clap.params", "clap.audio-ports",
                           "clap.configurable-audio-ports/1", "clap.state"})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    // The final id and the older draft id must lead to the same extension struct, so hosts built
    // against either one get the same behaviour.
    EXPECT_EQ(p->get_extension(p, "clap.configurable-audio-ports/1"),
              p->get_extension(p, "clap.configurable-audio-ports.draft1"));
    // Both a longer and a shorter relative of clap.params must fail, so the lookup has to compare
    // whole ids; note ports and voice info are genuine CLAP extensions that the plug-in does not
    // provide.
    for (const char* id : {"clap.note-ports", "clap.params.draft", "clap.param", "", "clap.voice-info"})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
}

// Without an input port no engine can run: every channel of every output port is silence,
// whichever buffer width it has.
TEST(Entry, ProcessWithoutInputWritesSilence) {
    Loaded l;
    // CLAP requires activation before processing starts, and both before the first process call;
    // 512 is the largest block allowed, so the 300 frames below fit.
    ASSERT_TRUE(l.inst.activate(48000, 1, 512));
    ASSERT_TRUE(l.inst.startProcessing());
    zh::Buffers buf;
    buf.addOutput(2);
    // One stereo 32-bit port and one mono 64-bit port in the same block make the silence pass
    // through both sample widths.
    buf.addOutput(1, /*is64=*/true);
    buf.setFrames(300);
    // NaN compares unequal to everything, so a sample that process leaves unwritten fails the
    // check against 0.0; buffers prefilled with zeros would hide it.
    buf.fillOutputs(NAN);
    EXPECT_EQ(l.inst.process(buf.process(300, nullptr, nullptr)), CLAP_PROCESS_CONTINUE);
    for (uint32_t port = 0; port < 2; ++port)
        for (uint32_t ch = 0; ch < buf.outs[port].channels; ++ch)
            for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(buf.out(ch, i, port), 0.0) << port << ch << i;

    // A block of no frames touches nothing.
    zh::Buffers io(1, 1, 16);
    // The value 7.0 marks untouched memory. The buffers hold 16 frames but the call announces
    // none, so code that clears by buffer size, or always writes a first sample, would overwrite
    // the mark.
    io.fillOutputs(7.0);
    EXPECT_EQ(l.inst.process(io.process(0, nullptr, nullptr)), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(io.out(0, 0), 7.0);
}

}  // namespace
