// kgui::Gui::drawTo into an image, without X: the texts, bars and captions of the control
// strip for readings a host cannot produce on demand. A text is found by drawing it, and a
// near miss, the way the editor places text; on the pixels where the two differ the frame
// must match the right one.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>

#include "editor/gui.h"
#include "editor/outlined_text.h"
#include "shell/params.h"

namespace {

// One rendered editor picture with its inputs: v stands in for the parameters, g holds the meter
// readings and size. Tests set these, call draw(), then read pixels. The getParam lambda captures
// this, so a Frame must stay where it was built; a copy would still read the first one's v.
struct Frame {
    kgui::Gui g;
    double v[N_PARAMS];
    cairo_surface_t* img = nullptr;

    Frame() {
        for (int p = 0; p < N_PARAMS; ++p) v[p] = PD[p].def;
        g.getParam = [this](int p) { return v[p]; };
        g.w = 1200;
        g.h = 674;
    }
    ~Frame() {
        if (img) cairo_surface_destroy(img);
    }
    // Every change to v or g needs another draw() before it shows in img. The previous image is
    // freed first, so a Frame can be redrawn repeatedly. Until the first call img is null and no
    // pixel can be read.
    void draw() {
        if (img) cairo_surface_destroy(img);
        img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.w, g.h);
        cairo_t* cr = cairo_create(img);
        g.drawTo(cr);
        cairo_destroy(cr);
        // Cairo requires a flush before the pixel memory is read directly.
        cairo_surface_flush(img);
    }
    // Pixel at strip coordinates (strip scale 1 at width 1200).
    uint32_t strip(double x, double y) const { return pixel(img, int(x), int(y + 260 * 1200.0 / 1390)); }

    // Rows are stride bytes apart, which may exceed 4 * width. The top byte of an RGB24 pixel is
    // undefined, so it is masked off before colours are compared. There is no bounds check: x and
    // y must lie inside the image.
    static uint32_t pixel(cairo_surface_t* s, int x, int y) {
        uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s) + 4 * size_t(x),
                    4);
        return p & 0xFFFFFF;
    }
};

enum Align { LEFT, CENTRE };

// Where a text sits, in strip coordinates: y is the baseline, x the left edge or the centre of the
// ink. bg must match the frame's background there, because antialiased glyph edges blend with it.
struct TextPlace {
    double x, y, size;
    bool bold;
    Align align;
    int bg[3];
};

// Draws s alone on a plain background the size of the frame, so that the same x and y address the
// same spot in both. The caller destroys the returned surface.
cairo_surface_t* drawText(const Frame& f, const TextPlace& t, const char* s, int rgb[3]) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.g.w, f.g.h);
    cairo_t* cr = cairo_create(img);
    cairo_set_source_rgb(cr, t.bg[0] / 255.0, t.bg[1] / 255.0, t.bg[2] / 255.0);
    cairo_paint(cr);
    // The translation comes before the scale, so the strip's offset stays in image pixels: 260 *
    // 1200 / 1390 = 224.5 at width 1200.
    cairo_translate(cr, 0, 260 * f.g.w / 1390.0);
    cairo_scale(cr, f.g.w / 1200.0, f.g.w / 1200.0);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           t.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, t.size);
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
    cairo_text_extents_t e;
    cairo_path_t* path = kgui::outline(cr, s, &e);
    // Subtracting x_bearing puts the ink itself, not the pen origin, at t.x; centred text also
    // moves left by half its ink width.
    kgui::fillOutline(cr, path, t.x - (t.align == CENTRE ? e.width / 2 : 0) - e.x_bearing, t.y);
    cairo_destroy(cr);
    cairo_surface_flush(img);
    return img;
}

int lum(uint32_t p) { return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3; }

