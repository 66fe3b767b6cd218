// Reading, checking and writing the tools' state files.
#include "tools/render/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/render/options.h"

namespace zr {
namespace {

// No state text comes near this; more is not read (a device such as /dev/zero never ends).
constexpr size_t MAX_FILE = 1 << 20;

// Newline is absent because the text is already split at it; the carriage return is included so
// that files with CRLF line ends pass.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// A line "KEY=VALUE": KEY a whole non-negative number, VALUE a number strtod reads whole.
bool keyValue(const std::string& line, long& key) {
    // The split is at the first "=", so in "3=1=2" the value is "1=2", which strtod does not read
    // to its end, and the line is refused.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string k = trimmed(line.substr(0, eq)), v = trimmed(line.substr(eq + 1));
    // Nine digits at most keep the key within a 32-bit long and within clap_id, so neither strtol
    // below nor the caller's cast can change it.
    if (k.empty() || k.size() > 9 || k.find_first_not_of("0123456789") != std::string::npos || v.empty()) return false;
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    key = std::strtol(k.c_str(), nullptr, 10);
    return end == v.c_str() + v.size();
}

// The whole file in `text`; 0 or an errno value (EISDIR for a folder, EFBIG beyond MAX_FILE).
int readWhole(int fd, std::string& text) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Opening a folder read-only succeeds, so it has to be recognised here to get its own message.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        text.append(buf, size_t(n));
        // Tested after each append, so an endless device is given up at most one buffer past the
        // limit; a file of exactly 1048576 bytes is still accepted.
        if (text.size() > MAX_FILE) return EFBIG;
    }
}

std::vector<clap_id> paramIds(const zh::Instance& inst) {
    std::vector<clap_id> ids;
    // Without the params extension the list stays empty, and stateTextFault then finds no line
    // that names a parameter.
    if (const clap_plugin_params_t* p = inst.params())
        for (uint32_t i = 0, n = p->count(inst.plugin); i < n; ++i) {
            clap_param_info_t info{};
            if (p->get_info(inst.plugin, i, &info)) ids.push_back(info.id);
        }
    return ids;
}

}  // namespace

std::string stateTextFault(const std::string& text, const std::vector<clap_id>& ids) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "it is empty";
    // This has to come before the lines are parsed: strtod stops at a zero byte.
    if (text.find('\0') != std::string::npos) return "it holds binary data";
    bool names = false;
    int number = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Blank lines are counted too, so the number in the message is the one an editor shows.
        ++number;
        if (trimmed(line).empty()) continue;
        long key = -1;
        if (!keyValue(line, key)) return "line " + std::to_string(number) + " is not KEY=VALUE";
        // One known key is enough: with ids 0 and 1, "0=0.5" followed by "99=1" passes, while
        // "99=1" alone is refused.
        names = names || std::find(ids.begin(), ids.end(), clap_id(key)) != ids.end();
    }
    return names ? std::string() : "no line names a parameter";
}

bool loadStateFile(zh::Instance& inst, const std::string& path, bool missingOk) {
    const clap_plugin_state_t* st = inst.state();
    if (!st) throw Error("the plug-in cannot load a state (no clap.state)");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    // Only a missing file is excused; one that exists but may not be opened still throws, even
    // with missingOk.
    if (fd < 0 && errno == ENOENT && missingOk) return false;
    if (fd < 0) throw Error("cannot read state file " + path + ": " + std::strerror(errno));
    std::string text;
    const int err = readWhole(fd, text);
    ::close(fd);
    if (err == EISDIR) throw Error("cannot read state file " + path + ": it is a folder, not a file");
    if (err == EFBIG) throw Error("cannot read state file " + path + ": over 1 MiB, too large for a state");
    if (err != 0) throw Error("cannot read state file " + path + ": " + std::strerror(err));
    // The check runs before the plug-in's load is called, so a refused text leaves the instance as
    // it was.
    if (std::strcmp(inst.plugin->desc->id, OUR_PLUGIN_ID) == 0)
        if (const std::string fault = stateTextFault(text, paramIds(inst)); !fault.empty())
            throw Error(path + " is not a saved state of the plug-in: " + fault);
    zh::MemIStream in(text);
    if (!st->load(inst.plugin, in.stream())) throw Error("the plug-in rejected the state in " + path);
    return true;
}

void saveStateFile(zh::Instance& inst, const std::string& path) {
    const clap_plugin_state_t* st = inst.state();
    if (!st) throw Error("the plug-in cannot save a state (no clap.state)");
    // The state is collected in memory first, so a plug-in that fails to save never causes the
    // destination to be opened.
    zh::MemOStream state;
    if (!st->save(inst.plugin, state.stream())) throw Error("the plug-in could not save its state to " + path);
    zh::OutFile out;
    // The chain stops at the first step that fails, so commit runs only after a complete write and
    // the error is that step's own.
    if (!out.open(path) || !out.write(state.data.data(), state.data.size()) || !out.commit()) throw Error(out.error);
}

}  // namespace zr
