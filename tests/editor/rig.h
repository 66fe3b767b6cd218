// An instance of the module loaded through clap_entry with its editor open in a host window
// of ours, on the private X server of tests/xvfb.h, and what the window shows.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tools/host/zelhost.h"

struct Rig {
    zh::Module mod;
    std::unique_ptr<zh::Host> host;
    zh::Instance inst;
    zh::HostWindow hw;
    const clap_plugin_gui_t* gui = nullptr;

    explicit Rig(unsigned hostExtensions = zh::EXT_ALL) : host(new zh::Host(hostExtensions)) {
        EXPECT_TRUE(mod.open(ZEL_MODULE_PATH)) << mod.error();
        EXPECT_TRUE(inst.create(mod, *host)) << inst.error();
        gui = inst.gui();
        EXPECT_NE(gui, nullptr);
    }
    ~Rig() {
        if (gui && inst) gui->destroy(inst.plugin);
        hw.close();
        inst.destroy();
    }

    // Parameters through the params flush, as a host does while not processing.
    void set(std::initializer_list<std::pair<clap_id, double>> values) {
        zh::InputEvents in;
        for (auto [id, v] : values) in.addParam(id, v);
        inst.params()->flush(inst.plugin, in.list(), nullptr);
    }

    // Opens the editor at that width in a host window of ours.
    void open(uint32_t width) {
        ASSERT_TRUE(hw.open(64, 64)) << hw.error();
        std::string err;
        ASSERT_TRUE(zh::openEditor(inst, hw, width, err)) << err;
    }

    // Runs the editor's timer, then grabs the host window.
    zh::Shot shot(int ticks = 3) {
        for (int t = 0; t < ticks; ++t) host->tick();
        hw.sync();
        return zh::grab(hw);
    }

    // Activates at 48 kHz and plays a 220 Hz sine at -20 dBFS for `seconds`, in blocks of 256.
    void play(double seconds) {
        ASSERT_TRUE(inst.activate(48000, 1, 256));
        ASSERT_TRUE(inst.startProcessing());
        zh::Buffers buf(2, 2, 256);
        uint64_t n = 0;
        for (int b = 0; b < int(seconds * 48000 / 256); ++b) {
            for (uint32_t i = 0; i < 256; ++i, ++n) {
                const float x = float(0.1 * std::sin(2 * M_PI * 220 * double(n) / 48000));
                buf.in32(0)[i] = x;
                buf.in32(1)[i] = x;
            }
            zh::InputEvents in;
            zh::OutputEvents out;
            inst.process(buf.process(256, in.list(), out.list(), int64_t(n)));
        }
        inst.stopProcessing();
        host->pump();
    }
};

inline clap_window_t x11Window(unsigned long id) {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = id;
    return w;
}

// Pixel helpers: channels of 0xRRGGBB.
inline int red(uint32_t p) { return int(p >> 16) & 0xFF; }
inline int green(uint32_t p) { return int(p >> 8) & 0xFF; }
inline int blue(uint32_t p) { return int(p) & 0xFF; }
inline int lum(uint32_t p) { return (red(p) + green(p) + blue(p)) / 3; }
inline int chroma(uint32_t p) { return std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}); }
