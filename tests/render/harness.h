// Helpers for zel-render's tests: a scratch folder, WAV files, subprocess runs, stub modules.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace rt {

// A fresh folder under /tmp, removed with its contents at the end.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> files() const;  // names of the files in the folder
    std::string dir;
};

struct Run {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out, err;
};

// Runs the built zel-render with these arguments (no shell interpretation of their contents).
Run zelRender(const std::vector<std::string>& args);
// Runs the built tool (zel-panel, ...) with these arguments in the folder cwd.
Run runTool(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd);

struct Audio {
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    float at(size_t frame, int ch) const { return samples[frame * size_t(channels) + size_t(ch)]; }
};

void writeAudio(const std::string& path, const Audio& a, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT);
// False when the file cannot be read.
bool readAudio(const std::string& path, Audio& a);
// `frames` frames of distinct values per channel (channel c, frame i: a small ramp plus c).
Audio ramp(int channels, size_t frames, int rate);

// Path of the stub module compiled with these -D flags (cached in the build folder), or empty
// when no C compiler is available.
std::string stubModule(const std::vector<std::string>& defines);

bool haveModule();  // the real plug-in module exists

}  // namespace rt
