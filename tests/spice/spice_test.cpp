// zel-probe spice against ngspice: the exported deck runs unchanged for every switch
// combination and tap, its operating point agrees with the engine's exact path (zel-probe op
// --exact) within 0.1 % on every node above 1 V, and its small-signal response with the
// engine's (zel-probe response --exact) within 0.2 dB; bad arguments give one line and exit 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "probe_run.h"

namespace {

using namespace spicetest;

// ngspice in batch mode on a deck; its stdout.
Result ngspice(const std::string& deck, const std::string& dir) { return shell("ngspice -b '" + deck + "'", dir); }

// "name value" lines of ngspice's operating-point table (names in lower case).
std::map<std::string, double> spiceNodes(const std::string& text) {
    std::map<std::string, double> v;
    std::istringstream in(text);
    std::string line;
    bool table = false;
    while (std::getline(in, line)) {
        if (line.find("Node") != std::string::npos && line.find("Voltage") != std::string::npos) table = true;
        if (line.find("Source") != std::string::npos && line.find("Current") != std::string::npos) table = false;
        if (!table) continue;
        std::istringstream ls(line);
        std::string name, value;
        char* end = nullptr;
        if (!(ls >> name >> value)) continue;
        const double x = std::strtod(value.c_str(), &end);
        if (end != value.c_str() + value.size()) continue;
        v[name] = x;
    }
    return v;
}

// "NAME=VALUE" lines of zel-probe op, names in lower case as ngspice prints them.
std::map<std::string, double> engineNodes(const std::string& text) {
    std::map<std::string, double> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        v[name] = std::strtod(line.c_str() + eq + 1, nullptr);
    }
    return v;
}

std::string switches(int bits) {
    static const char* const NAME[] = {"overdrive", "crunch", "bright", "bassMod"};
    std::string a;
    for (int k = 0; k < 4; ++k) a += std::string(" --set ") + NAME[k] + "=" + ((bits >> k) & 1 ? "1" : "0");
    return a;
}

// Every switch combination on the whole amplifier, and both taps: the deck is written, ngspice
// reads it without a complaint and finds an operating point at which the tubes conduct (every
// 12AX7 plate well below its supply, the output pairs drawing current through the primary).
TEST(SpiceDeck, RunsInNgspiceForEverySwitchCombinationAndTap) {
    ASSERT_TRUE(haveNgspice());
    const std::string dir = scratch();
    std::vector<std::string> cases;
    for (int bits = 0; bits < 16; ++bits) cases.push_back(switches(bits));
    cases.push_back("--tap preamp --set overdrive=0");
    cases.push_back("--tap send");
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const std::string deck = dir + "/amp.cir";
        std::remove(deck.c_str());
        const Result w = probe("spice " + args + " '" + deck + "'", dir);
        ASSERT_EQ(w.status, 0) << w.err;
        const Result s = ngspice(deck, dir);
        ASSERT_EQ(s.status, 0) << s.out << s.err;
        for (const char* bad : {"rror", "arning", "singular", "failed"}) {
            EXPECT_EQ(s.out.find(bad), std::string::npos) << s.out;
            EXPECT_EQ(s.err.find(bad), std::string::npos) << s.err;
        }
        const std::map<std::string, double> v = spiceNodes(s.out);
        const bool whole = args.find("--tap") == std::string::npos;
        ASSERT_EQ(v.count("p1"), 1u) << s.out;
        EXPECT_LT(v.at("p1"), v.at("b5") - 50);
        EXPECT_LT(v.at("p4"), v.at("b3") - 50);
        EXPECT_LT(v.at("p5"), v.at("b3") - 50);
        if (whole) {
            EXPECT_LT(v.at("pa"), v.at("b3") - 50);
            EXPECT_GT(v.at("b1") - v.at("a5"), 0.5);  // plate current through the primary half
            EXPECT_GT(v.at("b1") - v.at("a6"), 0.5);
        }
    }
}

