// Module search, state file and port layout for zel-live.
#include "tools/live/plugin_side.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/render/plugin_io.h"

namespace zl {
namespace {

bool isFile(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, size_t(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string findModule(const std::string& given) {
    if (!given.empty()) return given;  // Module::open reports what is wrong with it
    // Next to the program (the build folder), in the prefix it is installed under (<prefix>/bin
    // and <prefix>/lib/clap), in the user's CLAP folder, in the system's.
    const std::string bin = programDir();
    const char* home = std::getenv("HOME");
    std::vector<std::string> places{bin + "/" + MODULE_FILE, folderOf(bin) + "/lib/clap/" + MODULE_FILE};
    if (home && *home) places.push_back(std::string(home) + "/.clap/" + MODULE_FILE);
    places.push_back(std::string("/usr/lib/clap/") + MODULE_FILE);
    std::string tried;
    for (const std::string& p : places) {
        if (isFile(p)) return p;
        tried += (tried.empty() ? "" : ", ") + p;
    }
    throw Error("no plug-in module: none of " + tried + " exists (use --module PATH)");
}

void checkStateTarget(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw Error("cannot read state file " + path + ": it is a folder, not a file");
        if (!S_ISREG(st.st_mode))  // read at start, replaced at the end: a device or FIFO cannot be both
            throw Error("cannot use state file " + path + ": not a regular file");
        return;
    }
    const std::string dir = folderOf(zh::followLinks(path));
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error("cannot write state file " + path + ": no folder " + dir);
}

void configurePorts(zh::Instance& inst, uint32_t& inChannels, uint32_t& outChannels) {
    if (const clap_plugin_configurable_audio_ports_t* cap = inst.configurableAudioPorts()) {
        const clap_audio_port_configuration_request_t want[2] = {
            {true, 0, 1, CLAP_PORT_MONO, nullptr},
            {false, 0, 2, CLAP_PORT_STEREO, nullptr},
        };
        if (cap->can_apply_configuration(inst.plugin, want, 2)) cap->apply_configuration(inst.plugin, want, 2);
    }
    // Whatever the plug-in settled on: one port each way with one or two channels.
    const clap_plugin_audio_ports_t* ap = inst.audioPorts();
    inChannels = outChannels = 2;  // a plug-in without the extension gets the CLAP default
    if (ap) {
        for (bool input : {true, false}) {
            clap_audio_port_info_t info{};
            if (ap->count(inst.plugin, input) != 1 || !ap->get(inst.plugin, 0, input, &info) ||
                info.channel_count < 1 || info.channel_count > 2)
                throw Error("the plug-in's audio ports are not one mono or stereo port each way");
            (input ? inChannels : outChannels) = info.channel_count;
        }
    }
}

}  // namespace zl
