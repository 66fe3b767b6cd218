// zel-shot: opens a plug-in's editor as a host would and writes what it shows into a PNG.
// usage: zel-shot MODULE.clap OUT.png [--width W] [--param NAME=TEXT]... [--ticks N]
//        [--drag X,Y,DX,DY]... [--wheel X,Y,NOTCHES]... [--wait SECONDS]
// Needs an X server; run it under xvfb-run where there is none.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tools/args.h"
#include "tools/host/zelhost.h"
#include "tools/out_name.h"
#include "tools/render/plugin_io.h"
#include "tools/render/value_text.h"

// Sanitizer builds only: cairo's per-display record is not freed by XCloseDisplay, nor are some
// of fontconfig's patterns; LeakSanitizer is told to pass over those two libraries.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libcairo.so\nleak:libfontconfig.so\n";
}

namespace {

const char USAGE[] =
    "usage: zel-shot MODULE.clap OUT.png [--width W] [--param NAME=TEXT]... [--ticks N]\n"
    "                [--drag X,Y,DX,DY]... [--wheel X,Y,NOTCHES]... [--wait SECONDS]\n"
    "  Creates an instance, activates it at 48000 Hz, processes half a second of a quiet sine,\n"
    "  opens the editor in a window of its own, runs the editor's timer N times (default 10)\n"
    "  and writes the window into OUT.png. NAME is a parameter name, a unique prefix or an id\n"
    "  (zel-render --list-params MODULE.clap lists them). The editor takes widths from 700 to\n"
    "  2600; another --width is brought into that range with a warning.\n"
    "  --drag and --wheel operate the editor with the pointer, through the X server, in the\n"
    "  order given: a left-button drag from window pixel (X, Y) by (DX, DY), or NOTCHES wheel\n"
    "  notches at (X, Y) (positive up, negative down). --wait keeps the timer running at its\n"
    "  33 ms pace for that long before the picture is taken (the response plot is computed in\n"
    "  the background, a fraction of a second the first time).\n";

// One pointer action: a drag from (x, y) by (a, b), or b wheel notches at (x, y).
struct Action {
    bool drag;
    int x, y, a, b;
};

struct Args {
    std::string module, out;
    uint32_t width = 0;  // 0: the editor's own size
    std::vector<zr::ParamArg> params;
    int ticks = 10;
    std::vector<Action> actions;
    double wait = 0;  // seconds of paced ticks before the grab
};

long number(const char* opt, const char* text, long lo, long hi) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi)
        throw zr::Error(std::string(opt) + " wants a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi) + ", not '" + text + "'");
    return v;
}

// "X,Y,DX,DY" or "X,Y,NOTCHES": n whole numbers separated by commas.
std::vector<int> numbers(const char* opt, const char* text, size_t n, const char* form) {
    std::vector<int> v;
    const char* p = text;
    bool complete = false;  // the last number was read, no comma after it
    while (true) {
        char* end = nullptr;
        const long x = std::strtol(p, &end, 10);
        if (end == p || x < -100000 || x > 100000) break;
        v.push_back(int(x));
        p = end;
        complete = *p != ',';
        if (complete) break;
        ++p;
    }
    if (v.size() != n || *p || !complete)
        throw zr::Error(std::string(opt) + " wants " + form + " (whole numbers), not '" + text + "'");
    return v;
}

Args parse(int argc, char** argv) {
    Args a;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw zr::Error(s + " needs a value");
            return argv[++i];
        };
        if (s == "--width") {
            a.width = uint32_t(number("--width", value(), 1, 100000));
        } else if (s == "--ticks") {
            a.ticks = int(number("--ticks", value(), 0, 100000));
        } else if (s == "--drag") {
            const std::vector<int> v = numbers("--drag", value(), 4, "X,Y,DX,DY");
            a.actions.push_back({true, v[0], v[1], v[2], v[3]});
        } else if (s == "--wheel") {
            const std::vector<int> v = numbers("--wheel", value(), 3, "X,Y,NOTCHES");
            a.actions.push_back({false, v[0], v[1], 0, v[2]});
        } else if (s == "--wait") {
            const char* t = value();
            char* end = nullptr;
            a.wait = std::strtod(t, &end);
            if (!*t || *end || !(a.wait >= 0 && a.wait <= 600))
                throw zr::Error(std::string("--wait wants seconds from 0 to 600, not '") + t + "'");
        } else if (s == "--param") {
            const std::string kv = value();
            const size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) throw zr::Error("--param wants NAME=TEXT, not '" + kv + "'");
            a.params.push_back({kv.substr(0, eq), kv.substr(eq + 1)});
        } else if (s.size() > 1 && s[0] == '-') {
            throw zr::Error("unknown option " + s);
        } else {
            pos.push_back(s);
        }
    }
    if (pos.size() != 2) throw zr::Error("want MODULE.clap and OUT.png (try zel-shot --help)");
    a.module = pos[0];
    a.out = pos[1];
    if (std::string why = ztool::dashName(a.out); !why.empty()) throw zr::Error(why);
    return a;
}