// The idle operating point of the deck against the engine's exact path after one second at
// rest, at the defaults and at one overdrive setting: every node above 1 V within 0.1 %.
TEST(SpiceDeck, OperatingPointAgreesWithTheEngine) {
    ASSERT_TRUE(haveNgspice());
    const std::string dir = scratch();
    for (const std::string& args :
         {std::string(),
          std::string("--set preampOverdrive=9 --set masterOverdrive=7 --set treble=8 --set bassMod=1")}) {
        SCOPED_TRACE(args);
        const std::string deck = dir + "/amp.cir";
        ASSERT_EQ(probe("spice " + args + " '" + deck + "'", dir).status, 0);
        const Result s = ngspice(deck, dir);
        ASSERT_EQ(s.status, 0) << s.err;
        const std::map<std::string, double> sp = spiceNodes(s.out);
        const Result e = probe("op --exact " + args, dir);
        ASSERT_EQ(e.status, 0) << e.err;
        const std::map<std::string, double> en = engineNodes(e.out);
        ASSERT_GT(en.size(), 60u);
        int compared = 0;
        double worst = 0;
        std::string worstNode;
        for (const auto& [name, v] : en) {
            ASSERT_EQ(sp.count(name), 1u) << "node " << name << " missing from ngspice's operating point";
            if (std::fabs(v) <= 1) continue;
            const double rel = std::fabs(sp.at(name) - v) / std::fabs(v);
            EXPECT_LT(rel, 1e-3) << name << ": engine " << v << " V, ngspice " << sp.at(name) << " V";
            if (rel > worst) worst = rel, worstNode = name;
            ++compared;
        }
        EXPECT_GE(compared, 35);
        std::printf("worst node %s: %.4f %%\n", worstNode.c_str(), 100 * worst);
    }
}

// The deck's small-signal response (ngspice .ac at its operating point) relative to 1 kHz
// against the engine's (zel-probe response --exact), within 0.2 dB from 20 Hz to 20 kHz.
TEST(SpiceDeck, ResponseAgreesWithTheEngine) {
    ASSERT_TRUE(haveNgspice());
    const std::string dir = scratch();
    const std::string deck = dir + "/amp.cir";
    ASSERT_EQ(probe("spice '" + deck + "'", dir).status, 0);
    const Result e = probe("response --exact", dir);
    ASSERT_EQ(e.status, 0) << e.err;

    // Points 0, 20, ..., 100 and 119 of the engine's curve: Hz, dB relative to 1 kHz.
    std::vector<std::pair<std::string, double>> pts;
    std::istringstream in(e.out);
    std::string f;
    double db = 0, ref = 0;
    for (int k = 0; in >> f >> db >> ref; ++k)
        if (k % 20 == 0 || k == 119) pts.emplace_back(f, db);
    ASSERT_EQ(pts.size(), 7u);

    // The deck without its closing ".op" and ".end", then one AC point per frequency.
    std::string text = readAll(deck);
    const std::size_t tail = text.rfind(".op\n");
    ASSERT_NE(tail, std::string::npos);
    text.resize(tail);
    text += ".control\nac lin 1 1000 1000\nprint vdb(s8)\n";
    for (const auto& [hz, d] : pts) text += "ac lin 1 " + hz + " " + hz + "\nprint vdb(s8)\n";
    text += "quit 0\n.endc\n.end\n";  // quit 0: in batch mode ngspice exits 1 after a control block
    const std::string acDeck = dir + "/ac.cir";
    std::ofstream(acDeck) << text;
    const Result s = ngspice(acDeck, dir);
    ASSERT_EQ(s.status, 0) << s.err;

    std::vector<double> spice;
    std::istringstream out(s.out);
    std::string line;
    while (std::getline(out, line))
        if (const std::size_t at = line.find("vdb(s8) = "); at != std::string::npos)
            spice.push_back(std::strtod(line.c_str() + at + 10, nullptr));
    ASSERT_EQ(spice.size(), pts.size() + 1) << s.out;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const double rel = spice[k + 1] - spice[0];
        EXPECT_NEAR(rel, pts[k].second, 0.2) << pts[k].first << " Hz";
        std::printf("%s Hz: engine %.4f dB, ngspice %.4f dB\n", pts[k].first.c_str(), pts[k].second, rel);
    }
}

// Bad arguments: one line on stderr starting "zel-probe: ", exit status 2, no deck written.
TEST(SpiceDeck, BadArgumentsGiveOneLineAndStatus2) {
    const std::string dir = scratch();
    const std::string deck = dir + "/amp.cir";
    const struct {
        std::string args, says;
    } CASES[] = {
        {"spice", "one output file"},
        {"spice '" + deck + "' other.cir", "one output file"},
        {"spice --tap speaker '" + deck + "'", "--tap"},
        {"spice --set bass=11 '" + deck + "'", "bass"},
        {"spice --param volume=3 '" + deck + "'", "unknown setting 'volume'"},
        {"spice --set crunch=yes '" + deck + "'", "crunch"},
        {"spice --rate 48000 '" + deck + "'", "unknown option '--rate'"},
        {"spice --set", "needs a value"},
        {"spice -x.cir", "unknown option '-x.cir'"},
        {"spice /nonexistent-dir/amp.cir", "cannot write"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.args);
        std::remove(deck.c_str());
        const Result r = probe(c.args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("zel-probe: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(access(deck.c_str(), F_OK), 0) << "a deck was written";
    }
}

}  // namespace
