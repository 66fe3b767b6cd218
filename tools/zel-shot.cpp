// zel-shot: opens a plug-in's editor as a host would and writes what it shows into a PNG.
// usage: zel-shot MODULE.clap OUT.png [--width W] [--param NAME=TEXT]... [--ticks N]
// Needs an X server; run it under xvfb-run where there is none.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/host/zelhost.h"
#include "tools/render/plugin_io.h"

// Sanitizer builds only: cairo's per-display record is not freed by XCloseDisplay, nor are some
// of fontconfig's patterns; LeakSanitizer is told to pass over those two libraries.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions() {
    return "leak:libcairo.so\nleak:libfontconfig.so\n";
}

namespace {

const char USAGE[] =
    "usage: zel-shot MODULE.clap OUT.png [--width W] [--param NAME=TEXT]... [--ticks N]\n"
    "  Creates an instance, activates it at 48000 Hz, processes half a second of a quiet sine,\n"
    "  opens the editor in a window of its own, runs the editor's timer N times (default 10)\n"
    "  and writes the window into OUT.png. NAME is a parameter name, a unique prefix or an id.\n";

struct Args {
    std::string module, out;
    uint32_t width = 0;  // 0: the editor's own size
    std::vector<zr::ParamArg> params;
    int ticks = 10;
};

long number(const char *opt, const char *text, long lo, long hi) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi)
        throw zr::Error(std::string(opt) + " wants a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi) + ", not '" + text + "'");
    return v;
}

Args parse(int argc, char **argv) {
    Args a;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) throw zr::Error(s + " needs a value");
            return argv[++i];
        };
        if (s == "--width") {
            a.width = uint32_t(number("--width", value(), 1, 100000));
        } else if (s == "--ticks") {
            a.ticks = int(number("--ticks", value(), 0, 100000));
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
    return a;
}

// Half a second of a 220 Hz sine at -20 dBFS in blocks of 256, so that meters and load show.
void playALittle(zh::Instance &inst) {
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

int run(const Args &a) {
    zh::Module mod;
    if (!mod.open(a.module)) throw zr::Error(mod.error());
    zh::Host host;
    zh::Instance inst;
    if (!inst.create(mod, host)) throw zr::Error(inst.error());
    zr::applyParams(inst, zr::resolveParams(inst, a.params));
    if (!inst.activate(48000, 1, 256)) throw zr::Error("the plug-in refused to activate");
    if (!inst.startProcessing()) throw zr::Error("the plug-in refused to start processing");
    playALittle(inst);
    inst.stopProcessing();
    host.pump();

    zh::HostWindow hw;
    if (!hw.open(64, 64)) throw zr::Error(hw.error());
    std::string err;
    if (!zh::openEditor(inst, hw, a.width, err)) throw zr::Error(err);
    for (int t = 0; t < a.ticks; ++t) host.tick();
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

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    try {
        return run(parse(argc, argv));
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "zel-shot: %s\n", e.what());
        return 2;
    }
}
