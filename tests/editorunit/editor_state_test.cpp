// The editor's inner state where a host cannot see it: which display and editor object an
// instance holds, the window's parent, the panel cache, the error guard, the timer's copies.
// This binary links the shell and editor itself; instances still come from clap_entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/gui.h"
#include "editor/xwin.h"
#include "shell/plugin.h"
#include "shellunit/linked.h"
#include "xvfb.h"

static ::testing::Environment* const XVFB = ::testing::AddGlobalTestEnvironment(new XvfbEnv);

namespace {

struct Linked {
    zh::Host host;
    const clap_plugin_t* plugin = nullptr;
    Plugin* pl = nullptr;
    const clap_plugin_gui_t* gui = nullptr;

    Linked() {
        plugin = createLinked(host);
        pl = Plugin::of(plugin);
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    }
    ~Linked() { plugin->destroy(plugin); }
    bool create() { return gui->create(plugin, CLAP_WINDOW_API_X11, false); }
    bool parent(unsigned long id) {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = id;
        return gui->set_parent(plugin, &w);
    }
};

size_t registered(Display* d) {
    std::lock_guard<std::mutex> lock(zwx::reg().mutex);
    return zwx::reg().displays.count(d);
}

TEST(EditorState, RefusedCreateOpensNoDisplay) {
    Linked l;
    struct Case {
        const char* api;
        bool floating;
    };
    for (const Case c : {Case{"x11", true}, Case{"wayland", false}, Case{"cocoa", false}, Case{"", false}}) {
        EXPECT_FALSE(l.gui->create(l.plugin, c.api, c.floating)) << c.api;
        EXPECT_EQ(l.pl->ed->display, nullptr) << c.api;
        EXPECT_EQ(l.pl->ed->gui, nullptr) << c.api;
    }
    EXPECT_FALSE(l.gui->create(l.plugin, nullptr, false));
    EXPECT_EQ(l.pl->ed->display, nullptr);
}

TEST(EditorState, NoServerLeavesNothingBehind) {
    const std::string saved = std::getenv("DISPLAY");
    setenv("DISPLAY", ":31999", 1);
    {
        Linked l;
        EXPECT_FALSE(l.create());
        EXPECT_EQ(l.pl->ed->display, nullptr);
        EXPECT_EQ(l.pl->ed->gui, nullptr);
        EXPECT_EQ(l.pl->ed->timerId, CLAP_INVALID_ID);
    }
    setenv("DISPLAY", saved.c_str(), 1);
}

TEST(EditorState, OneEditorPerInstanceAndOneDisplayUntilDestroy) {
    Display* kept = nullptr;
    {
        Linked l;
        ASSERT_TRUE(l.create());
        kgui::Gui* first = l.pl->ed->gui;
        Display* d = l.pl->ed->display;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(registered(d), 1u);
        EXPECT_NEAR(l.pl->ed->height, 1200 * 781.25 / 1390, 1e-9);

        ASSERT_TRUE(l.create());
        EXPECT_EQ(l.pl->ed->gui, first);  // kept unchanged
        EXPECT_EQ(l.pl->ed->display, d);

        l.gui->destroy(l.plugin);
        EXPECT_EQ(l.pl->ed->gui, nullptr);
        EXPECT_EQ(l.pl->ed->display, d);  // the connection stays with the instance
        EXPECT_EQ(l.pl->ed->timerId, CLAP_INVALID_ID);
        ASSERT_TRUE(l.create());
        EXPECT_EQ(l.pl->ed->display, d);
        EXPECT_EQ(registered(d), 1u);
        kept = d;
    }
    // The instance's destruction closed it and took it out of the registry.
    EXPECT_EQ(registered(kept), 0u);
}

TEST(EditorState, ParentZeroIsTheRootWindow) {
    Linked l;
    ASSERT_TRUE(l.create());
    ASSERT_TRUE(l.parent(0));
    kgui::Gui* g = l.pl->ed->gui;
    ASSERT_NE(g->win, 0u);
    EXPECT_EQ(g->w, 1200);
    EXPECT_EQ(g->h, 674);
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(probe, g->win, &root, &parent, &kids, &n));
    if (kids) XFree(kids);
    EXPECT_EQ(parent, DefaultRootWindow(probe));
    XCloseDisplay(probe);
}

