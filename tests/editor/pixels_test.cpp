// What the editor draws, probed on grabs of the host window: knob pointers, switch levers,
// the drive meters and the INPUT readout.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor/outlined_text.h"
#include "rig.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The brightest pixel of the 3 x 3 block around the pixel that contains (x, y).
int brightestNear(const zh::Shot& s, double x, double y) {
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::max(best, lum(s.at(int(std::floor(x)) + dx, int(std::floor(y)) + dy)));
    return best;
}

// The pointer's angle in degrees clockwise from straight up, measured on a circle sweep around
// (cx, cy): the brightness-weighted mean angle of the bright part of the sweep between radius
// r0 and r1 (sampled every 0.25 degrees, wrapped around the expected angle).
double pointerAngle(const zh::Shot& s, double cx, double cy, double r0, double r1, double expected) {
    std::vector<std::pair<double, double>> sweep;  // angle, summed brightness
    double peak = 0;
    for (double a = expected - 90; a <= expected + 90; a += 0.25) {
        double sum = 0;
        for (double rho = r0; rho <= r1; rho += 1)
            sum += lum(s.at(int(cx + rho * std::sin(a * PI / 180)), int(cy - rho * std::cos(a * PI / 180))));
        sweep.push_back({a, sum});
        peak = std::max(peak, sum);
    }
    double wsum = 0, asum = 0;
    for (auto [a, v] : sweep)
        if (v > 0.6 * peak) wsum += v, asum += a * v;
    return asum / wsum;
}

// At width 1390 panel units are pixels. A pointer at `deg` is a bright line from 0.3 to 0.92
// of the radius; elsewhere on the cap it is dark.
TEST(Pixels, KnobPointerAngles) {
    Rig r;
    // knob k shows parameter k: 0 -> -150, 5 -> up, 7.3 -> +69, 10 -> +150 degrees.
    r.set({{0, 0.0}, {1, 5.0}, {2, 7.3}, {3, 10.0}, {4, 2.5}});
    r.open(1390);
    const zh::Shot s = r.shot();
    ASSERT_EQ(s.w, 1390);
    const double DEG[5] = {-150, 0, 69, 150, -75};
    for (int k = 0; k < 5; ++k) {
        const double cx = 452 + 122 * k, cy = 146;
        EXPECT_NEAR(pointerAngle(s, cx, cy, 14, 29, DEG[k]), DEG[k], 1.0) << "knob " << k;
        for (double off : {0.0, 40.0, -40.0, 180.0}) {
            const double a = (DEG[k] + off) * PI / 180;
            for (double rho : {15.0, 22.0, 28.0}) {
                const int l = brightestNear(s, cx + rho * std::sin(a), cy - rho * std::cos(a));
                if (off == 0)
                    EXPECT_GT(l, 200) << "knob " << k << " radius " << rho;
                else
                    EXPECT_LT(l, 110) << "knob " << k << " off by " << off << " radius " << rho;
            }
        }
    }
}

// A lever is the light grey 216, 218, 223 above its pivot when the switch is on, below when off.
TEST(Pixels, LeverPositions) {
    struct Case {
        double bright, crunch, channel;
    };
    for (const Case c : {Case{1, 0, 1}, Case{0, 1, 0}}) {
        Rig r;
        r.set({{10, c.bright}, {9, c.crunch}, {8, c.channel}});
        r.open(1390);
        const zh::Shot s = r.shot();
        const double X[3] = {170, 250, 340};
        const double ON[3] = {c.bright, c.crunch, c.channel};
        for (int i = 0; i < 3; ++i) {
            const uint32_t up = s.at(int(X[i]), 146 - 30), down = s.at(int(X[i]), 146 + 30);
            const uint32_t lever = 0xD8DADF, other = ON[i] > 0.5 ? down : up;
            EXPECT_EQ(ON[i] > 0.5 ? up : down, lever) << "switch " << i;
            EXPECT_NE(other, lever) << "switch " << i;
            EXPECT_LT(lum(other), 150) << "switch " << i;
        }
    }
}

// Meter rows: bar pixels are saturated colour; the text right of the bar is "-" when there is
// no reading (a short, flat mark) and a figure otherwise.
struct MeterRow {
    bool bar;   // some saturated pixel inside the track
    int textW;  // extent of the bright text pixels right of the track
    int textH;
};

MeterRow meterRow(const zh::Shot& s, int i) {
    const double u = s.w / 1200.0, y0 = 260 * s.w / 1390.0;
    const double top = 30 + 16 * i;
    MeterRow m{false, 0, 0};
    for (double bx = 772; bx < 878; bx += 0.5) {
        const uint32_t p = s.at(int(bx * u), int(y0 + (top + 5.5) * u));
        if (chroma(p) > 60) m.bar = true;
    }
    int x0 = 1 << 30, x1 = -1, yTop = 1 << 30, yBot = -1;
    for (int y = int(y0 + top * u); y < int(y0 + (top + 13) * u); ++y)
        for (int x = int(886 * u); x < int(940 * u); ++x)
            if (lum(s.at(x, y)) > 110) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                yTop = std::min(yTop, y), yBot = std::max(yBot, y);
            }
    if (x1 >= 0) m.textW = x1 - x0 + 1, m.textH = yBot - yTop + 1;
    return m;
}

