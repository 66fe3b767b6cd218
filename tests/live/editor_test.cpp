// zel-live's editor window on a private X server (tests/xvfb.h) and a private JACK server: the
// window has its title, close button and size rules, shows the panel as a host embedding the
// same editor shows it, follows a resize through the editor's size rules, and its close
// button ends the program with status 0 and the state saved. Without an X display the amp
// plays on without the editor.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "rig.h"
#include "tools/host/zelhost.h"
#include "xvfb.h"

// After gtest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr unsigned RATE = 48000;
constexpr unsigned PERIOD = 128;
constexpr clap_id BASS = 2;

// The private X server for one test; DISPLAY is put back as it was at the end.
struct PrivateX {
    PrivateX() {
        if (const char* d = std::getenv("DISPLAY")) before = d, hadDisplay = true;
        env.SetUp();
    }
    ~PrivateX() {
        env.TearDown();
        if (hadDisplay)
            setenv("DISPLAY", before.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    XvfbEnv env;
    std::string before;
    bool hadDisplay = false;
};

// The top-level window named `title` among the root window's children, 0 when there is none.
Window findTopLevel(Display* dpy, const char* title) {
    for (unsigned long w : zh::childWindows(dpy, DefaultRootWindow(dpy))) {
        char* name = nullptr;
        const bool match = XFetchName(dpy, w, &name) && name && std::string(name) == title;
        if (name) XFree(name);
        if (match) return w;
    }
    return 0;
}

void sizeOf(Display* dpy, Window w, unsigned& width, unsigned& height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    width = height = 0;
    XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth);
}

// What a window shows now, children included.
zh::Shot grabWindow(Display* dpy, Window w) {
    zh::Shot s;
    unsigned width = 0, height = 0;
    sizeOf(dpy, w, width, height);
    XImage* img = XGetImage(dpy, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return s;
    s.w = int(width);
    s.h = int(height);
    s.px.resize(size_t(s.w) * size_t(s.h));
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            s.px[size_t(y) * size_t(s.w) + size_t(x)] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return s;
}

// Pixels in [x0, x1) x [y0, y1) whose colour differs by more than 40 in a channel.
int differing(const zh::Shot& a, const zh::Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            for (int sh : {0, 8, 16})
                if (std::abs(int((p >> sh) & 255) - int((q >> sh) & 255)) > 40) {
                    ++n;
                    break;
                }
        }
    return n;
}

// The module loaded in this process, its editor open in a host window of ours the way zel-live
// opens it (the editor's own size): the reference for what zel-live's window must show.
struct Reference {
    zh::Module mod;
    zh::Host host;
    zh::Instance inst;
    zh::HostWindow hw;
    bool editor = false;

