// zel-panel: draws the front-panel picture that the editor shows (assets/zel_panel.jpg).
// usage: zel-panel OUT.jpg [--png OUT.png]
//
// 1390 x 260 pixels, baseline JPEG, 3 components. Knob caps, switch bushings and the jack
// sit where the editor draws its pointers, levers and rings, at the places its table of
// controls gives (editor/layout.h); the picture itself carries no pointers and no levers.
// The brushing noise comes from a fixed seed, so the output is the same on every run.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/layout.h"
#include "editor/metal.h"
#include "tools/args.h"
#include "tools/out_name.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// The picture is the editor's panel, one pixel to a panel unit.
constexpr int W = int(kgui::ART_W), H = int(kgui::PANEL_H);
static_assert(W == kgui::ART_W && H == kgui::PANEL_H);
constexpr double PI = 3.14159265358979323846;

// The rule between the switches and the knobs. The controls' places are kgui::CONTROLS'.
constexpr double DIVIDER_X = 392;

void rgb(cairo_t* cr, int r, int g, int b, double a = 1.0) {
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

void font(cairo_t* cr, const char* family, double size, bool bold) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The UTF-8 character at s[i]; advances i past it.
std::string nextChar(const char* s, size_t& i) {
    size_t n = 1;
    while ((static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    std::string one(s + i, n);
    i += n;
    return one;
}

// Width of a text drawn with `track` extra pixels between letters.
double trackedWidth(cairo_t* cr, const char* s, double track) {
    double w = 0;
    for (size_t i = 0; s[i];) {
        const std::string one = nextChar(s, i);
        cairo_text_extents_t e;
        cairo_text_extents(cr, one.c_str(), &e);
        w += e.x_advance + (s[i] ? track : 0);
    }
    return w;
}

// Letter-spaced text centred on x, baseline y.
void tracked(cairo_t* cr, const char* s, double x, double y, double track) {
    double cx = x - trackedWidth(cr, s, track) / 2;
    for (size_t i = 0; s[i];) {
        const std::string one = nextChar(s, i);
        cairo_text_extents_t e;
        cairo_text_extents(cr, one.c_str(), &e);
        cairo_move_to(cr, cx, y);
        cairo_show_text(cr, one.c_str());
        cx += e.x_advance + track;
    }
}

// Panel lettering: light grey with a one-pixel dark drop below, as screen print on metal.
void caption(cairo_t* cr, const char* s, double x, double y, double size, double track, bool bold = true) {
    font(cr, "DejaVu Sans", size, bold);
    rgb(cr, 0, 0, 0, 0.55);
    tracked(cr, s, x + 0.6, y + 1.0, track);
    rgb(cr, 232, 233, 236);
    tracked(cr, s, x, y, track);
}

// Dark brushed metal: a vertical sheen, then thousands of faint horizontal strokes.
void brushedMetal(cairo_t* cr, std::mt19937& rng) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
    cairo_pattern_add_color_stop_rgb(g, 0.00, 0.205, 0.210, 0.222);
    cairo_pattern_add_color_stop_rgb(g, 0.45, 0.150, 0.154, 0.164);
    cairo_pattern_add_color_stop_rgb(g, 1.00, 0.105, 0.108, 0.116);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);

    std::uniform_real_distribution<double> ux(-200, W), uy(0, H), ul(60, 700), ua(0.015, 0.06), u01(0, 1);
    cairo_set_line_width(cr, 1.0);
    for (int i = 0; i < 5200; ++i) {
        const double y = std::floor(uy(rng)) + 0.5, x = ux(rng), len = ul(rng);
        const bool light = u01(rng) < 0.5;
        const double a = ua(rng);
        cairo_pattern_t* s = cairo_pattern_create_linear(x, 0, x + len, 0);
        const double c = light ? 1.0 : 0.0;
        cairo_pattern_add_color_stop_rgba(s, 0, c, c, c, 0);
        cairo_pattern_add_color_stop_rgba(s, 0.5, c, c, c, a);
        cairo_pattern_add_color_stop_rgba(s, 1, c, c, c, 0);
        cairo_set_source(cr, s);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + len, y);
        cairo_stroke(cr);
        cairo_pattern_destroy(s);
    }
    // A soft diagonal glint across the metal.
    cairo_pattern_t* glint = cairo_pattern_create_linear(300, 0, 900, H);
    cairo_pattern_add_color_stop_rgba(glint, 0.0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(glint, 0.5, 1, 1, 1, 0.035);
    cairo_pattern_add_color_stop_rgba(glint, 1.0, 1, 1, 1, 0);
    cairo_set_source(cr, glint);
    cairo_paint(cr);
    cairo_pattern_destroy(glint);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
}

// Thin grey frame with a dark groove inside it; the sheet is a little darker towards its ends.
void frame(cairo_t* cr) {
    cairo_pattern_t* v = cairo_pattern_create_linear(0, 0, W, 0);
    cairo_pattern_add_color_stop_rgba(v, 0.0, 0, 0, 0, 0.28);
    cairo_pattern_add_color_stop_rgba(v, 0.08, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(v, 0.92, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(v, 1.0, 0, 0, 0, 0.28);
    cairo_set_source(cr, v);
    cairo_paint(cr);
    cairo_pattern_destroy(v);
    roundedRect(cr, 3.5, 3.5, W - 7, H - 7, 6);
    rgb(cr, 128, 131, 138);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
    roundedRect(cr, 6.5, 6.5, W - 13, H - 13, 4);
    rgb(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // Bevel: light along the top edge, shade along the bottom.
    cairo_rectangle(cr, 8, 7.5, W - 16, 1);
    rgb(cr, 255, 255, 255, 0.10);
    cairo_fill(cr);
    cairo_rectangle(cr, 8, H - 9, W - 16, 1);
    rgb(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
}

// A chrome disc lit from the upper left.
void chrome(cairo_t* cr, double x, double y, double r, double lo = 0.32, double hi = 0.92) {
    cairo_pattern_t* p = cairo_pattern_create_radial(x - r * 0.35, y - r * 0.4, r * 0.1, x, y, r);
    cairo_pattern_add_color_stop_rgb(p, 0, hi, hi, hi + 0.01);
    cairo_pattern_add_color_stop_rgb(p, 0.6, (hi + lo) / 2, (hi + lo) / 2, (hi + lo) / 2 + 0.01);
    cairo_pattern_add_color_stop_rgb(p, 1, lo, lo, lo + 0.02);
    cairo_arc(cr, x, y, r, 0, 2 * PI);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Raised-head screw with a cross slot.
void screw(cairo_t* cr, double x, double y) {
    cairo_arc(cr, x + 0.8, y + 1.2, 6.5, 0, 2 * PI);
    rgb(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    chrome(cr, x, y, 6, 0.30, 0.85);
    cairo_set_line_width(cr, 1.6);
    rgb(cr, 30, 30, 32);
    for (double a : {0.6, 0.6 + PI / 2}) {
        cairo_move_to(cr, x - 4 * std::cos(a), y - 4 * std::sin(a));
        cairo_line_to(cr, x + 4 * std::cos(a), y + 4 * std::sin(a));
    }
    cairo_stroke(cr);
}

// The jack's nut; no hole, a chrome ring fills it.
constexpr zww::NutLook JACK_NUT = {
    .r = 20,
    .cornerDeg = 30,
    .sheen = {{0.88, 0.88, 0.89}, {0.58, 0.59, 0.61}, {0.30, 0.31, 0.33}},
    .edge = {40, 41, 44},
};

// Quarter-inch jack: a knurled chrome nut with a dark socket.
void jack(cairo_t* cr) {
    const kgui::Control& c = kgui::control(kgui::ID_JACK);
    const double x = c.x, y = c.y;
    caption(cr, c.caption, x, 108, 12.5, 2.2);
    cairo_arc(cr, x + 1, y + 1.5, 21, 0, 2 * PI);
    rgb(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    zww::hexNut(cr, x, y, JACK_NUT);
    chrome(cr, x, y, 14, 0.35, 0.80);
    cairo_arc(cr, x, y, 10.5, 0, 2 * PI);
    rgb(cr, 12, 12, 13);
    cairo_fill(cr);
}

// A bushing's nut, a corner pointing right.
constexpr zww::NutLook BUSHING_NUT = {
    .r = 12,
    .cornerDeg = 0,
    .sheen = {{0.92, 0.92, 0.93}, {0.62, 0.63, 0.65}, {0.36, 0.37, 0.39}},
    .edge = {45, 46, 50},
    .holeR = 6.5,
    .hole = {22, 22, 24},
};

// Toggle-switch bushing: a hex nut on a round washer; the lever is the editor's.
void bushing(cairo_t* cr, double x, double y) {
    cairo_arc(cr, x + 1, y + 1.5, 17, 0, 2 * PI);
    rgb(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    chrome(cr, x, y, 16.5, 0.28, 0.70);
    zww::hexNut(cr, x, y, BUSHING_NUT);
}

void switches(cairo_t* cr) {
    const char* up[3] = {"BRIGHT", "CRUNCH", "OVERDRIVE"};
    const char* down[3] = {"NORMAL", "CLEAN", "NORMAL"};
    double x[3];
    for (int i = 0; i < 3; ++i) {
        const kgui::Control& c = kgui::control(kgui::ID_SWITCH + i);
        x[i] = c.x;
        caption(cr, up[i], c.x, 92, 10.5, 1.2);
        caption(cr, down[i], c.x, 209, 10.5, 1.2);
        bushing(cr, c.x, c.y);
    }
    // The first two belong to the normal channel: a rule under them, the caption beneath.
    rgb(cr, 200, 202, 207, 0.85);
    cairo_rectangle(cr, x[0] - 34, 220, x[1] - x[0] + 68, 1.2);
    cairo_fill(cr);
    caption(cr, "NORMAL CHANNEL", (x[0] + x[1]) / 2, 238, 10, 1.6);
    caption(cr, "CHANNEL", x[2], 238, 10, 1.6);
}

void divider(cairo_t* cr) {
    cairo_rectangle(cr, DIVIDER_X - 0.5, 84, 1, 160);
    rgb(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    cairo_rectangle(cr, DIVIDER_X + 0.5, 84, 1, 160);
    rgb(cr, 190, 192, 198, 0.45);
    cairo_fill(cr);
}

// Black knob cap with a knurled skirt, a dot ring and the 0 to 10 scale, for a panel knob c.
void knob(cairo_t* cr, const kgui::Control& c) {
    const double x = c.x, y = c.y, r = c.r;
    // Scale: eleven dots from -150 to +150 degrees clockwise from straight up, figures outside.
    for (int i = 0; i <= 10; ++i) {
        const double a = (-150 + 30.0 * i) * PI / 180;
        const double dx = std::sin(a), dy = -std::cos(a);
        cairo_arc(cr, x + 42 * dx, y + 42 * dy, i % 5 == 0 ? 2.1 : 1.6, 0, 2 * PI);
        rgb(cr, 236, 237, 240);
        cairo_fill(cr);
        char num[4];
        std::snprintf(num, sizeof num, "%d", i);
        font(cr, "DejaVu Sans", 10.5, true);
        cairo_text_extents_t e;
        cairo_text_extents(cr, num, &e);
        const double tx = x + 53 * dx - e.width / 2 - e.x_bearing, ty = y + 53 * dy - e.height / 2 - e.y_bearing;
        rgb(cr, 0, 0, 0, 0.5);
        cairo_move_to(cr, tx + 0.6, ty + 1);
        cairo_show_text(cr, num);
        rgb(cr, 226, 228, 232);
        cairo_move_to(cr, tx, ty);
        cairo_show_text(cr, num);
    }
    // Drop shadow.
    cairo_pattern_t* sh = cairo_pattern_create_radial(x + 2, y + 4, r * 0.8, x + 2, y + 4, r + 7);
    cairo_pattern_add_color_stop_rgba(sh, 0, 0, 0, 0, 0.7);
    cairo_pattern_add_color_stop_rgba(sh, 1, 0, 0, 0, 0);
    cairo_arc(cr, x + 2, y + 4, r + 7, 0, 2 * PI);
    cairo_set_source(cr, sh);
    cairo_fill(cr);
    cairo_pattern_destroy(sh);
    // Knurled skirt: fine alternating flutes.
    for (int i = 0; i < 72; ++i) {
        const double a0 = i * 2 * PI / 72, a1 = (i + 1) * 2 * PI / 72;
        cairo_move_to(cr, x, y);
        cairo_arc(cr, x, y, r, a0, a1);
        cairo_close_path(cr);
        const double lit = 0.5 + 0.5 * std::cos(a0 + PI * 0.75);  // light from the upper left
        const double v = (i % 2 ? 0.055 : 0.10) + 0.09 * lit;
        cairo_set_source_rgb(cr, v, v, v * 1.04);
        cairo_fill(cr);
    }
    // Cap top: a slightly smaller dome with a soft highlight.
    cairo_pattern_t* top = cairo_pattern_create_radial(x - 9, y - 11, 2, x, y, r * 0.86);
    cairo_pattern_add_color_stop_rgb(top, 0, 0.25, 0.25, 0.27);
    cairo_pattern_add_color_stop_rgb(top, 0.55, 0.09, 0.09, 0.10);
    cairo_pattern_add_color_stop_rgb(top, 1, 0.035, 0.035, 0.04);
    cairo_arc(cr, x, y, r * 0.86, 0, 2 * PI);
    cairo_set_source(cr, top);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(top);
    cairo_set_line_width(cr, 1.0);
    rgb(cr, 0, 0, 0, 0.8);
    cairo_stroke(cr);
    // Rim light on the upper edge of the skirt.
    cairo_arc(cr, x, y, r - 0.5, PI * 1.05, PI * 1.7);
    rgb(cr, 255, 255, 255, 0.18);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // Title below the scale; two-word titles on two lines.
    const std::string t = c.caption;
    const size_t sp = t.find(' ');
    if (sp == std::string::npos) {
        caption(cr, t.c_str(), x, 230, 11, 1.4);
    } else {
        caption(cr, t.substr(0, sp).c_str(), x, 222, 9, 1.6);
        caption(cr, t.substr(sp + 1).c_str(), x, 236, 11, 1.4);
    }
}

// The maker's mark: a ring with a stylised K, then the wordmark.
void logo(cairo_t* cr) {
    const double cx = 44, cy = 42;
    cairo_arc(cr, cx, cy, 19, 0, 2 * PI);
    rgb(cr, 240, 240, 242);
    cairo_set_line_width(cr, 2.6);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 14.5, 0, 2 * PI);
    rgb(cr, 200, 46, 36);
    cairo_fill(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_width(cr, 3.2);
    rgb(cr, 250, 250, 250);
    cairo_move_to(cr, cx - 5.5, cy - 8.5);
    cairo_line_to(cr, cx - 5.5, cy + 8.5);
    cairo_move_to(cr, cx + 6, cy - 8.5);
    cairo_line_to(cr, cx - 3.5, cy);
    cairo_line_to(cr, cx + 6.5, cy + 8.5);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    font(cr, "DejaVu Serif", 30, true);
    const char* word = "Kestova";
    cairo_text_extents_t e;
    cairo_text_extents(cr, word, &e);
    rgb(cr, 0, 0, 0, 0.6);
    cairo_move_to(cr, 74 + 1, 53 + 1.5);
    cairo_show_text(cr, word);
    rgb(cr, 250, 250, 250);
    cairo_move_to(cr, 74, 53);
    cairo_show_text(cr, word);
    font(cr, "DejaVu Sans", 8.5, true);
    rgb(cr, 190, 193, 200);
    const double under = 74 + e.x_advance / 2;
    tracked(cr, "AMPLIFICATION", under, 66, 2.4);
}

// The model designation, right-aligned at the top.
void model(cairo_t* cr) {
    const double right = W - 30;
    font(cr, "DejaVu Sans", 34, true);
    const char* name = "ZEL-100";
    const double wname = trackedWidth(cr, name, 3);
    rgb(cr, 0, 0, 0, 0.6);
    tracked(cr, name, right - wname / 2 + 1, 52 + 1.5, 3);
    rgb(cr, 252, 252, 252);
    tracked(cr, name, right - wname / 2, 52, 3);
    font(cr, "DejaVu Sans", 9, true);
    const char* sub = "ALL TUBE  \xC2\xB7  TWO CHANNEL  \xC2\xB7  100 WATT";
    const double wsub = trackedWidth(cr, sub, 1.6);
    rgb(cr, 196, 199, 206);
    tracked(cr, sub, right - wsub / 2, 68, 1.6);
    // A thin red accent between the designation and the rest of the panel.
    rgb(cr, 200, 46, 36, 0.9);
    cairo_rectangle(cr, right - wname - 150, 40, 130, 2);
    cairo_fill(cr);
}

const char USAGE[] =
    "usage: zel-panel OUT.jpg [--png OUT.png]\n"
    "  Draws the front-panel picture the editor shows (1390 x 260, baseline JPEG) into OUT.jpg,\n"
    "  and with --png the same picture without JPEG loss into OUT.png. The output is the same on\n"
    "  every run.\n";

int run(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--png") == 0))
        throw ztool::Error("want OUT.jpg [--png OUT.png] (see --help)");
    for (int i = 1; i < argc; i += 2)
        if (std::string why = ztool::dashName(argv[i]); !why.empty()) throw ztool::Error(why);
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(surf);
    std::mt19937 rng(1390260);
    brushedMetal(cr, rng);
    frame(cr);
    screw(cr, 16, 130);
    screw(cr, W - 16, 130);
    logo(cr);
    model(cr);
    jack(cr);
    switches(cr);
    divider(cr);
    for (const kgui::Control& c : kgui::CONTROLS)
        if (c.kind == kgui::Kind::PANEL_KNOB) knob(cr, c);
    cairo_destroy(cr);
    cairo_surface_flush(surf);

    if (argc == 4 && cairo_surface_write_to_png(surf, argv[3]) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surf);
        throw ztool::Error(std::string("cannot write ") + argv[3]);
    }
    // RGB24 words are 0x00RRGGBB in native order; the encoder wants R, G, B bytes.
    std::vector<unsigned char> rgbBytes(size_t(W) * H * 3);
    const unsigned char* data = cairo_image_surface_get_data(surf);
    const int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t px;
            std::memcpy(&px, data + size_t(y) * stride + 4 * size_t(x), 4);
            unsigned char* o = &rgbBytes[(size_t(y) * W + x) * 3];
            o[0] = (px >> 16) & 0xFF;
            o[1] = (px >> 8) & 0xFF;
            o[2] = px & 0xFF;
        }
    cairo_surface_destroy(surf);
    if (!stbi_write_jpg(argv[1], W, H, 3, rgbBytes.data(), 90))
        throw ztool::Error(std::string("cannot write ") + argv[1]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ztool::toolMain("zel-panel", argc, argv, {USAGE}, run); }
