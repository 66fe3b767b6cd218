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
    };
    for (const std::string& args : CASES) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
        EXPECT_EQ(r.out.rfind("zel-shot: ", 0), 0u) << args << ": " << r.out;
    }
}

}  // namespace