// Half a second of a 220 Hz sine at -20 dBFS in blocks of 256, so that meters and load show.
void playALittle(zh::Instance& inst) {
    const double rate = 48000;
    const uint32_t block = 256;
    zh::Buffers buf(2, 2, block);
    uint64_t n = 0;
    for (int b = 0; b < int(rate / 2 / block); ++b) {
        for (uint32_t i = 0; i < block; ++i, ++n) {
            const float x = float(0.1 * std::sin(2 * M_PI * 220 * double(n) / rate));
            buf.in32(0)[i] = x;
            buf.in32(1)[i] = x;
        }
        zh::InputEvents in;
        zh::OutputEvents out;
        inst.process(buf.process(block, in.list(), out.list(), int64_t(n)));
    }
}

// Pointer actions through the X server, with the editor's timer run between the steps so that
// it sees the drag as a user makes it.
void operate(zh::Host& host, zh::HostWindow& hw, const std::vector<Action>& actions) {
    if (actions.empty()) return;
    zh::Pointer ptr(hw);
    if (!ptr.ok()) throw zr::Error(ptr.error());
    auto tick = [&] {
        hw.sync();
        host.tick();
    };
    for (const Action& act : actions) {
        ptr.move(act.x, act.y);
        tick();
        if (act.drag) {
            ptr.press(1);
            tick();
            const int steps = 8;
            for (int k = 1; k <= steps; ++k) {
                ptr.move(act.x + act.a * k / steps, act.y + act.b * k / steps);
                tick();
            }
            ptr.release(1);
        } else {
            for (int n = 0; n < std::abs(act.b); ++n) {
                ptr.click(act.b > 0 ? 4 : 5);
                tick();
            }
        }
        tick();
    }
}

int run(const Args& a) {
    zh::Module mod;
    if (!mod.open(a.module)) throw zr::Error(mod.error());
    zh::Host host;
    zh::Instance inst;
    if (!inst.create(mod, host)) throw zr::Error(inst.error());
    const std::vector<zr::ParamSet> sets =
        zr::resolveParams(inst, a.params, "zel-render --list-params " + a.module + " lists them");
    zr::printWarnings("zel-shot", sets, stderr);
    zr::applyParams(inst, sets);
    if (!inst.activate(48000, 1, 256)) throw zr::Error("the plug-in refused to activate");
    if (!inst.startProcessing()) throw zr::Error("the plug-in refused to start processing");
    playALittle(inst);
    inst.stopProcessing();
    host.pump();

    zh::HostWindow hw;
    if (!hw.open(64, 64)) throw zr::Error(hw.error());
    std::string err;
    if (!zh::openEditor(inst, hw, a.width, err)) throw zr::Error(err);
    if (a.width && hw.w != a.width)
        std::fprintf(stderr, "zel-shot: warning: the editor takes widths from 700 to 2600: --width %u gave %u\n",
                     a.width, hw.w);
    for (int t = 0; t < a.ticks; ++t) host.tick();
    operate(host, hw, a.actions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.wait);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        hw.sync();
        host.tick();
    }
    hw.sync();
    const zh::Shot shot = zh::grab(hw);
    inst.gui()->destroy(inst.plugin);
    hw.close();
    inst.destroy();
    if (!shot.savePng(a.out)) throw zr::Error("cannot write " + a.out);
    std::printf("%s: %d x %d\n", a.out.c_str(), shot.w, shot.h);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return ztool::toolMain("zel-shot", argc, argv, {USAGE, zr::VALUE_RULES},
                           [](int n, char** v) { return run(parse(n, v)); });
}