// The scaled panel is made once per width: a mark written into the cache survives a repaint
// at the same width and is gone after a resize.
TEST(EditorState, PanelCacheIsRebuiltOnlyForANewWidth) {
    Linked l;
    ASSERT_TRUE(l.create());
    ASSERT_TRUE(l.parent(0));
    ASSERT_TRUE(l.gui->show(l.plugin));
    kgui::Gui* g = l.pl->ed->gui;
    ASSERT_NE(g->panel, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(g->panel), 1390);
    EXPECT_EQ(cairo_image_surface_get_height(g->panel), 260);
    ASSERT_NE(g->panelCache, nullptr);
    EXPECT_DOUBLE_EQ(g->panelScale, 1200.0 / 1390);
    EXPECT_EQ(cairo_image_surface_get_width(g->panelCache), 1200);  // ceil(1390 s)
    EXPECT_EQ(cairo_image_surface_get_height(g->panelCache), 225);  // ceil(260 s)

    auto mark = [&](uint32_t v) {
        cairo_surface_flush(g->panelCache);
        std::memcpy(cairo_image_surface_get_data(g->panelCache), &v, 4);
        cairo_surface_mark_dirty(g->panelCache);
    };
    auto marked = [&] {
        uint32_t v;
        cairo_surface_flush(g->panelCache);
        std::memcpy(&v, cairo_image_surface_get_data(g->panelCache), 4);
        return v == 0xFF123456u;
    };
    mark(0xFF123456u);
    g->repaint();
    g->repaint();
    EXPECT_TRUE(marked());
    ASSERT_TRUE(l.gui->set_size(l.plugin, 1390, 781));
    EXPECT_DOUBLE_EQ(g->panelScale, 1.0);
    EXPECT_FALSE(marked());
    EXPECT_EQ(cairo_image_surface_get_width(g->panelCache), 1390);
}

// Closing the editor in the middle of a drag ends the gesture for the host.
TEST(EditorState, DestroyEndsAnOpenGesture) {
    Linked l;
    ASSERT_TRUE(l.create());
    l.pl->ed->gui->gesture(2, true);
    l.pl->ed->gui->setParam(2, 6.5);
    l.gui->destroy(l.plugin);
    EXPECT_EQ(l.pl->gesturePar, -1);
    std::vector<EditEvent> evs;
    l.pl->edits.drain([&](const EditEvent& e) {
        evs.push_back(e);
        return true;
    });
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0].kind, EditKind::GestureBegin);
    EXPECT_EQ(evs[1].kind, EditKind::Value);
    EXPECT_EQ(evs[1].value, 6.5);
    EXPECT_EQ(evs[2].kind, EditKind::GestureEnd);
    EXPECT_EQ(evs[2].par, 2);
    EXPECT_GE(l.host.flushRequests.load(), 3);
}

TEST(EditorState, CallableMembers) {
    Linked l;
    ASSERT_TRUE(l.create());
    kgui::Gui* g = l.pl->ed->gui;
    EXPECT_EQ(g->getParam(5), 3.0);
    g->setParam(5, 42.0);  // clamped to the range
    EXPECT_EQ(l.pl->par[5].load(), 10.0);
    l.pl->inPeak.store(0.5);
    l.pl->peakReset.store(false);
    g->resetPeak();
    EXPECT_EQ(l.pl->inPeak.load(), 0.0);
    EXPECT_TRUE(l.pl->peakReset.load());
    l.pl->ed->status = "CPU 3 %";
    EXPECT_EQ(g->statusText(), "CPU 3 %");
    g->gesture(19, true);  // out of range: ignored
    EXPECT_EQ(l.pl->gesturePar, -1);
}

int hostCalls = 0;
int hostHandler(Display*, XErrorEvent*) {
    ++hostCalls;
    return 0;
}
int otherHandler(Display*, XErrorEvent*) { return 0; }