    explicit Reference(double bass) {
        EXPECT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
        EXPECT_TRUE(inst.create(mod, host)) << inst.error();
        zh::InputEvents in;
        in.addParam(BASS, bass);
        inst.params()->flush(inst.plugin, in.list(), nullptr);
    }
    ~Reference() {
        if (editor) inst.gui()->destroy(inst.plugin);
        hw.close();
        inst.destroy();
    }
    // Opens the editor, grabs it and closes it again: top-level windows all sit at the screen's
    // corner, and ours must not cover zel-live's when that is grabbed.
    zh::Shot shot() {
        EXPECT_TRUE(hw.open(64, 64)) << hw.error();
        std::string err;
        editor = zh::openEditor(inst, hw, 0, err);
        EXPECT_TRUE(editor) << err;
        for (int t = 0; t < 3; ++t) host.tick();
        hw.sync();
        const zh::Shot s = zh::grab(hw);
        if (editor) inst.gui()->destroy(inst.plugin);
        editor = false;
        hw.close();
        return s;
    }
    std::string state() {
        zh::MemOStream out;
        EXPECT_TRUE(inst.state()->save(inst.plugin, out.stream()));
        return out.text();
    }
};

TEST(LiveEditor, WindowShowsThePanelFollowsResizesAndClosingItEndsTheRun) {
    PrivateX x;
    ASSERT_FALSE(HasFatalFailure());
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    const std::string state = dir / "amp.zel";

    lt::Child zl;
    ASSERT_TRUE(zl.start(
        {lt::zelLive(), "--verbose", "--no-connect", "--name", "ZelGui", "--param", "Bass=10", "--state", state},
        dir / "z.out", dir / "z.err"));
    ASSERT_TRUE(lt::waitForClient(zl, dir / "z.out", "ZelGui"));
    ASSERT_TRUE(zl.running()) << lt::slurp(dir / "z.err");
    const std::string said = lt::slurp(dir / "z.out");
    EXPECT_NE(said.find("zel-live: editor window open"), std::string::npos) << said;
    EXPECT_EQ(said.find("running without"), std::string::npos) << said;

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    struct Closer {
        Display* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{dpy};

    // The window: title, class, close button, the editor's size, its size rules as hints.
    const Window win = findTopLevel(dpy, "Kestova ZEL-100");
    ASSERT_NE(win, 0u) << "no top-level window titled \"Kestova ZEL-100\"";
    XClassHint cls{};
    ASSERT_TRUE(XGetClassHint(dpy, win, &cls));
    EXPECT_STREQ(cls.res_name, "zel-live");
    EXPECT_STREQ(cls.res_class, "Kestova ZEL-100");
    XFree(cls.res_name);
    XFree(cls.res_class);
    const Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int nProtocols = 0;
    ASSERT_TRUE(XGetWMProtocols(dpy, win, &protocols, &nProtocols));
    EXPECT_EQ(nProtocols, 1);
    EXPECT_EQ(nProtocols > 0 ? protocols[0] : Atom(0), wmDelete);
    if (protocols) XFree(protocols);

    Reference ref(10.0), plain(5.0);
    const zh::Shot want = ref.shot();
    const zh::Shot other = plain.shot();
    ASSERT_GT(want.w, 0);
    unsigned w = 0, h = 0;
    sizeOf(dpy, win, w, h);
    EXPECT_EQ(int(w), want.w);
    EXPECT_EQ(int(h), want.h);
    const std::vector<unsigned long> kids = zh::childWindows(dpy, win);
    ASSERT_EQ(kids.size(), 1u) << "the editor's window inside ours";

    const clap_plugin_gui_t* gui = ref.inst.gui();
    uint32_t minW = 1, minH = 1, maxW = 32767, maxH = 32767;
    ASSERT_TRUE(gui->adjust_size(ref.inst.plugin, &minW, &minH));
    ASSERT_TRUE(gui->adjust_size(ref.inst.plugin, &maxW, &maxH));
    clap_gui_resize_hints_t rh{};
    ASSERT_TRUE(gui->get_resize_hints(ref.inst.plugin, &rh));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, win, &hints, &supplied));
    ASSERT_EQ(hints.flags & (PMinSize | PMaxSize | PAspect), PMinSize | PMaxSize | PAspect);
    EXPECT_EQ(hints.min_width, int(minW));
    EXPECT_EQ(hints.min_height, int(minH));
    EXPECT_EQ(hints.max_width, int(maxW));
    EXPECT_EQ(hints.max_height, int(maxH));
    EXPECT_LT(minW, w);
    EXPECT_GT(maxW, w);
    EXPECT_EQ(hints.min_aspect.x, int(rh.aspect_ratio_width));
    EXPECT_EQ(hints.min_aspect.y, int(rh.aspect_ratio_height));
    EXPECT_EQ(hints.max_aspect.x, int(rh.aspect_ratio_width));
    EXPECT_EQ(hints.max_aspect.y, int(rh.aspect_ratio_height));

    // The panel (the picture band at the top, 260 of the editor's 781.25 units of height) as
    // the reference host shows it with the same setting, Bass at 10; the knob's surroundings
    // tell it from the setting with Bass at 5.
    const int band = int(want.h * 260.0 / 781.25);
    const double s = want.w / 1390.0;
    const int kx0 = int((696 - 40) * s), kx1 = int((696 + 40) * s), ky0 = int((146 - 40) * s),
              ky1 = int((146 + 40) * s);
    const int knobVsOther = differing(want, other, kx0, ky0, kx1, ky1);
    ASSERT_GT(knobVsOther, 40) << "the two references do not tell the Bass knob apart";
    zh::Shot got;
    int panelDiff = -1, knobDiff = -1;
    const bool shown = lt::waitFor(60, [&] {
        got = grabWindow(dpy, win);
        if (got.w != want.w || got.h != want.h) return false;
        panelDiff = differing(got, want, 0, 0, want.w, band);
        knobDiff = differing(got, want, kx0, ky0, kx1, ky1);
        return panelDiff <= want.w * band / 100 && knobDiff * 4 < knobVsOther;
    });
    std::printf("[ panel ] %d x %d; differing pixels: panel band %d of %d, Bass knob %d (Bass 5 there: %d)\n", got.w,
                got.h, panelDiff, want.w * band, knobDiff, knobVsOther);
    if (!shown) got.savePng(dir / "got.png"), want.savePng(dir / "want.png");
    EXPECT_TRUE(shown) << "the window does not show the panel";

