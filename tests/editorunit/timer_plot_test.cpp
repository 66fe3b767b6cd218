// The editor's timer tick and its frequency-response plot, from inside the instance: the
// readings the tick copies (status line and its refresh rule, input peak, meters, the
// oversampling shown), the try-lock, the plot job's completion, which parameters make the
// plot fetch, its rate limit while a knob moves, the level range, and curves against
// zel-probe's. This binary links the shell; instances still come from clap_entry, and the
// private X server is started by editor_state_test.cpp.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_state.h"
#include "editor/gui.h"
#include "editor/plot_job.h"
#include "shell/params.h"
#include "shell/plugin.h"
#include "shellunit/linked.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Ed {
    zh::Host host;
    const clap_plugin_t* plugin = nullptr;
    Plugin* pl = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    kgui::Gui* g = nullptr;

    // An editor object without a window: ticks refresh it, pump has nothing to do.
    Ed() {
        plugin = createLinked(host);
        pl = Plugin::of(plugin);
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        EXPECT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
        g = pl->ed->gui;
    }
    ~Ed() {
        gui->destroy(plugin);
        plugin->destroy(plugin);
    }
    // With a window on the root window, shown: ticks then pump and repaint.
    void window() {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = 0;
        ASSERT_TRUE(gui->set_parent(plugin, &w));
        ASSERT_TRUE(gui->show(plugin));
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) host.tick();
    }
    // Draws one frame into an image, as a repaint does (drawTo runs the plot's refresh rule).
    void draw() {
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 674);
        cairo_t* cr = cairo_create(img);
        g->w = 1200;
        g->h = 674;
        g->drawTo(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(img);
    }
    // Waits for the plot job to publish its cores; a frame drawn afterwards adopts them.
    bool waitForJob(double seconds = 120) {
        const double end = now() + seconds;
        while (now() < end) {
            {
                std::lock_guard<std::mutex> lock(pl->ed->plot.m);
                if (pl->ed->plot.newCore || pl->ed->plot.core) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Cores adopted and both curves computed for the present parameters.
    bool plotReady() {
        draw();  // starts the job
        if (!waitForJob()) return false;
        while (pl->ed->plot.busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tick();  // the completion check
        draw();
        return g->cur.size() == 120 && g->ref.size() == 120;
    }
    // Counts the plot fetches and records BASS at each, through the installed member.
    struct Fetch {
        double t, bass, seconds;  // start, BASS, time the fetch took
    };
    std::vector<Fetch> fetches;
    void countFetches() {
        auto inner = g->curves;
        g->curves = [this, inner](std::vector<double>& c, std::vector<double>& r) {
            const double t0 = now();
            inner(c, r);
            fetches.push_back({t0, pl->par[2].load(), now() - t0});
        };
    }
};

TEST(Timer, StatusLineAndItsRefreshRule) {
    Ed e;
    e.pl->ed->status.clear();
    e.pl->ed->statusCount = 0;
    e.pl->ed->statusTail.clear();
    e.pl->sampleRate = 48000;
    e.pl->cpu = 0.234;
    e.pl->idle = false;
    e.tick();
    EXPECT_EQ(e.pl->ed->status, "CPU 23 % of one core \xC2\xB7 48000 Hz") << "the first tick fills an empty status";
    EXPECT_EQ(e.g->statusText(), e.pl->ed->status);

    e.pl->cpu = 0.5;
    for (int t = 1; t <= 14; ++t) {
        e.tick();
        EXPECT_EQ(e.pl->ed->status, "CPU 23 % of one core \xC2\xB7 48000 Hz") << "tick " << t;
    }
    e.tick();
    EXPECT_EQ(e.pl->ed->status, "CPU 50 % of one core \xC2\xB7 48000 Hz") << "the load refreshes on the fifteenth tick";

    e.pl->cpu = 0.7;
    e.tick(3);
    EXPECT_EQ(e.pl->ed->status, "CPU 50 % of one core \xC2\xB7 48000 Hz");
    e.pl->idle = true;
    e.tick();
    EXPECT_EQ(e.pl->ed->status, "CPU 70 % of one core \xC2\xB7 48000 Hz \xC2\xB7 idle (silent input)")
        << "idle shows on the very next tick";
    e.pl->idle = false;
    e.pl->sampleRate = 44100;
    e.tick();
    EXPECT_EQ(e.pl->ed->status, "CPU 70 % of one core \xC2\xB7 44100 Hz") << "a new rate shows on the next tick";
    EXPECT_EQ(e.pl->ed->statusTail, " \xC2\xB7 44100 Hz");
}

TEST(Timer, ReadingsCopiedEachTick) {
    Ed e;
    struct PeakCase {
        double peak, db;
    };
    for (const PeakCase c : {PeakCase{0, -999}, PeakCase{0.5, 20 * std::log10(0.5)}, PeakCase{1, 0}}) {
        e.pl->inPeak = c.peak;
        e.tick();
        EXPECT_NEAR(e.g->inDb, c.db, 1e-12) << c.peak;
    }

    // Meters: a reading jumps up at once and falls back by 0.85 per tick.
    for (int i = 0; i < 7; ++i) e.pl->meter[i] = 1.0 + i;
    e.tick();
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(e.g->meter[i], 1.0 + i);
    for (int i = 0; i < 7; ++i) e.pl->meter[i] = 0.0;
    double want = 1.0;
    for (int t = 0; t < 5; ++t) {
        e.tick();
        want *= 0.85;
        EXPECT_NEAR(e.g->meter[0], want, 1e-12) << "tick " << t;
        EXPECT_NEAR(e.g->meter[6], 7 * want, 1e-12) << "tick " << t;
    }
    e.pl->meter[0] = 0.9;
    e.tick();
    EXPECT_DOUBLE_EQ(e.g->meter[0], 0.9);

    // Oversampling shown: the engines' factor while live, the parameter while rendering offline.
    struct OsCase {
        bool offline;
        int32_t osNow;
        double par12;
        int32_t shown;
    };
    const OsCase OS[] = {{false, 1, 2, 0}, {false, 2, 0, 1}, {false, 4, 0, 2}, {false, 8, 1, 2},
                         {true, 1, 2, 2},  {true, 4, 0, 0},  {true, 2, 1, 1}};
    for (const OsCase& c : OS) {
        e.pl->offline = c.offline;
        e.pl->osNow = c.osNow;
        e.pl->par[12] = c.par12;
        e.tick();
        EXPECT_EQ(e.g->osShown, c.shown) << c.offline << " " << c.osNow << " " << c.par12;
        EXPECT_EQ(e.g->rendering, c.offline);
    }
    e.pl->offline = false;

    // Active means running and not idle.
    for (bool active : {false, true})
        for (bool idle : {false, true}) {
            e.pl->active = active;
            e.pl->idle = idle;
            e.tick();
            EXPECT_EQ(e.g->active, active && !idle) << active << idle;
        }
    e.pl->active = false;
}

// While another thread holds the editor, the tick skips everything and returns at once.
TEST(Timer, BusyEditorSkipsTheTick) {
    Ed e;
    e.pl->inPeak = 0.5;
    e.pl->ed->status.clear();
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        std::lock_guard<std::recursive_mutex> lock(e.pl->ed->editM);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double t0 = now();
    e.tick();
    EXPECT_LT(now() - t0, 0.5);
    EXPECT_EQ(e.g->inDb, -999.0);
    EXPECT_TRUE(e.pl->ed->status.empty());
    release = true;
    other.join();
    e.tick();
    EXPECT_NEAR(e.g->inDb, 20 * std::log10(0.5), 1e-12);
    EXPECT_FALSE(e.pl->ed->status.empty());
}

TEST(PlotJob, AFinishedJobClearsThePlotKeyOnce) {
    Ed e;
    e.g->plotKey = "before";
    e.pl->ed->plot.done = true;
    e.tick();
    EXPECT_EQ(e.g->plotKey, "");
    EXPECT_FALSE(e.pl->ed->plot.done.load());
    e.g->plotKey = "after";
    e.tick(3);
    EXPECT_EQ(e.g->plotKey, "after") << "a second tick without a new job cleared the key";
}

// The first frame starts the job and shows no curves; once it is done the next frame adopts
// its cores and computes both curves. Only the shaping parameters make a fetch.
TEST(PlotJob, OnlyShapingParametersFetch) {
    Ed e;
    e.countFetches();
    e.draw();
    ASSERT_EQ(e.fetches.size(), 1u);
    EXPECT_TRUE(e.g->cur.empty());
    EXPECT_TRUE(e.g->ref.empty());
    const double t0 = now();
    ASSERT_TRUE(e.plotReady());
    std::printf("  the plot job and the first curves took %.2f s\n", now() - t0);
    EXPECT_EQ(e.fetches.size(), 2u);
    EXPECT_NE(e.pl->ed->plot.core, nullptr);
    EXPECT_EQ(e.pl->ed->plot.rate, e.pl->sampleRate);
    EXPECT_EQ(e.pl->ed->plot.newCore, nullptr);
    // All knobs at 5: the two curves coincide.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // past the rate limit
    for (int p = 0; p < 8; ++p) e.pl->par[p] = 5;
    e.draw();
    EXPECT_EQ(e.fetches.size(), 3u);
    for (int i = 0; i < 120; ++i) EXPECT_NEAR(e.g->cur[size_t(i)], e.g->ref[size_t(i)], 1e-9) << i;

    struct Case {
        int id;
        double v;
        bool fetches;
    };
    const Case CASES[] = {{13, -12, false}, {11, 1000, false}, {12, 0, false}, {14, 1, false}, {15, 2, false},
                          {2, 8, true},     {16, 1, true},     {17, 2, true},  {8, 0, true},   {18, 1, true}};
    for (const Case& c : CASES) {
        const size_t before = e.fetches.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));  // past the rate limit
        e.pl->par[c.id] = c.v;
        e.draw();
        e.draw();
        EXPECT_EQ(e.fetches.size() - before, c.fetches ? 1u : 0u) << "parameter " << c.id;
        EXPECT_FALSE(e.g->plotPending) << "parameter " << c.id;
    }
    // BASS moved away from 5 and the tone stack back in the plotted path (not at the FX send):
    // the current curve differs from the reference.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    e.pl->par[17] = 0;
    e.draw();
    double most = 0;
    for (int i = 0; i < 120; ++i) most = std::max(most, std::abs(e.g->cur[size_t(i)] - e.g->ref[size_t(i)]));
    EXPECT_GT(most, 1.0);
}

// A knob moving continuously through the host's timer and a real window: fetches come at most
// every 0.1 s, and the final position is plotted shortly after the knob stops.
TEST(PlotJob, AtMostOneFetchPerTenthDuringADrag) {
    Ed e;
    e.window();
    ASSERT_TRUE(e.plotReady());
    e.countFetches();
    const double start = now();
    double bass = 1;
    while (now() - start < 0.8) {
        bass = std::min(bass + 0.05, 9.0);
        e.g->setParam(2, bass);
        e.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double stop = now();
    const size_t during = e.fetches.size();
    EXPECT_GE(during, 4u);
    while (now() - stop < 0.4) {
        e.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(e.fetches.empty());
    for (size_t i = 1; i < e.fetches.size(); ++i) EXPECT_GT(e.fetches[i].t - e.fetches[i - 1].t, 0.1) << "fetch " << i;
    EXPECT_DOUBLE_EQ(e.fetches.back().bass, bass) << "the final position was not plotted";
    EXPECT_LT(e.fetches.back().t - stop, 0.25);
    EXPECT_FALSE(e.g->plotPending);
    double longest = 0;
    for (const auto& f : e.fetches) longest = std::max(longest, f.seconds);
    std::printf("  %zu fetches, the longest took %.1f ms on the main thread\n", e.fetches.size(), 1e3 * longest);
    // Settled: further ticks fetch nothing.
    const size_t settled = e.fetches.size();
    e.tick(5);
    EXPECT_EQ(e.fetches.size(), settled);
}

// The plotted curves are those zel-probe prints for the same setting (frequency, current,
// reference per line).
TEST(PlotJob, CurvesMatchZelProbe) {
    Ed e;
    ASSERT_TRUE(e.plotReady());
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> params;
        const char* probeArgs;
    };
    const Case CASES[] = {
        {"defaults", {}, ""},
        {"bass 8 treble 2 middle 3", {{2, 8}, {4, 2}, {3, 3}}, "--set bass=8 --set treble=2 --set middle=3"},
        {"normal channel, bright, crunch, bass caps",
         {{8, 0}, {9, 1}, {10, 1}, {18, 1}, {0, 7}},
         "--set overdrive=0 --set crunch=1 --set bright=1 --set bassMod=1 --set preampNormal=7"},
        {"speaker on, presence 9", {{16, 1}, {7, 9}}, "--speaker --set presence=9"},
        {"after the preamp", {{17, 1}, {2, 3}}, "--tap preamp --set bass=3"},
        {"at the FX send with the speaker", {{17, 2}, {16, 1}, {4, 8}}, "--tap send --speaker --set treble=8"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (int p = 0; p < N_PARAMS; ++p) e.pl->par[p] = PD[p].def;
        for (auto [id, v] : c.params) e.pl->par[id] = v;
        std::vector<double> cur, ref;
        e.g->curves(cur, ref);
        ASSERT_EQ(cur.size(), 120u);
        ASSERT_EQ(ref.size(), 120u);

        const std::string cmd = std::string(ZEL_BUILD_DIR) + "/zel-probe response --rate " +
                                std::to_string(int(e.pl->sampleRate)) + " " + c.probeArgs;
        FILE* f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::vector<double> pf, pc, pr;
        double a, b, d;
        while (std::fscanf(f, "%lf %lf %lf", &a, &b, &d) == 3) {
            pf.push_back(a);
            pc.push_back(b);
            pr.push_back(d);
        }
        ASSERT_EQ(pclose(f), 0) << cmd;
        ASSERT_EQ(pc.size(), 120u) << cmd;
        double worst = 0;
        for (size_t i = 0; i < 120; ++i) {
            EXPECT_NEAR(pf[i], kgui::plotFreq(int(i)), 1e-3 * pf[i]);
            worst = std::max({worst, std::abs(cur[i] - pc[i]), std::abs(ref[i] - pr[i])});
        }
        EXPECT_LT(worst, 1e-3) << "largest difference in dB (zel-probe prints four decimals)";
        std::printf("  %s: largest difference %.4f dB\n", c.name, worst);
    }
}

TEST(PlotRange, DefaultGrowsInFiveDecibelStepsAndTenBeyondSixty) {
    struct Case {
        double mn, mx;
        bool empty;
        double lo, hi, step;
    };
    const Case CASES[] = {
        {0, 0, true, -25, 15, 5},      {-22, 12, false, -25, 15, 5},  {-22, 18.2, false, -25, 25, 5},
        {-60, 10, false, -65, 15, 10}, {-40, 30, false, -45, 35, 10}, {-27.9, 12, false, -35, 15, 5},
        {-20, 17, false, -25, 20, 5},  {-10, 5, false, -25, 15, 5},
    };
    for (const Case& c : CASES) {
        std::vector<double> cur, ref;
        if (!c.empty) {
            cur = std::vector<double>(120, 0.0);
            ref = std::vector<double>(120, 0.0);
            cur[10] = c.mn;  // extremes split between the two curves
            ref[90] = c.mx;
        }
        const kgui::PlotRange r = kgui::plotRange(cur, ref);
        EXPECT_EQ(r.lo, c.lo) << c.mn << " " << c.mx;
        EXPECT_EQ(r.hi, c.hi) << c.mn << " " << c.mx;
        EXPECT_EQ(r.step, c.step) << c.mn << " " << c.mx;
    }
}

// The grid drawn for a range: level lines in their rows, 0 dB brighter than the others.
TEST(PlotRange, GridLinesWhereTheRangePutsThem) {
    kgui::Gui g;
    double v[N_PARAMS];
    for (int p = 0; p < N_PARAMS; ++p) v[p] = PD[p].def;
    g.getParam = [&](int p) { return v[p]; };
    g.w = 1200;
    g.h = 674;
    auto row = [](double lo, double hi, double db) {  // window row of a level line at width 1200
        return 260 * 1200.0 / 1390 + 150 + 260 - (db - lo) * 224 / (hi - lo);
    };
    struct Case {
        double mn, mx, lo, hi;
        std::vector<double> lines, gaps;
    };
    const Case CASES[] = {
        {0, 0, -25, 15, {-25, -10, 0, 15}, {-12.5, 7.5}},
        {-22, 18.2, -25, 25, {-25, 0, 20, 25}, {-12.5, 22.5}},
        {-60, 10, -65, 15, {-65, -5, 5, 15}, {-10, 0, -30}},
    };
    for (const Case& c : CASES) {
        if (c.mn == 0 && c.mx == 0) {
            g.cur.clear();
            g.ref.clear();
        } else {
            g.cur.assign(120, c.mn);  // the curve itself stays at the bottom, left of x 250 too
            g.ref.clear();
            g.cur[119] = c.mx;
        }
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 674);
        cairo_t* cr = cairo_create(img);
        g.drawTo(cr);
        cairo_destroy(cr);
        cairo_surface_flush(img);
        auto green = [&](double y) {
            uint32_t p;
            std::memcpy(
                &p, cairo_image_surface_get_data(img) + size_t(y) * cairo_image_surface_get_stride(img) + 4 * 250, 4);
            return int(p >> 8) & 0xFF;
        };
        // A line of width 1 covers at least half of one of the rows around its centre.
        auto brightest = [&](double y) { return std::max({green(y - 1), green(y), green(y + 1)}); };
        for (double db : c.lines) {
            const int gr = brightest(row(c.lo, c.hi, db));
            if (db == 0)
                EXPECT_GT(gr, 55) << "0 dB line, range " << c.lo << " " << c.hi;
            else
                EXPECT_TRUE(gr > 32 && gr < 50) << db << " dB line, range " << c.lo << " " << c.hi << ": " << gr;
        }
        for (double db : c.gaps) EXPECT_EQ(brightest(row(c.lo, c.hi, db)), 22) << db << " dB gap, range " << c.lo;
        cairo_surface_destroy(img);
    }
}

}  // namespace
