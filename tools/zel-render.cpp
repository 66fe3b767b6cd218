// zel-render: runs a CLAP plug-in over an audio file. See USAGE in render/options.cpp.
#include <cstdio>

#include "tools/args.h"
#include "tools/host/zelhost.h"
#include "tools/render/options.h"
#include "tools/render/plugin_io.h"
#include "tools/render/presets.h"
#include "tools/render/render.h"
#include "tools/render/state_file.h"
#include "tools/render/value_text.h"

namespace {

// Errors leave as exceptions through toolMain; the two queries, opt.info and opt.listPresets,
// return before any parameter is resolved or input opened.
int run(int argc, char** argv) {
    const zr::Options opt = zr::parseOptions(argc, argv);
    // Declaration order matters: locals are destroyed in reverse, so inst goes before the host and
    // module it was created from, on the early returns too.
    zh::Module module;
    if (!module.open(opt.module)) throw zr::Error(module.error());
    zh::Host host;
    zh::Instance inst;
    if (!inst.create(module, host)) throw zr::Error(inst.error());
    host.pump();

    if (opt.info) {
        zr::printInfo(module, inst, stdout);
        return 0;
    }
    if (opt.listPresets) {
        zr::listPresets(zr::discoverPresets(module), stdout);
        return 0;
    }
    // Everything the user got wrong is found before any output is produced.
    const std::vector<zr::ParamSet> sets = zr::resolveParams(inst, opt.params);
    zr::printWarnings("zel-render", sets, stderr);
    zr::PresetRef preset;
    // Only looked up here; loading waits until the input has been opened.
    if (!opt.preset.empty()) preset = zr::findPreset(zr::discoverPresets(module), opt.preset);
    if (!opt.stateOut.empty() && !inst.state()) throw zr::Error("the plug-in cannot save a state (no clap.state)");
    zr::AudioIn in;
    // Listing parameters processes no audio, so it needs no input file.
    if (!opt.listParams) in.open(opt.in);
    if (!in.cutShort.empty()) std::fprintf(stderr, "zel-render: warning: %s\n", in.cutShort.c_str());

    // Later steps override earlier ones: the state file first, the preset over it, then single
    // parameters, so a --param value wins over both.
    if (!opt.stateIn.empty()) zr::loadStateFile(inst, opt.stateIn);
    if (!opt.preset.empty()) zr::loadPreset(host, inst, preset);
    zr::applyParams(inst, sets);
    host.pump();

    // Does nothing without opt.stateOut; the listing calls it directly, while rendering hands it
    // to zr::render.
    auto saveState = [&] {
        if (!opt.stateOut.empty()) zr::saveStateFile(inst, opt.stateOut);
    };
    if (opt.listParams) {
        zr::listParams(inst, stdout);
        saveState();
    } else {
        zr::render(opt, host, inst, in, saveState);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ztool::toolMain("zel-render", argc, argv, {zr::USAGE, zr::VALUE_RULES}, run); }