// True when, on the pixels where `right` and `wrong` differ, the frame shows `right` exactly.
::testing::AssertionResult shows(const Frame& f, const TextPlace& t, int rgb[3], const char* right, const char* wrong) {
    cairo_surface_t* a = drawText(f, t, right, rgb);
    cairo_surface_t* b = drawText(f, t, wrong, rgb);
    const double y0 = 260 * f.g.w / 1390.0;
    int n = 0, badA = 0;
    // The search window adds t.x and t.y unscaled, which fits frames 1200 wide, where the strip
    // scale is 1. Columns are clipped to the image, rows are not.
    for (int y = int(y0 + t.y - t.size - 2); y < int(y0 + t.y + 5); ++y)
        for (int x = std::max(0, int(t.x - 150)); x < std::min(f.g.w, int(t.x + 150)); ++x) {
            const uint32_t pa = Frame::pixel(a, x, y), pb = Frame::pixel(b, x, y);
            // Only clear differences count; faint ones on glyph edges would say little about which
            // text is shown.
            if (std::abs(lum(pa) - lum(pb)) < 40) continue;
            ++n;
            // The tolerance of 8 is narrow enough to tell VALUE from OVER in solid ink: their
            // averages are 210 and 200.
            if (std::abs(lum(Frame::pixel(f.img, x, y)) - lum(pa)) > 8) ++badA;
        }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    // Without this, two texts that render alike would pass with nothing compared.
    if (n == 0) return ::testing::AssertionFailure() << "'" << right << "' and '" << wrong << "' look the same";
    // Up to 5 % of the pixels may be off. The division is integral, so with fewer than 20
    // differing pixels none may be.
    if (badA > n / 20)
        return ::testing::AssertionFailure() << badA << " of " << n << " pixels differ from '" << right << "'";
    return ::testing::AssertionSuccess();
}

int VALUE[3] = {207, 209, 214};
int LABEL[3] = {154, 158, 166};
int OVER[3] = {255, 179, 168};
constexpr int STRIP[3] = {25, 27, 31};

// Rows are 16 apart from y = 30, with the baseline 10 below the row's top: row 6 starts at 126 and
// its text stands on 136.
TextPlace meterText(int row) { return {890, 30 + 16.0 * row + 10, 11.5, false, LEFT, {STRIP[0], STRIP[1], STRIP[2]}}; }
TextPlace meterLabel(int row) { return {665, 30 + 16.0 * row + 10, 11.5, false, LEFT, {STRIP[0], STRIP[1], STRIP[2]}}; }
// Exact matches, so probes must hit solid fill; a blended pixel at a bar's end matches none of
// these colours.
bool isRed(uint32_t p) { return p == 0xFF3B2A; }
bool isBar(uint32_t p) { return p == 0xFF3B2A || p == 0xE8B23C || p == 0x3EC25A; }

TEST(Draw, ChannelNamesTheSecondMeterRow) {
    Frame f;
    f.v[8] = 1;
    f.draw();
    EXPECT_TRUE(shows(f, meterLabel(1), LABEL, "V2A overdrive", "V1A normal"));
    f.v[8] = 0;
    f.draw();
    EXPECT_TRUE(shows(f, meterLabel(1), LABEL, "V1A normal", "V2A overdrive"));
}

TEST(Draw, PowerRow) {
    struct Case {
        double watts;
        const char* text;
        const char* near;
        int* colour;
    };
    // The cases cover a reading too small to show, rounding to one decimal, and a large value
    // without decimals in the warning colour.
    const Case CASES[] = {{0.04, "-", "0.0 W", VALUE}, {7.26, "7.3 W", "7.2 W", VALUE}, {120, "120 W", "12 W", OVER}};
    for (const Case& c : CASES) {
        Frame f;
        f.g.active = true;
        f.g.meter[6] = c.watts;
        f.draw();
        EXPECT_TRUE(shows(f, meterText(6), c.colour, c.text, c.near)) << c.watts;
    }
    // 120 W: a red bar to 48 % of the track.
    Frame f;
    f.g.active = true;
    f.g.meter[6] = 120;
    f.draw();
    const double top = 30 + 16 * 6;
    // The bar ends at 771 + 108 * 0.48 = 822.8. Probing 1.5 to either side, at columns 821 and
    // 824, avoids the blended end pixel.
    EXPECT_TRUE(isRed(f.strip(771 + 108 * 0.48 - 1.5, top + 5)));
    EXPECT_FALSE(isBar(f.strip(771 + 108 * 0.48 + 1.5, top + 5)));
}

TEST(Draw, StageOverdrivenFillsRed) {
    Frame f;
    f.g.active = true;
    // 2.0 runs past the track's end: the text still gives 200 %, while the bar stops at the track,
    // red from column 772 to 877.
    f.g.meter[2] = 2.0;
    f.g.meter[3] = 0.6;  // 40 % of the track, green (warn starts above 0.7)
    f.draw();
    EXPECT_TRUE(shows(f, meterText(2), OVER, "200 %", "100 %"));
    EXPECT_TRUE(isRed(f.strip(772, 30 + 16 * 2 + 5)));
    EXPECT_TRUE(isRed(f.strip(877.5, 30 + 16 * 2 + 5)));
    EXPECT_TRUE(shows(f, meterText(3), VALUE, "60 %", "80 %"));
    EXPECT_EQ(f.strip(771 + 108 * 0.4 - 1.5, 30 + 16 * 3 + 5), 0x3EC25Au);
    EXPECT_FALSE(isBar(f.strip(771 + 108 * 0.4 + 1.5, 30 + 16 * 3 + 5)));
}

