// The editor object; the table that places its controls is editor/layout.h.
//
// Everything here lives on the host's main thread: the "clap.gui" functions, the timer
// and the instance's destruction are the only callers, always under EditorState::editM.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/layout.h"

// The embedded panel picture (assets/zel_panel.jpg), a baseline JPEG of 1390 x 260.
extern const unsigned char ZELPANEL_JPG[];
extern const unsigned long ZELPANEL_JPG_SIZE;

namespace kgui {

struct Gui {
    Display* dpy = nullptr;            // the instance's display, copied when the window is made
    Window win = 0;                    // our child window, 0 when there is none
    Window parent = 0;                 // the host's window
    cairo_surface_t* surf = nullptr;   // Xlib surface of win
    cairo_surface_t* panel = nullptr;  // the decoded panel picture (RGB24), kept across re-parenting
    int32_t w = 0, h = 0;              // window size in pixels

    // Installed by g_create; each holds the instance.
    std::function<double(int)> getParam;
    std::function<void(int, double)> setParam;
    std::function<std::string()> statusText;
    std::function<void(int, bool)> gesture;
    double inDb = -999.0;  // input peak in dBFS; -999 none heard yet
    std::function<void()> resetPeak;
    double meter[7] = {};  // peak-held stage meters
    bool active = false;   // the instance runs and is not idle
    int32_t osShown = 0;   // oversampling index of the running engines (0 1x, 1 2x, 2 4x)
    bool rendering = false;
    std::function<void(std::vector<double>&, std::vector<double>&)> curves;
    std::vector<double> cur, ref;  // plot curves in dB, 120 points each or empty
    std::string plotKey;
    double plotTime = 0.0;
    bool plotPending = false;

    // Pointer state.
    int32_t drag = -1;
    double dragY = 0.0;
    double dragVal = 0.0;
    int32_t hover = -1;
    bool hoverOn = false;
    double clickTime = 0.0;
    int32_t clickKnob = -2;

    cairo_surface_t* panelCache = nullptr;  // panel scaled to the current width
    double panelScale = 0.0;
    std::string lastSig;

    Gui() = default;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;
    // Frees the surfaces and destroys the window, if any.
    ~Gui();

    // Draws one whole frame; cr's user space is window pixels.
    void drawTo(cairo_t* cr);
    // One group paint of drawTo onto surf, flushed to the server.
    void repaint();
    // Drains the display's pending events and repaints when the frame would change.
    void pump();
    // Text that changes exactly when the frame would look different (the plot curves aside).
    std::string signature() const;

    // Pointer input. x, y are window pixels; knob positions are 0 to 10 for every knob.
    // The first control of one of kinds, in CONTROLS' order, whose zone holds (x, y); else null.
    const Control* hit(double x, double y, std::initializer_list<Kind> kinds) const;
    // The first knob zone containing (x, y): 0..7 panel knobs, 9 INPUT, 10 OUTPUT; else -1.
    int32_t hitKnob(double x, double y) const;
    // Position of knob k from its parameter.
    double knobVal(int32_t k) const;
    // Moves knob k to pos (clamped to 0..10) in the knob's steps, through setParam.
    void setKnob(int32_t k, double pos);
    // Steps the strip switch of parameter p: dir -1 up, +1 down, 0 click (toggle or step down).
    void moveSwitch(int32_t p, int32_t dir);
    // Panel switch zone under (x, y): 0..2, else -1.
    int32_t hitPanelSwitch(double x, double y) const;
    // Parameter of the strip switch zone under (x, y), else -1.
    int32_t hitStripSwitch(double x, double y) const;
    // (x, y) lies on the input jack.
    bool onJack(double x, double y) const;
    // (x, y) lies on the clickable input-reference line.
    bool onRefLine(double x, double y) const;
    // The event handlers of pump; each returns true when the frame must be repainted.
    bool onWheel(double x, double y, int32_t dir);
    bool onLeftPress(double x, double y, double t);
    bool onLeftRelease();
    bool onMotion(double x, double y);
    bool onLeave();
    // Decodes ZELPANEL_JPG into panel unless it is there already; false when it cannot.
    bool loadPanel();
    // Drops surf and panelCache and destroys win.
    void dropWindow();

    // The steps of drawTo.
    void drawPanel(cairo_t* cr, double s);
    void drawOverlay(cairo_t* cr, const double* v);
    void drawStrip(cairo_t* cr, const double* v);
    void drawMeters(cairo_t* cr, const double* v);
    void drawLevels(cairo_t* cr, const double* v);
    void refreshPlot(const double* v);
    void drawPlot(cairo_t* cr, const double* v);
};

// Level range of the plot in dB with its grid step: -25 to +15 in steps of 5 without curves;
// else grown in 5 dB steps to keep 3 dB around both curves, with 10 dB steps beyond 60 dB.
struct PlotRange {
    double lo, hi, step;
};
PlotRange plotRange(const std::vector<double>& cur, const std::vector<double>& ref);

// [main-thread] An RGB24 image surface whose pixels live in a mapping of their own, given back
// to the system when the surface is destroyed (a heap block of that size would stay with the
// process); null on failure.
cairo_surface_t* mappedSurface(int w, int h);

// Text placed from its extents at the font in force; y is the baseline. Filled as an outline
// taken at the font's size without the scale in force (editor/outlined_text.h), so that cairo
// keeps one font per size used, whatever the window's size.
enum Align { LEFT, CENTRE, RIGHT };
void text(cairo_t* cr, const char* s, double x, double y, Align align);
// The extents of s at the font in force, in user units, measured the same way.
void textExtents(cairo_t* cr, const char* s, cairo_text_extents_t* e);
// Cairo toy font "Sans", upright.
void font(cairo_t* cr, double size, bool bold = false);
// An opaque 8-bit colour.
void rgb(cairo_t* cr, int r, int g, int b);

}  // namespace kgui

namespace zww {
// One lever toggle with n positions (2 or 3) in strip space, lever on the line x; sel 0 is the
// top. title and caption may be null; dim greys it out.
void toggle(cairo_t* cr, double x, double y, int32_t sel, int32_t n, const char* title, const char* const* labels,
            const char* caption, bool dim);
}  // namespace zww