    // A window manager resizes the window off the editor's aspect: the editor takes the nearest
    // size it accepts, and the window follows it.
    uint32_t aw = 1000, ah = 900;
    ASSERT_TRUE(gui->adjust_size(ref.inst.plugin, &aw, &ah));
    ASSERT_NE(ah, 900u);
    XResizeWindow(dpy, win, 1000, 900);
    XSync(dpy, False);
    unsigned cw = 0, ch = 0;
    EXPECT_TRUE(lt::waitFor(30,
                            [&] {
                                sizeOf(dpy, win, w, h);
                                sizeOf(dpy, kids[0], cw, ch);
                                return w == aw && h == ah && cw == aw && ch == ah;
                            }))
        << "window " << w << " x " << h << ", editor " << cw << " x " << ch << ", want " << aw << " x " << ah;

    // The close button, as a window manager sends it.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(wmDelete);
    ev.xclient.data.l[1] = CurrentTime;
    ASSERT_TRUE(XSendEvent(dpy, win, False, NoEventMask, &ev));
    XSync(dpy, False);
    ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "z.err");
    const std::string out = lt::slurp(dir / "z.out");
    EXPECT_NE(out.find("zel-live: the editor window was closed after"), std::string::npos) << out;
    EXPECT_NE(out.find("state saved to " + state), std::string::npos) << out;
    EXPECT_EQ(lt::slurp(dir / "z.err"), "");
    EXPECT_EQ(lt::slurp(state), ref.state());
    EXPECT_NE(ref.state(), plain.state());
    EXPECT_EQ(findTopLevel(dpy, "Kestova ZEL-100"), 0u) << "the window is still there";
}

// Another client destroys the window (as a crashing window manager or xkill -id may): the
// program ends as after the close button.
TEST(LiveEditor, WindowDestroyedByAnotherClientEndsTheRunWithTheStateSaved) {
    PrivateX x;
    ASSERT_FALSE(HasFatalFailure());
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    const std::string state = dir / "amp.zel";
    lt::Child zl;
    ASSERT_TRUE(zl.start(
        {lt::zelLive(), "--verbose", "--no-connect", "--name", "ZelGone", "--param", "Bass=10", "--state", state},
        dir / "z.out", dir / "z.err"));
    ASSERT_TRUE(lt::waitForClient(zl, dir / "z.out", "ZelGone"));
    ASSERT_TRUE(zl.running()) << lt::slurp(dir / "z.err");
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const Window win = findTopLevel(dpy, "Kestova ZEL-100");
    ASSERT_NE(win, 0u);
    XDestroyWindow(dpy, win);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "z.err");
    EXPECT_NE(lt::slurp(dir / "z.out").find("zel-live: the editor window was closed after"), std::string::npos)
        << lt::slurp(dir / "z.out");
    EXPECT_EQ(lt::slurp(dir / "z.err"), "");
    Reference ref(10.0);
    EXPECT_EQ(lt::slurp(state), ref.state());
}

// No X display: one line, and the amp plays on without the editor until it is stopped.
TEST(LiveEditor, WithoutAnXDisplayPlaysOnWithoutTheEditor) {
    lt::Scratch dir;
    lt::Server server;
    ASSERT_TRUE(server.start(dir / "jackd.log", RATE, PERIOD)) << lt::slurp(dir / "jackd.log");
    struct Case {
        const char* display;
        const char* says;
    };
    const Case CASES[] = {
        {"", "zel-live: no X display (DISPLAY is not set); running without the editor\n"},
        {":32000", "zel-live: cannot open the X display ':32000'; running without the editor\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.display);
        lt::Child zl;
        ASSERT_TRUE(zl.start({lt::zelLive(), "--verbose", "--no-connect", "--name", "ZelNoX"}, dir / "n.out",
                             dir / "n.err", {std::string("DISPLAY=") + c.display}));
        ASSERT_TRUE(lt::waitForClient(zl, dir / "n.out", "ZelNoX"));
        ASSERT_TRUE(zl.running()) << lt::slurp(dir / "n.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(zl.running());
        zl.signal(SIGTERM);
        ASSERT_EQ(zl.wait(60), 0) << lt::slurp(dir / "n.err");
        const std::string out = lt::slurp(dir / "n.out");
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("editor window open"), std::string::npos) << out;
        EXPECT_NE(out.find("zel-live: terminated after"), std::string::npos) << out;
        EXPECT_EQ(lt::slurp(dir / "n.err"), "");
    }
}

}  // namespace