// Idle or inactive: every row "-", no bar, only the 100 % marks. The preamp tap leaves out
// rows 4 to 6 even while active.
TEST(Draw, RowsWithoutReadings) {
    for (int mode = 0; mode < 2; ++mode) {
        Frame f;
        // Every row gets a nonzero reading, so a "-" can only come from the inactive state or the
        // tap, not from an empty meter.
        for (double& m : f.g.meter) m = 0.9;
        f.g.active = mode == 1;
        if (mode == 1) f.v[17] = 1;
        f.draw();
        for (int i = 0; i < 7; ++i) {
            const bool hidden = mode == 0 || i >= 4;
            const double top = 30 + 16.0 * i;
            EXPECT_EQ(isBar(f.strip(773, top + 5)), !hidden) << "mode " << mode << " row " << i;
            EXPECT_TRUE(shows(f, meterText(i), VALUE, hidden ? "-" : (i < 6 ? "90 %" : "0.9 W"), hidden ? "90 %" : "-"))
                << "mode " << mode << " row " << i;
        }
    }
}

TEST(Draw, OversamplingCaption) {
    const TextPlace caption{70, 144, 12, false, CENTRE, {STRIP[0], STRIP[1], STRIP[2]}};
    Frame f;
    f.v[12] = 2;
    // The caption depends on the setting and on what runs: 2 against 1 means a switch is pending,
    // and once both are 2 the setting's own note returns.
    f.g.osShown = 1;  // 2x engines still run
    f.draw();
    EXPECT_TRUE(shows(f, caption, LABEL, "switching ...", "needs > 1 core"));
    f.g.osShown = 2;
    f.draw();
    EXPECT_TRUE(shows(f, caption, LABEL, "needs > 1 core", "switching ..."));
    f.v[12] = 0;
    f.g.osShown = 0;
    f.draw();
    EXPECT_TRUE(shows(f, caption, LABEL, "while playing", "switching ..."));
}

TEST(Draw, InputAndOutputReadouts) {
    const TextPlace in{1010, 131, 12, false, CENTRE, {STRIP[0], STRIP[1], STRIP[2]}};
    const TextPlace out{1120, 131, 12, false, CENTRE, {STRIP[0], STRIP[1], STRIP[2]}};
    Frame f;
    f.v[11] = 5000;
    f.v[13] = -6.5;
    f.draw();
    // The dBu figure treats the millivolts as a sine's peak: 5000 mV is 3.54 V RMS, and 20 *
    // log10(3.54 / 0.775) = 13.2.
    EXPECT_TRUE(shows(f, in, VALUE, "5000 mV \xC2\xB7 +13.2 dBu", "5000 mV \xC2\xB7 +13.7 dBu"));
    EXPECT_TRUE(shows(f, out, VALUE, "-6.5 dB", "-6.0 dB"));
    f.v[11] = 100;
    f.draw();
    EXPECT_TRUE(shows(f, in, VALUE, "100 mV \xC2\xB7 -20.8 dBu", "100 mV \xC2\xB7 -20.3 dBu"));
}

TEST(Draw, InputReferenceLine) {
    const TextPlace line{1010, 148, 11, false, CENTRE, {STRIP[0], STRIP[1], STRIP[2]}};
    Frame f;
    f.draw();
    EXPECT_TRUE(shows(f, line, LABEL, "at your peak (not heard yet)", "at your peak (-6.0 dBFS) \xC2\xB7 reset"));
    f.g.inDb = -6.02;
    f.draw();
    EXPECT_TRUE(shows(f, line, LABEL, "at your peak (-6.0 dBFS) \xC2\xB7 reset", "at your peak (not heard yet)"));
    // inDb keeps its -6.02, so this also checks that the setting overrides a heard peak. The near
    // miss lacks just one space, which in centred text shifts both halves by half a space.
    f.v[14] = 1;
    f.draw();
    EXPECT_TRUE(shows(f, line, LABEL, "at 0 dBFS (old)  \xC2\xB7 click: auto", "at 0 dBFS (old) \xC2\xB7 click: auto"));
}

}  // namespace
