// zel-shot as a command: it writes the editor's picture at the asked width, with the asked
// parameters, and fails with one line and status 2 on bad input.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "rig.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::string& args) {
    Outcome r;
    // In sanitizer builds LeakSanitizer would add its list of used suppressions to the output.
    const std::string cmd = "LSAN_OPTIONS=print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS} " +
                            std::string(ZEL_BUILD_DIR) + "/zel-shot " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string scratch(const char* name) { return "/tmp/zel-shot-test-" + std::to_string(getpid()) + "-" + name; }

TEST(ShotCli, WritesThePictureAtTheAskedWidth) {
    const std::string png = scratch("a.png");
    const Outcome r = run(std::string(ZEL_MODULE_PATH) + " " + png + " --width 900 --ticks 2 --param Bass=10");
    ASSERT_EQ(r.status, 0) << r.out;
    cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 506);
    // BASS at 10: the pointer at +150 degrees, 0.6 of the radius out (panel scale 900/1390).
    const double s = 900.0 / 1390, a = 150 * M_PI / 180;
    const int x = int((696 + 20 * std::sin(a)) * s), y = int((146 - 20 * std::cos(a)) * s);
    cairo_surface_flush(img);
    const unsigned char* row = cairo_image_surface_get_data(img) + size_t(y) * cairo_image_surface_get_stride(img);
    uint32_t px;
    std::memcpy(&px, row + 4 * size_t(x), 4);
    EXPECT_GT(lum(px & 0xFFFFFF), 180);
    cairo_surface_destroy(img);
    std::remove(png.c_str());
}

uint32_t pngPixel(cairo_surface_t* img, int x, int y) {
    cairo_surface_flush(img);
    uint32_t px;
    std::memcpy(&px,
                cairo_image_surface_get_data(img) + size_t(y) * cairo_image_surface_get_stride(img) + 4 * size_t(x), 4);
    return px & 0xFFFFFF;
}

// --drag and --wheel operate the editor through the X server before the grab: BASS dragged
// 86 pixels up from 2 points at 6 (+30 degrees); two wheel notches up on OUTPUT from 0 dB
// give +2.0 dB, its pointer at +40 degrees.
TEST(ShotCli, DragAndWheelOperateTheEditor) {
    const std::string png = scratch("c.png");
    const double s = 1200.0 / 1390;
    const int bx = int(std::lround(696 * s)), by = int(std::lround(146 * s));
    const int ox = 1120, oy = int(std::lround(260 * s + 72));
    const Outcome r =
        run(std::string(ZEL_MODULE_PATH) + " " + png + " --ticks 2 --param Bass=2 --drag " + std::to_string(bx) + "," +
            std::to_string(by) + ",0,-86 --wheel " + std::to_string(ox) + "," + std::to_string(oy) + ",2");
    ASSERT_EQ(r.status, 0) << r.out;
    cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
    // Pointer tips at 0.6 of the knob radius: BASS at 6 (+30 degrees), not at 2 (-90 degrees).
    auto tip = [&](double cx, double cy, double r, double deg) {
        const double a = deg * M_PI / 180;
        return lum(pngPixel(img, int(cx + r * std::sin(a)), int(cy - r * std::cos(a))));
    };
    EXPECT_GT(tip(696 * s, 146 * s, 20 * s, 30), 180);
    EXPECT_LT(tip(696 * s, 146 * s, 20 * s, -90), 120);
    // OUTPUT +2 dB: position 38/60 of its 300 degrees, -150 + 190 = +40 degrees.
    EXPECT_GT(tip(ox, oy, 13, 40), 150);
    EXPECT_LT(tip(ox, oy, 13, 0), 100);
    cairo_surface_destroy(img);
    std::remove(png.c_str());
}

// A width outside the editor's 700 to 2600 is brought into range with a warning.
TEST(ShotCli, WidthOutOfRangeWarns) {
    const std::string png = scratch("w.png");
    const struct { int asked, got; } CASES[] = {{600, 700}, {3000, 2600}};
    for (const auto& c : CASES) {
        const Outcome r =
            run(std::string(ZEL_MODULE_PATH) + " " + png + " --ticks 0 --width " + std::to_string(c.asked));
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string warning = "zel-shot: warning: the editor takes widths from 700 to 2600: --width " +
                                    std::to_string(c.asked) + " gave " + std::to_string(c.got) + "\n";
        EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
        cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
        EXPECT_EQ(cairo_image_surface_get_width(img), c.got);
        cairo_surface_destroy(img);
    }
    std::remove(png.c_str());
}

// Parameter names and values are read as zel-render reads them; zel-shot has no listing of its
// own, so an unknown name points to zel-render's.
TEST(ShotCli, ParametersAsZelRenderReadsThem) {
    const std::string png = scratch("p.png");
    const std::string mod = ZEL_MODULE_PATH;
    const struct {
        const char* param;
        const char* says;
    } CASES[] = {
        {"Nope=3", "zel-shot: unknown parameter 'Nope' (zel-render --list-params "},
        {"Cathode=1", "zel-shot: parameter 'Cathode caps V1B, V2A, V3B (bass mod)': cannot tell whether '1' means"},
        {"Signal=amp", "zel-shot: parameter 'Signal tap': 'amp' fits 'Speaker output (whole amp)' and"},
    };
    for (const auto& c : CASES) {
        const Outcome r = run(mod + " " + png + " --ticks 0 --param '" + c.param + "'");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("(see --list-params)"), std::string::npos) << r.out;
    }
    const Outcome r = run(mod + " " + png + " --ticks 0 --param 'Signal=FX' --param Treble=11");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("zel-shot: warning: 'Treble' 11 is outside 0 to 10: set to 10.0\n"), std::string::npos)
        << r.out;
    std::remove(png.c_str());
}

TEST(ShotCli, BadInputGivesOneLineAndStatus2) {
    const std::string png = scratch("b.png");
    const std::string mod = ZEL_MODULE_PATH;
    const std::string CASES[] = {
        "",
        mod,
        mod + " " + png + " --width",
        mod + " " + png + " --width 0",
        mod + " " + png + " --ticks -1",
        mod + " " + png + " --param Nope=3",
        mod + " " + png + " --param Bass",
        mod + " " + png + " --frobnicate",
        "/nonexistent.clap " + png,
        mod + " /nonexistent-dir/x.png --ticks 0",
        mod + " " + png + " --drag 1,2,3",
        mod + " " + png + " --drag 1,2,3,4,5",
        mod + " " + png + " --drag 1,2,x,4",
        mod + " " + png + " --wheel 10,10",
        mod + " " + png + " --wheel 10,10,1,",
        mod + " " + png + " --wait -1",
        mod + " " + png + " --wait soon",
    };
    for (const std::string& args : CASES) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
        EXPECT_EQ(r.out.rfind("zel-shot: ", 0), 0u) << args << ": " << r.out;
    }
}

}  // namespace
