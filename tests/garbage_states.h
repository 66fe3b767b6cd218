// Files that are not a saved state of the plug-in, one of each kind a user hands the tools by
// mistake. zel-render (tests/render) and zel-live (tests/live) must refuse each with one line
// that says what is wrong and leave it exactly as it was.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace garbage {

struct Kind {
    const char* name;  // also the file's name in a scratch folder
    const char* says;  // part of the error line
};

inline const Kind KINDS[] = {
    {"random-bytes", "not a saved state of the plug-in: it holds binary data"},
    {"text-without-keys", "not a saved state of the plug-in: line 1 is not KEY=VALUE"},
    {"keys-naming-no-parameter", "not a saved state of the plug-in: no line names a parameter"},
    {"state-with-a-stray-line", "not a saved state of the plug-in: line 3 is not KEY=VALUE"},
    {"empty", "not a saved state of the plug-in: it is empty"},
    {"wav-file", "not a saved state of the plug-in: it holds binary data"},
    {"folder", "it is a folder"},
};

// Creates the file of kind `k` at `path`.
inline void make(const Kind& k, const std::string& path) {
    const std::string name = k.name;
    if (name == "folder") {
        std::filesystem::create_directories(path);
        return;
    }
    if (name == "wav-file") {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 48000;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        const std::vector<short> pcm(4800, 1000);
        sf_write_short(f, pcm.data(), sf_count_t(pcm.size()));
        sf_close(f);
        return;
    }
    std::string bytes;
    if (name == "random-bytes") {
        std::mt19937 rng(24);
        for (int i = 0; i < 3072; ++i) bytes += char(rng() & 0xff);
    } else if (name == "text-without-keys") {
        bytes = "My favourite sound: bass 7, treble 4.\nDrive up to taste.\n";
    } else if (name == "keys-naming-no-parameter") {
        bytes = "500=1\n999=0.25\n";
    } else if (name == "state-with-a-stray-line") {
        bytes = "2=7\n4=3\nuse with the neck pickup\n";
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// What is at `path` now, to compare before and after a run ("<folder>" for a folder).
inline std::string contents(const std::string& path) {
    if (std::filesystem::is_directory(path)) return "<folder>";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace garbage
