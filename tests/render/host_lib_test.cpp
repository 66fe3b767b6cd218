// zelhost's own behaviour where tests of the plug-in depend on it: stream chunking and failure
// injection, output-list capacity, output files, the callback queue, timers and module errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "harness.h"
#include "tools/host/zelhost.h"

namespace {

// Writes everything in a loop, as a well-behaved plug-in does; returns the last result.
int64_t writeAll(const clap_ostream_t* s, const std::string& text, int& calls) {
    size_t done = 0;
    int64_t r = 0;
    calls = 0;
    // Empty text never enters the loop, so the result is 0 with no calls. Otherwise each pass
    // offers all that is left and advances by what the stream accepted, which may be less.
    while (done < text.size()) {
        r = s->write(s, text.data() + done, text.size() - done);
        ++calls;
        if (r <= 0) return r;
        done += size_t(r);
    }
    return r;
}

TEST(HostStreams, OutputChunksAndFailsAfterLimit) {
    const std::string text = "0=5\n1=7.25\n2=3\n";  // 15 bytes
    struct Case {
        uint64_t chunk, failAfter;
        int64_t failValue;
        int64_t lastResult;
        size_t stored;
        int calls;
    };
    // For chunk 4 and failAfter 6 the calls return 4, then 2 (what the limit still allows), then
    // the failValue 0: three calls, six bytes stored. With chunk 4 and no limit they return 4, 4,
    // 4 and 3, so the last result is 3.
    const Case cases[] = {
        {zh::UNLIMITED, zh::UNLIMITED, -1, 15, 15, 1},
        {4, zh::UNLIMITED, -1, 3, 15, 4},
        {1, zh::UNLIMITED, -1, 1, 15, 15},
        {zh::UNLIMITED, 6, -1, -1, 6, 2},
        {4, 6, 0, 0, 6, 3},
        {zh::UNLIMITED, 0, -1, -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << " failAfter " << c.failAfter);
        zh::MemOStream o;
        o.maxChunk = c.chunk;
        o.failAfter = c.failAfter;
        o.failValue = c.failValue;
        int calls = 0;
        EXPECT_EQ(writeAll(o.stream(), text, calls), c.lastResult);
        EXPECT_EQ(calls, c.calls);
        // Bytes accepted before the failure stay stored, and they are an exact prefix of the text.
        EXPECT_EQ(o.text(), text.substr(0, c.stored));
    }
}

TEST(HostStreams, InputChunksThenEndsOrFails) {
    zh::MemIStream in(std::string("abcdefghij"));
    in.maxChunk = 4;
    const clap_istream_t* s = in.stream();
    char buf[16] = {};
    EXPECT_EQ(s->read(s, buf, sizeof buf), 4);
    // The smaller of the request and maxChunk decides: 2 bytes here, although a chunk may hold 4.
    // That leaves 4 of the 10 for the next read.
    EXPECT_EQ(s->read(s, buf + 4, 2), 2);
    EXPECT_EQ(s->read(s, buf + 6, sizeof buf), 4);
    EXPECT_EQ(s->read(s, buf + 10, sizeof buf), 0);  // end of stream
    EXPECT_STREQ(buf, "abcdefghij");

    zh::MemIStream failing(std::string("abcdefghij"));
    failing.failAfter = 3;
    s = failing.stream();
    // The read that reaches the limit still delivers its 3 bytes. Only the next one reports -1,
    // which a reader must tell apart from the 0 at the end of a stream.
    EXPECT_EQ(s->read(s, buf, sizeof buf), 3);
    EXPECT_EQ(s->read(s, buf, sizeof buf), -1);
}

TEST(HostStreams, FileStreamsRoundTrip) {
    rt::Scratch d;
    zh::FileOStream o;
    ASSERT_TRUE(o.open(d / "state"));
    EXPECT_EQ(o.stream()->write(o.stream(), "12=3\n", 5), 5);
    // The writer is closed before the file is opened again, so the read sees what a finished save
    // leaves on disk.
    EXPECT_TRUE(o.close());
    zh::FileIStream i;
    ASSERT_TRUE(i.open(d / "state"));
    char buf[8] = {};
    EXPECT_EQ(i.stream()->read(i.stream(), buf, sizeof buf), 5);
    EXPECT_EQ(i.stream()->read(i.stream(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "12=3\n");
}

// An output file appears on commit only: abandoned, the old file stays and no temporary is left;
// a folder is refused at open.
TEST(HostOutFile, ReplacesOnCommitOnlyAndRefusesAFolder) {
    rt::Scratch d;
    struct Case {
        const char* what;
        bool commit;
        const char* after;  // what the file holds afterwards
    };
    const Case cases[] = {{"committed", true, "new"}, {"abandoned", false, "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::FILE* f = std::fopen((d / "out").c_str(), "w");
            std::fputs("old", f);
            std::fclose(f);
        }
        {
            // The inner block ends the OutFile's life before the file is read. In the abandoned
            // case its destructor is the only thing that runs after write, so the clean-up is
            // tested too.
            zh::OutFile out;
            ASSERT_TRUE(out.open(d / "out")) << out.error;
            ASSERT_TRUE(out.write("new", 3)) << out.error;
            if (c.commit) {
                EXPECT_TRUE(out.commit()) << out.error;
            }
        }
        char buf[8] = {};
        std::FILE* f = std::fopen((d / "out").c_str(), "r");
        ASSERT_NE(f, nullptr);
        // One byte is held back so the zeroed buffer stays terminated for the string comparison.
        EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 3u);
        std::fclose(f);
        EXPECT_STREQ(buf, c.after);
        // Each round rewrites the same name, so one entry is right in both cases and a second one
        // would be a leftover.
        EXPECT_EQ(d.files().size(), 1u) << "a temporary was left";
    }
    zh::OutFile folder;
    // The refusal has to come at open, before a caller spends time producing data, and the message
    // must name the path.
    EXPECT_FALSE(folder.open(d.dir));
    EXPECT_EQ(folder.error, "cannot write " + d.dir + ": it is a folder");
}

TEST(HostEvents, OutputListRefusesBeyondCapacityAndCopies) {
    zh::InputEvents in;
    in.addGesture(4, true, 0);
    in.addParam(4, 2.5, 3);
    in.addGesture(4, false, 9);
    // Room for two events: the gesture begin and the parameter value fit, the gesture end is
    // refused and counted rather than dropped silently.
    zh::OutputEvents out(2);
    const clap_output_events_t* l = out.list();
    EXPECT_TRUE(l->try_push(l, in.get(0)));
    EXPECT_TRUE(l->try_push(l, in.get(1)));
    EXPECT_FALSE(l->try_push(l, in.get(2)));
    EXPECT_EQ(out.refused, 1u);
    in.clear();  // the list must hold copies, not pointers into the source
    ASSERT_EQ(out.size(), 2u);
    const auto v = out.paramValues();
    ASSERT_EQ(v.size(), 1u);
    // 56 bytes is the full clap_event_param_value on a 64-bit build, 16 of them the header. A list
    // that copied headers only would lose the value checked below.
    EXPECT_EQ(v[0].header.size, 56u);
    EXPECT_EQ(v[0].header.time, 3u);
    EXPECT_EQ(v[0].param_id, 4u);
    EXPECT_EQ(v[0].value, 2.5);
    // Note id and key of -1 mean that the change applies to the whole parameter, not to a single
    // note.
    EXPECT_EQ(v[0].note_id, -1);
    EXPECT_EQ(v[0].key, -1);
    const auto g = out.gestures();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(g[0].header.size, 20u);
}

TEST(HostEvents, InputListKeepsEventsOfAnySize) {
    zh::InputEvents in;
    // Space 7, type 42, 100 bytes, time 5. The size matches no event used here and is no multiple
    // of 8, so the next event can be found only if the list tracks each event's own size and
    // place.
    in.addRaw(7, 42, 100, 5);
    in.addNoteOn(60, 0.5, 6);
    const clap_input_events_t* l = in.list();
    ASSERT_EQ(l->size(l), 2u);
    const clap_event_header_t* h = l->get(l, 0);
    EXPECT_EQ(h->size, 100u);
    EXPECT_EQ(h->space_id, 7);
    EXPECT_EQ(h->type, 42);
    // Events hold doubles and pointers, so each must start on an 8-byte boundary whatever the size
    // of the one before it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 8, 0u);
    EXPECT_EQ(l->get(l, 1)->size, sizeof(clap_event_note_t));
    // Index 2 is one past the end and must give null rather than stray memory.
    EXPECT_EQ(l->get(l, 2), nullptr);
}

// A fake plug-in record whose main-thread and timer callbacks count, for the host's queue.
struct Fake {
    clap_plugin_t plugin{};
    int mainCalls = 0;
    std::vector<clap_id> ticks;
    zh::Host* host = nullptr;
    // CLAP_INVALID_ID means that ticks leave the timers alone.
    clap_id unregisterOnTick = CLAP_INVALID_ID;
};
// Works only after plugin_data has been pointed at the Fake, which the fixture's SetUp does before
// any callback can run.
Fake* fake(const clap_plugin_t* p) { return static_cast<Fake*>(p->plugin_data); }
void fakeMain(const clap_plugin_t* p) { ++fake(p)->mainCalls; }
void fakeTimer(const clap_plugin_t* p, clap_id id) {
    Fake* f = fake(p);
    // The tick is recorded before any timer is removed, so the log shows it even if the timer
    // removes itself.
    f->ticks.push_back(id);
    if (f->unregisterOnTick != CLAP_INVALID_ID) {
        // The extension is fetched through the host record, the way a real plug-in reaches it, so
        // the removal enters the host while it is still inside pumpTimers.
        auto* ts = static_cast<const clap_host_timer_support_t*>(
            f->host->clap.get_extension(&f->host->clap, CLAP_EXT_TIMER_SUPPORT));
        ts->unregister_timer(&f->host->clap, f->unregisterOnTick);
    }
}
const clap_plugin_timer_support_t FAKE_TIMER = {fakeTimer};
const void* fakeExt(const clap_plugin_t*, const char* id) {
    return std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &FAKE_TIMER : nullptr;
}

// SetUp links both ways: the host gets the plug-in record to call, and the Fake gets the host for
// calls made inside a tick. The links are plain pointers between members of one fixture object.
struct HostQueue : testing::Test {
    zh::Host host;
    Fake f;
    void SetUp() override {
        f.plugin.plugin_data = &f;
        f.plugin.on_main_thread = fakeMain;
        f.plugin.get_extension = fakeExt;
        f.host = &host;
        host.plugin = &f.plugin;
    }
};

TEST_F(HostQueue, CallbackRequestsFromOtherThreadsBatchIntoOneMainThreadCall) {
    EXPECT_EQ(host.pump(), 0);
    std::thread a([&] {
        for (int i = 0; i < 100; ++i) host.clap.request_callback(&host.clap);
    });
    std::thread b([&] {
        for (int i = 0; i < 100; ++i) host.clap.request_callback(&host.clap);
    });
    // Both threads are finished before anything is counted, so all 200 requests are in when pump
    // runs. It makes one on_main_thread call for them, and the second pump finds nothing pending.
    a.join();
    b.join();
    EXPECT_EQ(host.callbackRequests.load(), 200);
    EXPECT_EQ(host.pump(), 1);
    EXPECT_EQ(host.pump(), 0);
    EXPECT_EQ(f.mainCalls, 1);
    // CLAP allows request_callback from any thread, so these calls must not count as thread
    // violations.
    EXPECT_EQ(host.offThreadCalls.load(), 0);
}

TEST_F(HostQueue, TimersTickUntilUnregisteredEvenFromInsideATick) {
    auto* ts =
        static_cast<const clap_host_timer_support_t*>(host.clap.get_extension(&host.clap, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE(ts, nullptr);
    clap_id a = CLAP_INVALID_ID, b = CLAP_INVALID_ID;
    ASSERT_TRUE(ts->register_timer(&host.clap, 33, &a));
    ASSERT_TRUE(ts->register_timer(&host.clap, 100, &b));
    EXPECT_NE(a, b);
    // Both timers tick at once despite their periods of 33 and 100 ms: the test drives rounds by
    // hand and waits for no clock.
    EXPECT_EQ(host.pumpTimers(), 2);
    f.unregisterOnTick = b;  // a's tick removes b: b must not tick any more in that round
    // Drops the ids of the first round, so the comparison below sees only the round in which a
    // removes b.
    f.ticks.clear();
    EXPECT_EQ(host.pumpTimers(), 1);
    EXPECT_EQ(f.ticks, std::vector<clap_id>{a});
    f.unregisterOnTick = CLAP_INVALID_ID;
    // b is already gone through a's tick, so removing it again reports false, while a is still
    // registered.
    EXPECT_FALSE(ts->unregister_timer(&host.clap, b));
    EXPECT_TRUE(ts->unregister_timer(&host.clap, a));
    EXPECT_EQ(host.pumpTimers(), 0);
    // A main-thread-only call from another thread is noticed.
    std::thread([&] { ts->register_timer(&host.clap, 10, &a); }).join();
    // The register and unregister calls made earlier on the main thread, even the one inside a
    // tick, add nothing; only the call from the new thread counts.
    EXPECT_EQ(host.offThreadCalls.load(), 1);
}

TEST(HostRecord, OffersExactlyTheChosenExtensions) {
    const char* const ids[] = {CLAP_EXT_PARAMS,  CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_STATE,
                               CLAP_EXT_LATENCY, CLAP_EXT_AUDIO_PORTS,   CLAP_EXT_GUI};
    // A host made without an argument offers everything; otherwise the EXT_ bits are combined with
    // | to choose.
    zh::Host all, none(zh::EXT_NONE), some(zh::EXT_PARAMS | zh::EXT_STATE);
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        EXPECT_NE(all.clap.get_extension(&all.clap, id), nullptr);
        EXPECT_EQ(none.clap.get_extension(&none.clap, id), nullptr);
        const bool want = !std::strcmp(id, CLAP_EXT_PARAMS) || !std::strcmp(id, CLAP_EXT_STATE);
        EXPECT_EQ(some.clap.get_extension(&some.clap, id) != nullptr, want);
    }
    // Even the full host must answer null for an id it does not know, since plug-ins probe for
    // optional extensions this way.
    EXPECT_EQ(all.clap.get_extension(&all.clap, "clap.unknown"), nullptr);
    // Host callbacks receive only the clap_host_t, and host_data leads from it back to the Host.
    EXPECT_EQ(all.clap.host_data, &all);
}

TEST(HostModule, FailuresSayWhy) {
    struct Case {
        std::string path;
        const char* says;
    };
    // This case needs no compiler, so the test checks something on every machine.
    std::vector<Case> cases = {{"/nonexistent/x.clap", "cannot load module"}};
    const std::string noEntry = rt::stubModule({"STUB_NO_ENTRY"});
    // The first stub also shows whether a compiler works: an empty path leaves out all the stub
    // cases instead of failing them.
    if (!noEntry.empty()) {
        cases.push_back({noEntry, "no clap_entry"});
        cases.push_back({rt::stubModule({"STUB_VERSION_0"}), "incompatible CLAP version 0.9.0"});
        cases.push_back({rt::stubModule({"STUB_NO_FACTORY"}), "no plug-in factory"});
        cases.push_back({rt::stubModule({"STUB_NO_PLUGINS"}), "no plug-in"});
    }
    for (const Case& c : cases) {
        zh::Module m;
        EXPECT_FALSE(m.open(c.path));
        // A failed open must leave the module closed, including when the library loaded and only a
        // later check refused it.
        EXPECT_FALSE(m.isOpen());
        EXPECT_NE(m.error().find(c.says), std::string::npos) << m.error();
    }
}

TEST(HostModule, InstanceOfStubProcessesA64BitOnlyPort) {
    const std::string path = rt::stubModule({});
    if (path.empty()) GTEST_SKIP() << "no C compiler to build the stub module";
    zh::Module m;
    ASSERT_TRUE(m.open(path)) << m.error();
    zh::Host host;
    zh::Instance inst;
    // The calls follow the CLAP life cycle: create, activate with the rate and block limits, start
    // processing, then process. Each is an ASSERT because the next depends on it.
    ASSERT_TRUE(inst.create(m, host)) << inst.error();
    ASSERT_NE(inst.params(), nullptr);
    // An extension the plug-in lacks appears as null, so callers must test the pointer before use.
    EXPECT_EQ(inst.state(), nullptr);
    // Blocks of 1 to 64 frames are announced here, and both process calls below use the full 64.
    ASSERT_TRUE(inst.activate(48000, 1, 64));
    ASSERT_TRUE(inst.startProcessing());
    // The stub accepts 32-bit buffers only; a 64-bit-only port must reach it as data64 with data32 null.
    zh::Buffers b(1, 2, 64, true);
    const clap_process_t& p = b.process(64, nullptr, nullptr);
    EXPECT_EQ(p.audio_inputs[0].data32, nullptr);
    ASSERT_NE(p.audio_inputs[0].data64, nullptr);
    EXPECT_EQ(p.frames_count, 64u);
    EXPECT_EQ(p.steady_time, -1);
    EXPECT_EQ(p.transport, nullptr);
    EXPECT_EQ(inst.process(p), CLAP_PROCESS_ERROR);
    zh::Buffers b32(1, 2, 64);
    b32.in32(0)[5] = 0.5f;
    // The same instance is used after the error above, which shows that a refused block does not
    // stop later ones.
    EXPECT_EQ(inst.process(b32.process(64, nullptr, nullptr)), CLAP_PROCESS_CONTINUE);
    // The sample put in frame 5 of input channel 0 comes out in frame 5 of output channel 1. 0.5
    // is exact in both float and double, so the equality needs no tolerance.
    EXPECT_EQ(b32.out(1, 5), 0.5);
}

}  // namespace
