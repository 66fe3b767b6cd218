// The factory presets as one table, and the reading of preset files.
#include "shell/presets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/state.h"

// Values by parameter id:
//   0 Preamp Normal, 1 Preamp Overdrive, 2 Bass, 3 Middle, 4 Treble, 5 Master Normal,
//   6 Master Overdrive, 7 Presence, 8 Channel (0 Normal, 1 Overdrive), 9 Clean/Crunch,
//   10 Bright, 11 Instrument level (mV peak), 12 Oversampling, 13 Output level (dB),
//   14 Input reference, 15 Offline oversampling, 16 Speaker filter, 17 Signal tap, 18 Bass mod.
// Ids 11, 12, 14 and 15 stay at their defaults; the output level evens out loudness.
const Preset PRESETS[] = {
    //  0  1  2  3  4  5  6  7  8  9 10   11 12 13 14 15 16 17 18
    {"clean",
     "Clean",
     "Normal channel, clean and full with headroom to spare",
     {"clean", nullptr},
     {5, 5, 5, 5, 6, 5, 3, 5, 0, 0, 0, 100, 1, 11, 0, 1, 0, 0, 0}},
    {"clean-bright",
     "Clean Bright",
     "Normal channel with the bright switch: sparkling, glassy highs",
     {"clean", "bright", nullptr},
     {5, 5, 4, 5, 6, 5, 3, 6, 0, 0, 1, 100, 1, 8, 0, 1, 0, 0, 0}},
    {"jazz-clean",
     "Jazz Clean",
     "Warm, round and dark: treble and presence down, a little more bass",
     {"clean", "jazz", "warm", nullptr},
     {4, 5, 6.5, 5, 1, 5, 3, 1, 0, 0, 0, 100, 1, 15, 0, 1, 0, 0, 0}},
    {"edge",
     "Edge of Breakup",
     "Normal channel pushed hard: clean when soft, the power tubes bite when you dig in",
     {"clean", "crunch", "edge of breakup", nullptr},
     {9, 5, 5, 6, 6, 8, 3, 5, 0, 0, 0, 100, 1, -3, 0, 1, 0, 0, 0}},
    {"crunch",
     "Crunch",
     "Normal channel with the crunch switch: between clean and overdrive",
     {"crunch", nullptr},
     {6, 5, 5, 6, 6, 5, 3, 5, 0, 1, 0, 100, 1, -8, 0, 1, 0, 0, 0}},
    {"classic-od",
     "Classic Overdrive",
     "Overdrive channel at low gain with a strong middle: classic rock",
     {"overdrive", "crunch", "rock", nullptr},
     {5, 3, 5, 7, 6, 3, 4, 5, 1, 0, 0, 100, 1, -8.5, 0, 1, 0, 0, 0}},
    {"hg-rhythm",
     "High-Gain Rhythm",
     "Overdrive channel near full gain, scooped middle for tight rhythm parts",
     {"high-gain", "rhythm", "metal", nullptr},
     {5, 9, 6, 3, 6.5, 3, 4, 6, 1, 0, 0, 100, 1, -7.5, 0, 1, 0, 0, 0}},
    {"lead",
     "Lead",
     "Overdrive channel with sustain and a forward middle for solos",
     {"lead", "high-gain", nullptr},
     {5, 7, 5, 7, 6, 3, 5, 5, 1, 0, 0, 100, 1, -11, 0, 1, 0, 0, 0}},
    {"fat-lead",
     "Fat Lead (bass mod)",
     "Lead with the larger cathode capacitors: a thicker low end",
     {"lead", "high-gain", "fat", nullptr},
     {5, 7, 6, 7, 5, 3, 5, 4, 1, 0, 0, 100, 1, -11, 0, 1, 0, 0, 1}},
    {"preamp-cab",
     "Preamp into your cabinet",
     "Overdrive preamp only, taken at the phase inverter grid, for your own power amp, cabinet or impulse response",
     {"overdrive", "preamp", "direct", nullptr},
     {5, 6, 5, 6, 6, 3, 3, 5, 1, 0, 0, 100, 1, 10.5, 0, 1, 0, 1, 0}},
    {"speaker-voiced",
     "Speaker Voiced",
     "Crunch with the Vintage 30 speaker filter on, for direct recording without a cabinet",
     {"crunch", "speaker", "direct", nullptr},
     {6, 5, 5, 6, 6, 5, 3, 5, 0, 1, 0, 100, 1, -9.5, 0, 1, 1, 0, 0}},
};
// Derived from the table, so a new row is picked up by the loops in findPreset and factoryMetadata
// without a second edit.
const int N_PRESETS = static_cast<int>(sizeof PRESETS / sizeof PRESETS[0]);

