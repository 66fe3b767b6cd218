// zel-live: plays the amp live as a JACK client through our host library. See USAGE in
// live/options.cpp.
#include <unistd.h>

#include <cstdio>

#include "tools/args.h"
#include "tools/live/jack_client.h"
#include "tools/live/options.h"
#include "tools/live/session.h"
#include "tools/render/value_text.h"

// Sanitizer builds only: cairo's per-display record (made by the editor's drawing) is not freed
// by XCloseDisplay, nor are some of fontconfig's patterns; LeakSanitizer passes over those two
// libraries.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libcairo.so\nleak:libfontconfig.so\n";
}
// ... and keeps quiet about having done so: zel-live's standard error carries its own messages only.
extern "C" __attribute__((used)) const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

int run(int argc, char** argv) {
    const zl::Options opt = zl::parseOptions(argc, argv);
    zl::jackMessages(opt.verbose);
    if (opt.listPorts) {
        zl::Jack jack;
        jack.open(opt.name);
        jack.listPorts(stdout);
        return 0;
    }
    // Before any thread exists, so that JACK's and the plug-in's threads inherit the mask.
    const int signalFd = zl::takeSignals();
    zl::Session s(opt);
    s.signalFd = signalFd;
    zl::start(s);
    const std::string why = zl::serve(s);
    zl::finish(s);
    const uint64_t xruns = s.bridge.xruns.load();
    std::printf("zel-live: %s after %.1f s; %llu xrun%s", why.c_str(), s.seconds, (unsigned long long)xruns,
                xruns == 1 ? "" : "s");
    if (!opt.state.empty()) std::printf("; state saved to %s", opt.state.c_str());
    std::printf("\n");
    close(signalFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ztool::toolMain("zel-live", argc, argv, {zl::USAGE, zr::VALUE_RULES}, run); }
