/*
 * Points $HOME at a scratch folder for the object's lifetime and writes test files in binary mode,
 * so their bytes land unchanged.
 */
#include "fixture.h"

#include <filesystem>
#include <fstream>

TempHome::TempHome() {
    char tmpl[] = "/tmp/zel-presets-XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    dir = made ? made : "/tmp";
    // Copied before setenv, which may invalidate getenv's pointer; hadHome tells an unset variable
    // from an empty one.
    if (const char* h = std::getenv("HOME")) {
        hadHome = true;
        oldHome = h;
    }
    setenv("HOME", dir.c_str(), 1);
}

TempHome::~TempHome() {
    if (hadHome)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string TempHome::presetDir() {
    const std::string d = dir + "/.local/share/kestova-zel100/presets";
    std::filesystem::create_directories(d);
    return d;
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
    ASSERT_TRUE(f.good()) << path;
}
