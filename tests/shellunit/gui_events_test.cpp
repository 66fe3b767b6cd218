// The editor's edits travel to the host as gesture and value events. The editor's
// producers are not reachable through a host, so this binary links the shell itself
// and creates the instance through its clap_entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editor/editor_state.h"
#include "linked.h"
#include "shell/params.h"
#include "shell/plugin.h"

namespace {

struct Linked {
    zh::Host host;
    const clap_plugin_t* plugin = nullptr;
    Plugin* pl = nullptr;
    const clap_plugin_params_t* params = nullptr;

    explicit Linked(unsigned hostExt = zh::EXT_ALL) : host(hostExt) {
        plugin = createLinked(host);
        pl = Plugin::of(plugin);
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    }
    ~Linked() { plugin->destroy(plugin); }

    // What the host receives at its next flush: (kind, id, value) with kind 0 value, 1 begin, 2 end.
    struct Ev {
        int kind;
        clap_id id;
        double value;
        bool operator==(const Ev&) const = default;
    };
    std::vector<Ev> flush(size_t capacity = SIZE_MAX) {
        zh::OutputEvents out(capacity);
        params->flush(plugin, nullptr, out.list());
        std::vector<Ev> evs;
        for (uint32_t k = 0; k < out.size(); ++k) {
            const clap_event_header_t* h = out.get(k);
            EXPECT_EQ(h->time, 0u);
            EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
            EXPECT_EQ(h->flags, 0u);
            if (h->type == CLAP_EVENT_PARAM_VALUE) {
                EXPECT_EQ(h->size, 56u);
                const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
                EXPECT_EQ(e->cookie, nullptr);
                EXPECT_EQ(e->note_id, -1);
                EXPECT_EQ(e->port_index, -1);
                EXPECT_EQ(e->channel, -1);
                EXPECT_EQ(e->key, -1);
                evs.push_back({0, e->param_id, e->value});
            } else {
                EXPECT_EQ(h->size, 20u);
                const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                EXPECT_TRUE(h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END);
                evs.push_back({h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 2, e->param_id, 0});
            }
        }
        return evs;
    }
};

using Ev = Linked::Ev;

TEST(GuiEvents, ValueEditOutsideAGestureIsWrapped) {
    Linked l;
    l.pl->parDirty.exchange(false);
    guiSetParam(l.pl, 2, 7.5);
    EXPECT_EQ(l.pl->par[2].load(), 7.5);
    EXPECT_TRUE(l.pl->parDirty.load());
    EXPECT_EQ(l.host.flushRequests.load(), 1);
    EXPECT_EQ(l.flush(), (std::vector<Ev>{{1, 2, 0}, {0, 2, 7.5}, {2, 2, 0}}));
    EXPECT_TRUE(l.flush().empty());

    // Clamped to the range; an unchanged value sends nothing and asks for no flush.
    guiSetParam(l.pl, 13, 99);
    EXPECT_EQ(l.flush(), (std::vector<Ev>{{1, 13, 0}, {0, 13, 24}, {2, 13, 0}}));
    l.pl->parDirty.exchange(false);
    guiSetParam(l.pl, 13, 30);
    EXPECT_FALSE(l.pl->parDirty.load());
    EXPECT_TRUE(l.flush().empty());
    EXPECT_EQ(l.host.flushRequests.load(), 2);
}

TEST(GuiEvents, GestureSequences) {
    Linked l;
    guiGestureBegin(l.pl, 4);
    guiSetParam(l.pl, 4, 6);
    guiSetParam(l.pl, 4, 6.5);
    guiSetParam(l.pl, 3, 1);   // another parameter while 4 is held: wrapped on its own
    guiGestureEnd(l.pl, 3);    // not the open gesture: ignored
    guiGestureBegin(l.pl, 7);  // closes 4 first
    guiGestureEnd(l.pl, 7);
    guiGestureEnd(l.pl, 7);  // already closed: ignored
    EXPECT_EQ(
        l.flush(),
        (std::vector<Ev>{
            {1, 4, 0}, {0, 4, 6}, {0, 4, 6.5}, {1, 3, 0}, {0, 3, 1}, {2, 3, 0}, {2, 4, 0}, {1, 7, 0}, {2, 7, 0}}));
    EXPECT_EQ(l.pl->gesturePar, -1);
    // begin 4, two edits, edit 3, begin 7, end 7: six flush requests; the ignored ends ask for none.
    EXPECT_EQ(l.host.flushRequests.load(), 6);

    // Beginning the open gesture again closes it first, so the host never sees two begins in a row.
    guiGestureBegin(l.pl, 5);
    guiGestureBegin(l.pl, 5);
    EXPECT_EQ(l.flush(), (std::vector<Ev>{{1, 5, 0}, {2, 5, 0}, {1, 5, 0}}));
}

TEST(GuiEvents, RefusedPushesWaitForTheNextFlushAndNoListDiscards) {
    Linked l;
    guiSetParam(l.pl, 0, 1);
    guiSetParam(l.pl, 1, 2);
    EXPECT_EQ(l.flush(/*capacity=*/4), (std::vector<Ev>{{1, 0, 0}, {0, 0, 1}, {2, 0, 0}, {1, 1, 0}}));
    // The refused value and gesture end come at the next flush: the host's gesture is closed.
    EXPECT_EQ(l.flush(), (std::vector<Ev>{{0, 1, 2}, {2, 1, 0}}));
    EXPECT_TRUE(l.flush().empty());

    guiSetParam(l.pl, 0, 3);
    l.params->flush(l.plugin, nullptr, nullptr);  // no output list: the queue is emptied
    EXPECT_TRUE(l.flush().empty());
    EXPECT_EQ(l.pl->par[0].load(), 3);
}

TEST(GuiEvents, HostWithoutParamsExtension) {
    Linked l(zh::EXT_NONE);
    guiSetParam(l.pl, 2, 1);  // no request_flush to call; the edit still lands and is queued
    EXPECT_EQ(l.pl->par[2].load(), 1);
    EXPECT_EQ(l.host.flushRequests.load(), 0);
    EXPECT_EQ(l.flush().size(), 3u);
}

TEST(Instance, InitialValues) {
    Linked l;
    EXPECT_EQ(l.pl->sampleRate, 48000.0);
    EXPECT_EQ(l.pl->osNow.load(), 2);
    EXPECT_EQ(l.pl->ed->timerId, CLAP_INVALID_ID);
    EXPECT_EQ(l.pl->gesturePar, -1);
    EXPECT_EQ(l.pl->gainNow, -1.0);
    EXPECT_TRUE(l.pl->parDirty.load());
    EXPECT_TRUE(l.pl->resetWanted.load());
    EXPECT_EQ(l.pl->inChannels.load(), 2);
    EXPECT_EQ(l.pl->ed->width, 1200.0);
    EXPECT_FALSE(l.pl->worker.joinable());
}

TEST(Instance, WantedFactor) {
    struct Case {
        double live, offlineChoice;
        bool offline;
        int factor;
    };
    // An offline choice does nothing while rendering live ({1, 1, false}); "Same as live" keeps the
    // live choice offline ({2, 0, true}).
    const Case cases[] = {
        {0, 0, false, 1}, {1, 0, false, 2}, {2, 0, false, 4}, {0.49, 0, false, 1}, {0.5, 0, false, 2},
        {1, 1, false, 2}, {1, 1, true, 8},  {1, 2, true, 16}, {0, 1.5, true, 16},  {2, 0, true, 4},
    };
    Linked l;
    for (const Case& c : cases) {
        l.pl->par[12].exchange(c.live);
        l.pl->par[15].exchange(c.offlineChoice);
        l.pl->offline.exchange(c.offline);
        EXPECT_EQ(l.pl->cfgWant(), c.factor) << c.live << " " << c.offlineChoice << " " << c.offline;
    }
}

TEST(Instance, FlushAsksForTheMainThreadWhenTheFactorMustChange) {
    Linked l;
    ASSERT_TRUE(l.plugin->activate(l.plugin, 48000, 1, 256));
    zh::InputEvents in;
    in.addParam(12, 2);  // 4x wanted, 2x running
    l.params->flush(l.plugin, in.list(), nullptr);
    l.params->flush(l.plugin, in.list(), nullptr);
    EXPECT_EQ(l.host.callbackRequests.load(), 1);  // asked once until the callback runs
    EXPECT_TRUE(l.pl->mainAsked.load());
    l.plugin->deactivate(l.plugin);
}

}  // namespace
