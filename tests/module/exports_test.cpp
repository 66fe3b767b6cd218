// The module as a file: what it exports and how a real host's scanner sees it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives back standard output only; a command that wants its errors included must redirect them
// itself. The exit status is dropped, and a failed popen yields an empty string.
std::string run(const std::string& cmd) {
    std::string out;
    // pclose runs on return and waits for the shell to finish; a null pointer skips it.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    return out;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) v.push_back(l);
    return v;
}

}  // namespace

TEST(Module, ExportsExactlyClapEntry) {
    // Looks at the dynamic symbol table without the imports. Errors are merged in, so a failing nm
    // shows its message in the assertion output.
    const std::string out = run(std::string("nm -D --defined-only ") + ZEL_MODULE_PATH + " 2>&1");
    const auto syms = lines(out);
    ASSERT_EQ(syms.size(), 1u) << out;
    // "<address> <type> clap_entry": a data object in a read-only or data section.
    std::istringstream in(syms[0]);
    std::string addr, type, name;
    in >> addr >> type >> name;
    EXPECT_EQ(name, "clap_entry");
    // nm writes global symbols in capitals, so a local one (r or d) would not pass.
    EXPECT_TRUE(type == "R" || type == "D") << type;
}

TEST(Module, QtractorScannerListsThePlugin) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented module cannot be loaded into an uninstrumented scanner";
#endif
    const char* scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
    ASSERT_TRUE(std::filesystem::exists(scanner)) << "qtractor is not installed";
    // Made absolute because the scanner's path field is compared with this same string below.
    const std::string path = std::filesystem::absolute(ZEL_MODULE_PATH).string();
    // The scanner takes its request on standard input; the offscreen platform lets Qt run without
    // a display.
    const std::string out = run("echo 'CLAP:" + path + "' | QT_QPA_PLATFORM=offscreen " + scanner + " 2>/dev/null");
    std::string line;
    for (const auto& l : lines(out))
        if (l.rfind("CLAP|Kestova ZEL-100 Guitar Amp|", 0) == 0) line = l;
    ASSERT_FALSE(line.empty()) << out;
    // CLAP|name|audioIn:audioOut|noteIn:noteOut|paramsIn:paramsOut|flags|path|index|hash
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string s; std::getline(in, s, '|');) f.push_back(s);
    // Guards the indexing below, which reaches f[7]; the trailing hash is not needed.
    ASSERT_GE(f.size(), 8u) << line;
    EXPECT_EQ(f[2], "2:2");
    EXPECT_EQ(f[4], "19:0");
    EXPECT_NE(f[5].find("EXT"), std::string::npos) << "state extension not seen";
    EXPECT_EQ(f[6], path);
    EXPECT_EQ(f[7], "0");
}