bool isDash(const MeterRow& m) { return !m.bar && m.textW > 0 && m.textW <= 6 && m.textH <= 3; }

TEST(Pixels, MetersShowDashesWhileInactive) {
    Rig r;
    r.open(1200);
    const zh::Shot s = r.shot();
    for (int i = 0; i < 7; ++i) {
        const MeterRow m = meterRow(s, i);
        EXPECT_TRUE(isDash(m)) << "row " << i << " bar " << m.bar << " text " << m.textW << "x" << m.textH;
    }
}

TEST(Pixels, MetersShowBarsWhilePlayingAndTheTapHidesThePowerStages) {
    Rig r;
    r.set({{1, 8.0}});  // overdrive channel with some gain: every stage moves
    r.play(0.5);
    r.open(1200);
    zh::Shot s = r.shot();
    for (int i = 0; i < 7; ++i) {
        const MeterRow m = meterRow(s, i);
        EXPECT_TRUE(m.bar) << "row " << i;
        EXPECT_GT(m.textW, 8) << "row " << i;
    }
    r.set({{17, 1.0}});  // tap after the preamp: rows 4 to 6 are left out
    s = r.shot();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(isDash(meterRow(s, i)), i >= 4) << "row " << i;
}

// The INPUT readout: the text drawn by cairo into an image at the same place, as the editor
// draws it, for the right text and for a near miss; on the pixels where the two candidates
// differ, the grab must look like the right one.
cairo_surface_t* drawReadout(const zh::Shot& s, const char* text) {
    const double u = s.w / 1200.0, y0 = 260 * s.w / 1390.0;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.w, s.h);
    cairo_t* cr = cairo_create(img);
    cairo_set_source_rgb(cr, 25 / 255.0, 27 / 255.0, 31 / 255.0);
    cairo_paint(cr);
    cairo_translate(cr, 0, y0);
    cairo_scale(cr, u, u);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 207 / 255.0, 209 / 255.0, 214 / 255.0);
    cairo_text_extents_t e;
    cairo_path_t* path = kgui::outline(cr, text, &e);
    kgui::fillOutline(cr, path, 1010 - e.width / 2 - e.x_bearing, 131);
    cairo_destroy(cr);
    cairo_surface_flush(img);
    return img;
}

uint32_t pixelOf(cairo_surface_t* img, int x, int y) {
    const unsigned char* row = cairo_image_surface_get_data(img) + size_t(y) * cairo_image_surface_get_stride(img);
    uint32_t p;
    std::memcpy(&p, row + 4 * size_t(x), 4);
    return p & 0xFFFFFF;
}

// Mean brightness distance of the grab to the right and to the wrong text, on differing pixels.
std::pair<double, double> readoutDistances(const zh::Shot& s, const char* right, const char* wrong) {
    cairo_surface_t* a = drawReadout(s, right);
    cairo_surface_t* b = drawReadout(s, wrong);
    const double u = s.w / 1200.0, y0 = 260 * s.w / 1390.0;
    double da = 0, db = 0;
    int n = 0;
    for (int y = int(y0 + 118 * u); y < int(y0 + 135 * u); ++y)
        for (int x = int(920 * u); x < int(1100 * u); ++x) {
            const int la = lum(pixelOf(a, x, y)), lb = lum(pixelOf(b, x, y)), got = lum(s.at(x, y));
            if (std::abs(la - lb) < 40) continue;
            da += std::abs(got - la);
            db += std::abs(got - lb);
            ++n;
        }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return {n ? da / n : 1e9, n ? db / n : 1e9};
}

TEST(Pixels, InputReadoutAndPointer) {
    Rig r;
    r.open(1200);
    const zh::Shot s = r.shot();
    for (const char* wrong : {"100 mV \xC2\xB7 -20.3 dBu", "101 mV \xC2\xB7 -20.8 dBu", "100 mV \xC2\xB7 +20.8 dBu"}) {
        const auto [dRight, dWrong] = readoutDistances(s, "100 mV \xC2\xB7 -20.8 dBu", wrong);
        EXPECT_LT(dRight, 20) << wrong;
        EXPECT_GT(dWrong, 3 * dRight + 40) << wrong;
    }
    // 100 mV puts the INPUT pointer at about +12 degrees (strip knob centre 1010, 72).
    const double u = s.w / 1200.0, y0 = 260 * s.w / 1390.0;
    EXPECT_NEAR(pointerAngle(s, 1010 * u, y0 + 72 * u, 8 * u, 18 * u, 12.2), 12.2, 1.5);
    for (double off : {0.0, 30.0, -30.0}) {
        const double a = (12.2 + off) * PI / 180;
        const int l = brightestNear(s, (1010 + 14 * std::sin(a)) * u, y0 + (72 - 14 * std::cos(a)) * u);
        if (off == 0)
            EXPECT_GT(l, 200);
        else
            EXPECT_LT(l, 60);
    }
}

}  // namespace