// Compares whole keys with case, so "clean" never matches "clean-bright". The result points into
// the static table: callers must not free it.
const Preset* findPreset(const char* key) {
    if (!key) return nullptr;
    for (int i = 0; i < N_PRESETS; ++i)
        if (std::strcmp(PRESETS[i].key, key) == 0) return &PRESETS[i];
    return nullptr;
}

// Writes the ids in ascending order and ends each line with a newline, which lets the preset
// loader append its input peak line directly.
std::string presetText(const Preset& p) {
    std::string text;
    char line[64];
    for (int k = 0; k < N_PARAMS; ++k) {
        // Seventeen significant digits let a double survive the trip through text unchanged; value
        // 6.5 of id 2 becomes "2=6.5".
        std::snprintf(line, sizeof line, "%d=%.17g\n", k, p.vals[k]);
        text += line;
    }
    return text;
}

const char PRESET_EXT[] = "zelpreset";

// Only builds the path; whether the folder exists is checked by prv_init before it declares the
// location.
std::string userPresetDir() {
    const char* home = std::getenv("HOME");
    // An empty HOME is refused here too, as its first character is the terminator; dir.back()
    // below therefore has a character to read.
    if (!home || home[0] != '/') return {};
    std::string dir = home;
    // "/home/u" and "/home/u/" thus give the same folder, without a doubled slash.
    if (dir.back() != '/') dir += '/';
    return dir + ".local/share/kestova-zel100/presets";
}

// Opens first, then checks the open descriptor, then reads in chunks. A failure is kept in err
// instead of returned, so every path after a successful open reaches the close.
int readPresetFile(const char* path, std::string& text) {
    // The caller's old text goes first, so the early returns below leave it empty as well.
    text.clear();
    if (!path || !path[0]) return ENOENT;
    // Non-blocking, so that a FIFO planted in the folder cannot stall the caller.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    // Asking the descriptor rather than the path ensures that the file checked is the one read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_size > static_cast<off_t>(MAX_STATE))
        err = EFBIG;
    // Read at most one byte past the limit: the file may have grown since fstat.
    char buf[4096];
    // An error from the checks above skips the loop, and one set inside ends it.
    while (err == 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        // Zero is the end of the file and leaves err at 0; a negative count has already stored its
        // errno.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > MAX_STATE) err = EFBIG;
    }
    ::close(fd);
    // Text gathered before a failed read or an overrun is dropped, so a nonzero result never comes
    // with partial content.
    if (err) text.clear();
    return err;
}

// Scans line by line and stops at the first "id=" with a known parameter id. What follows the
// equals sign is not looked at, so true does not mean that the values are valid.
bool isPresetText(const std::string& text) {
    // A zero byte marks the content as binary.
    if (text.size() > MAX_STATE || text.find('\0') != std::string::npos) return false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const size_t eq = text.find('=', pos);
        // The search for "=" can run into a later line or give npos, the largest size_t; either
        // way it is not below end and the line is skipped.
        if (eq < end) {
            const std::string head = text.substr(pos, eq - pos);
            char* after = nullptr;
            const long key = std::strtol(head.c_str(), &after, 10);
            // When strtol finds no number, after equals head's start; testing that first keeps
            // after[-1] from reading before the string, as with the line "=5".
            const bool digits = after != head.c_str() && std::isdigit(static_cast<unsigned char>(after[-1]));
            // strtol stops at the first non-digit, so "3x=1" counts as id 3, while "-1=0" is out
            // of range.
            if (digits && key >= 0 && key < N_PARAMS) return true;
        }
        // For a last line without a newline, end is the text size, so pos passes it and the loop
        // ends.
        pos = end + 1;
    }
    return false;
}
