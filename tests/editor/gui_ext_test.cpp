// "clap.gui" as a host sees it: sizes, api choice, the timer, a missing X server, X errors
// and a host that destroys its window first. Runs on a private Xvfb (tests/xvfb.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rig.h"
#include "xvfb.h"

#include <X11/Xlib.h>

static ::testing::Environment* const XVFB = ::testing::AddGlobalTestEnvironment(new XvfbEnv);

namespace {

TEST(GuiSize, AdjustClampsTheWidthAndDerivesTheHeight) {
    Rig r;
    ASSERT_TRUE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(r.gui->get_size(r.inst.plugin, &w, &h));
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 674u);

    struct Case {
        uint32_t in, w, h;
    };
    const Case CASES[] = {{300, 700, 393},   {700, 700, 393},    {701, 701, 394},    {1200, 1200, 674},
                          {1390, 1390, 781}, {2599, 2599, 1461}, {2600, 2600, 1461}, {5000, 2600, 1461}};
    for (const Case& c : CASES) {
        uint32_t aw = c.in, ah = 12345;
        ASSERT_TRUE(r.gui->adjust_size(r.inst.plugin, &aw, &ah));
        EXPECT_EQ(aw, c.w) << "width " << c.in;
        EXPECT_EQ(ah, c.h) << "width " << c.in;
    }