// Nested guards install the handler once; errors on registered displays are swallowed, others
// go to the handler that was there before; the outermost guard restores it, unless someone
// replaced the handler meanwhile.
TEST(EditorState, ErrorGuard) {
    Linked l;
    ASSERT_TRUE(l.create());
    Display* ours = l.pl->ed->display;
    Display* theirs = XOpenDisplay(nullptr);
    ASSERT_NE(theirs, nullptr);
    XSetErrorHandler(hostHandler);
    hostCalls = 0;
    {
        zwx::Guard outer;
        EXPECT_EQ(zwx::depth(), 1);
        {
            zwx::Guard inner;
            EXPECT_EQ(zwx::depth(), 2);
            XDestroyWindow(ours, 0x3ffffff0ul);
            XSync(ours, False);
            EXPECT_EQ(hostCalls, 0);
            XDestroyWindow(theirs, 0x3ffffff0ul);
            XSync(theirs, False);
            EXPECT_EQ(hostCalls, 1);
        }
        EXPECT_EQ(zwx::depth(), 1);
        EXPECT_EQ(zwx::prevH(), hostHandler);
        EXPECT_EQ(XSetErrorHandler(zwx::onError), zwx::onError);  // still ours inside
    }
    EXPECT_EQ(zwx::depth(), 0);
    EXPECT_EQ(zwx::prevH(), nullptr);
    EXPECT_EQ(XSetErrorHandler(hostHandler), hostHandler);
    {
        zwx::Guard g;
        XSetErrorHandler(otherHandler);  // another component takes over meanwhile
    }
    EXPECT_EQ(XSetErrorHandler(nullptr), otherHandler);
    XCloseDisplay(theirs);
}

// The timer copies the readings: the meters fall back by 0.85 per tick, the input peak
// becomes dBFS, the status line appears on the first tick.
TEST(EditorState, TimerCopiesReadings) {
    Linked l;
    ASSERT_TRUE(l.create());
    ASSERT_EQ(l.host.timers.size(), 1u);
    kgui::Gui* g = l.pl->ed->gui;
    const auto* ts =
        static_cast<const clap_plugin_timer_support_t*>(l.plugin->get_extension(l.plugin, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE(ts, nullptr);
    l.pl->meter[0].store(1.0);
    l.pl->inPeak.store(0.5);
    l.pl->cpu.store(0.234);
    ts->on_timer(l.plugin, l.pl->ed->timerId);
    EXPECT_EQ(g->meter[0], 1.0);
    EXPECT_NEAR(g->inDb, -6.0206, 1e-3);
    EXPECT_EQ(l.pl->ed->status, "CPU 23 % of one core \xC2\xB7 48000 Hz");
    l.pl->meter[0].store(0.0);
    l.pl->inPeak.store(0.0);
    ts->on_timer(l.plugin, l.pl->ed->timerId);
    EXPECT_DOUBLE_EQ(g->meter[0], 0.85);
    EXPECT_EQ(g->inDb, -999.0);
    ts->on_timer(l.plugin, l.pl->ed->timerId);
    EXPECT_DOUBLE_EQ(g->meter[0], 0.85 * 0.85);
    l.pl->idle.store(true);
    ts->on_timer(l.plugin, l.pl->ed->timerId);
    EXPECT_EQ(l.pl->ed->status, "CPU 23 % of one core \xC2\xB7 48000 Hz \xC2\xB7 idle (silent input)");
}

}  // namespace

namespace {

// The embedded picture is a baseline JPEG (SOF0) of 1390 x 260 with three components.
TEST(EditorState, EmbeddedPanelIsABaselineJpeg) {
    const unsigned char* j = ZELPANEL_JPG;
    const size_t n = ZELPANEL_JPG_SIZE;
    ASSERT_GT(n, 4u);
    ASSERT_EQ(j[0], 0xFF);
    ASSERT_EQ(j[1], 0xD8);
    size_t at = 2;
    int frame = -1;
    while (at + 4 <= n && j[at] == 0xFF) {
        const int marker = j[at + 1];
        const size_t len = size_t(j[at + 2]) << 8 | j[at + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frame = marker;
            ASSERT_LE(at + 10, n);
            EXPECT_EQ(int(j[at + 4]), 8);                      // precision
            EXPECT_EQ(int(j[at + 5]) << 8 | j[at + 6], 260);   // height
            EXPECT_EQ(int(j[at + 7]) << 8 | j[at + 8], 1390);  // width
            EXPECT_EQ(int(j[at + 9]), 3);                      // components
            break;
        }
        at += 2 + len;
    }
    EXPECT_EQ(frame, 0xC0);
}

}  // namespace
