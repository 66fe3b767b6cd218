// Helpers of the ngspice tests: a scratch folder, zel-probe run through the shell with its
// output captured, and whether ngspice is installed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace spicetest {

inline const std::string PROBE = std::string(ZEL_BUILD_DIR) + "/zel-probe";

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string scratch() {
    char tmpl[] = "/tmp/zel-spice-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// Runs a shell command, capturing stdout and stderr into dir.
inline Result shell(const std::string& cmd, const std::string& dir) {
    const std::string o = dir + "/stdout.txt", e = dir + "/stderr.txt";
    const int raw = std::system((cmd + " >'" + o + "' 2>'" + e + "'").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(o), readAll(e)};
}

inline Result probe(const std::string& args, const std::string& dir) { return shell("'" + PROBE + "' " + args, dir); }

// ngspice on the path, or a failure that says how to install it.
inline ::testing::AssertionResult haveNgspice() {
    if (std::system("command -v ngspice >/dev/null 2>&1") == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "ngspice is not installed: sudo apt-get install --no-install-recommends ngspice (make deps does)";
}

}  // namespace spicetest