    // set_size takes what it is given.
    ASSERT_TRUE(r.gui->set_size(r.inst.plugin, 500, 100));
    ASSERT_TRUE(r.gui->get_size(r.inst.plugin, &w, &h));
    EXPECT_EQ(w, 500u);
    EXPECT_EQ(h, 100u);

    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(r.gui->get_resize_hints(r.inst.plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1390u);
    EXPECT_EQ(hints.aspect_ratio_height, 781u);
    EXPECT_TRUE(r.gui->can_resize(r.inst.plugin));
    EXPECT_FALSE(r.gui->set_scale(r.inst.plugin, 2.0));
    EXPECT_FALSE(r.gui->set_transient(r.inst.plugin, nullptr));
}

TEST(GuiApi, OnlyEmbeddedX11) {
    Rig r;
    struct Case {
        const char* api;
        bool floating, ok;
    };
    const Case CASES[] = {{"x11", false, true},     {"x11", true, false},    {"wayland", false, false},
                          {"wayland", true, false}, {"win32", false, false}, {"cocoa", false, false},
                          {"x11 ", false, false}};
    for (const Case& c : CASES) {
        EXPECT_EQ(r.gui->is_api_supported(r.inst.plugin, c.api, c.floating), c.ok) << c.api << c.floating;
        if (!c.ok) {
            EXPECT_FALSE(r.gui->create(r.inst.plugin, c.api, c.floating)) << c.api << c.floating;
            EXPECT_TRUE(r.host->timers.empty()) << "a refused create registered a timer";
        }
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(r.gui->get_preferred_api(r.inst.plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
}

TEST(GuiTimer, OneTimerOf33MsFromCreateToDestroy) {
    Rig r;
    ASSERT_TRUE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_EQ(r.host->timers.size(), 1u);
    EXPECT_EQ(r.host->timers[0].periodMs, 33u);
    ASSERT_TRUE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_EQ(r.host->timers.size(), 1u);
    r.gui->destroy(r.inst.plugin);
    EXPECT_TRUE(r.host->timers.empty());
    EXPECT_EQ(r.host->offThreadCalls.load(), 0);
}

TEST(GuiTimer, HostWithoutTimerSupportStillGetsAnEditor) {
    Rig r(zh::EXT_ALL & ~zh::EXT_TIMER);
    EXPECT_TRUE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(r.host->timers.empty());
}

// No X server: create fails cleanly and can be repeated; the module still scans and runs.
TEST(GuiNoDisplay, CreateFailsAndTheModuleStillWorks) {
    const std::string saved = std::getenv("DISPLAY");
    setenv("DISPLAY", ":31999", 1);  // nothing listens there
    {
        Rig r;
        EXPECT_EQ(r.inst.params()->count(r.inst.plugin), 19u);
        EXPECT_FALSE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(r.host->timers.empty());
        const clap_window_t w = x11Window(0);
        EXPECT_FALSE(r.gui->set_parent(r.inst.plugin, &w));
        EXPECT_FALSE(r.gui->show(r.inst.plugin));
        EXPECT_FALSE(r.gui->hide(r.inst.plugin));
        r.gui->destroy(r.inst.plugin);
        // Back on a server, the same instance opens its editor.
        setenv("DISPLAY", saved.c_str(), 1);
        EXPECT_TRUE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
    }
    unsetenv("DISPLAY");
    {
        Rig r;
        EXPECT_FALSE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
        r.play(0.05);  // processing needs no display
    }
    setenv("DISPLAY", saved.c_str(), 1);
}

int hostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

// An X error the editor causes on its own display is swallowed, and the host's own handler
// is installed, and working, afterwards.
TEST(GuiXErrors, GuardedErrorLeavesTheHostHandlerInPlace) {
    Rig r;
    ASSERT_TRUE(r.hw.open(64, 64));
    XSetErrorHandler(hostHandler);
    hostErrors = 0;
    ASSERT_TRUE(r.gui->create(r.inst.plugin, CLAP_WINDOW_API_X11, false));
    // A parent window that does not exist: XCreateWindow fails with BadWindow on the editor's display.
    const clap_window_t bogus = x11Window(0x3ffffff0ul);
    EXPECT_TRUE(r.gui->set_parent(r.inst.plugin, &bogus));
    EXPECT_TRUE(r.gui->show(r.inst.plugin));
    r.shot(2);
    EXPECT_EQ(hostErrors, 0);
    EXPECT_EQ(XSetErrorHandler(hostHandler), hostHandler);

    // The host's own errors still reach its handler.
    XDestroyWindow(r.hw.dpy, 0x3ffffff0ul);
    XSync(r.hw.dpy, False);
    EXPECT_EQ(hostErrors, 1);
    r.gui->destroy(r.inst.plugin);
    EXPECT_EQ(XSetErrorHandler(nullptr), hostHandler);
}

// The host destroys its window before it destroys the editor: with or without timer ticks in
// between (which see DestroyNotify), nothing crashes and the editor can be re-parented.
TEST(GuiXErrors, ParentDestroyedBeforeDestroy) {
    for (int ticks : {0, 3}) {
        Rig r;
        r.open(900);
        r.shot(1);
        r.hw.destroyWindow();
        for (int t = 0; t < ticks; ++t) r.host->tick();
        if (ticks) {
            // A new parent after the old one vanished.
            ASSERT_TRUE(r.hw.open(64, 64));
            std::string err;
            ASSERT_TRUE(zh::openEditor(r.inst, r.hw, 900, err)) << err;
            const zh::Shot s = r.shot(2);
            EXPECT_EQ(s.w, 900);
        }
        r.gui->destroy(r.inst.plugin);
        r.gui = nullptr;
    }
}

TEST(GuiWindow, ShowHideAndResizeKeepOneChild) {
    Rig r;
    r.open(0);
    ASSERT_EQ(zh::childWindows(r.hw.dpy, r.hw.win).size(), 1u);
    EXPECT_TRUE(r.gui->hide(r.inst.plugin));
    EXPECT_TRUE(r.gui->show(r.inst.plugin));
    uint32_t w = 1500, h = 0;
    ASSERT_TRUE(r.gui->adjust_size(r.inst.plugin, &w, &h));
    r.hw.resize(w, h);
    ASSERT_TRUE(r.gui->set_size(r.inst.plugin, w, h));
    const zh::Shot s = r.shot(1);
    EXPECT_EQ(s.w, 1500);
    // The editor fills the resized window: the strip background at the bottom right.
    EXPECT_NE(s.at(1499, int(h) - 1), 0u);
    // set_parent again replaces the window instead of adding one.
    const clap_window_t cw = r.hw.clapWindow();
    ASSERT_TRUE(r.gui->set_parent(r.inst.plugin, &cw));
    EXPECT_EQ(zh::childWindows(r.hw.dpy, r.hw.win).size(), 1u);
}

}  // namespace
