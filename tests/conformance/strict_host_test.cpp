// The strict host itself: it must catch the thread faults it is there to catch, or every other
// check in this binary proves nothing about threads.
#include <thread>

#include "strict.h"

namespace {

const clap_host_params_t* hostParams(zh::Host& h) {
    return static_cast<const clap_host_params_t*>(h.clap.get_extension(&h.clap, CLAP_EXT_PARAMS));
}

TEST(StrictHost, RecordsMainThreadFunctionsCalledOffTheMainThread) {
    zh::Host h;
    // Each row pairs an extension table with one function to call on it and the exact text the
    // host must record. The same lambda runs on both threads, so the calling thread is all that
    // differs between the two outcomes.
    struct Call {
        const char* ext;
        const char* expect;
        std::function<void(const void*)> call;
    };
    const clap_host_t* c = h.get();
    const Call calls[] = {
        {CLAP_EXT_PARAMS, "params.rescan called off the main thread",
         [&](const void* t) { static_cast<const clap_host_params_t*>(t)->rescan(c, CLAP_PARAM_RESCAN_VALUES); }},
        {CLAP_EXT_PARAMS, "params.clear called off the main thread",
         [&](const void* t) { static_cast<const clap_host_params_t*>(t)->clear(c, 0, CLAP_PARAM_CLEAR_ALL); }},
        {CLAP_EXT_LATENCY, "latency.changed called off the main thread",
         [&](const void* t) { static_cast<const clap_host_latency_t*>(t)->changed(c); }},
        {CLAP_EXT_STATE, "state.mark_dirty called off the main thread",
         [&](const void* t) { static_cast<const clap_host_state_t*>(t)->mark_dirty(c); }},
        {CLAP_EXT_AUDIO_PORTS, "audio-ports.rescan called off the main thread",
         [&](const void* t) {
             static_cast<const clap_host_audio_ports_t*>(t)->rescan(c, CLAP_AUDIO_PORTS_RESCAN_LIST);
         }},
        {CLAP_EXT_TIMER_SUPPORT, "timer-support.register_timer called off the main thread",
         [&](const void* t) {
             clap_id id;
             static_cast<const clap_host_timer_support_t*>(t)->register_timer(c, 33, &id);
         }},
    };
    for (const Call& k : calls) {
        const void* table = c->get_extension(c, k.ext);
        // Stops the test before k.call, whose lambda would dereference a null table.
        ASSERT_NE(table, nullptr) << k.ext;
        k.call(table);  // on the main thread: allowed
        // Must still be empty here, or the single entry expected further down could come from the
        // allowed call.
        EXPECT_EQ(h.violations(), std::vector<std::string>{}) << k.expect;
        // The join completes the call before the list is read again.
        std::thread([&] { k.call(table); }).join();
        const auto v = h.violations();
        ASSERT_EQ(v.size(), 1u) << k.expect;
        EXPECT_EQ(v[0], k.expect);
        // The next row's main-thread check expects an empty list, so this row's entry must go. The
        // lock is held to the end of the loop body.
        std::lock_guard<std::mutex> lock(h.violationM);
        h.violationList.clear();
    }
}

TEST(StrictHost, RecordsRequestFlushOnTheAudioThread) {
    zh::Host h;
    hostParams(h)->request_flush(h.get());                               // main thread
    std::thread([&] { hostParams(h)->request_flush(h.get()); }).join();  // any other thread
    EXPECT_EQ(h.violations(), std::vector<std::string>{});
    zh::AudioThread audio;
    audio.run([&] { hostParams(h)->request_flush(h.get()); });
    EXPECT_EQ(h.violations(), std::vector<std::string>{"params.request_flush called on the audio thread"});
    // One call from each of the three threads: the call recorded as a violation is counted as
    // well.
    EXPECT_EQ(h.flushRequests.load(), 3);
}

TEST(StrictHost, StreamsFailOffTheirThread) {
    zh::MemIStream in(std::string("0=1\n"));
    const clap_istream_t* is = in.stream();
    char buf[8];
    int64_t r = 0;
    std::thread([&] { r = is->read(is, buf, sizeof buf); }).join();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(in.offThreadCalls, 1);
    // The refused read consumed nothing: all 4 bytes of the text are still there, and they fit in
    // the 8 of buf.
    EXPECT_EQ(is->read(is, buf, sizeof buf), 4);

    zh::MemOStream out;
    const clap_ostream_t* os = out.stream();
    std::thread([&] { r = os->write(os, "ab", 2); }).join();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out.offThreadCalls, 1);
    EXPECT_EQ(os->write(os, "ab", 2), 2);
    // The text appears once, so the refused write left nothing behind.
    EXPECT_EQ(out.text(), "ab");
}

TEST(StrictHost, ProcessThreadChangesEveryBlock) {
    zh::AudioThread audio;
    std::vector<std::thread::id> ids;
    for (int k = 0; k < 20; ++k)
        audio.run([&] {
            EXPECT_TRUE(zh::onAudioThread());
            EXPECT_NE(std::this_thread::get_id(), std::thread::id());
            // ids has no lock; this relies on run returning only after the lambda has finished.
            ids.push_back(std::this_thread::get_id());
        });
    EXPECT_FALSE(zh::onAudioThread());
    ASSERT_EQ(ids.size(), 20u);
    // Only neighbouring blocks are compared, because the system may give the id of a finished
    // thread to a later one.
    for (size_t k = 1; k < ids.size(); ++k) {
        EXPECT_NE(ids[k], ids[k - 1]) << k;
        EXPECT_NE(ids[k], std::this_thread::get_id());
    }
    EXPECT_EQ(audio.runs, 20);
    // The first of the 20 runs has no predecessor to differ from, which leaves 19 changes.
    EXPECT_EQ(audio.changes, 19);
}

}  // namespace
