// Netlist facts of the amplifier builder: element counts, outputs, devices, switches,
// pots and tapers, transformer and speaker values, supply variants, stage indices, groups.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "amp/circuit.h"

namespace {

using zel::build;
using zel::Built;
using zel::Parts;
using zel::Setting;

// Reverse lookup by a linear walk over the name map. Index 0 is ground and is answered before the
// search, because ground is written "0" in these tests and takes no place among the numbered
// names.
std::string nameOf(const dk::Net& n, int32_t idx) {
    if (idx == 0) return "0";
    for (const auto& [name, i] : n.names)
        if (i == idx) return name;
    // An index without a name gives "?" rather than an empty string, so a failed comparison prints
    // something visible.
    return "?";
}

// Gives -1 for a name the build never used. The tests rely on that to show that a mode leaves a
// node out. Ground is not looked up here; between() handles "0" itself.
int32_t node(const dk::Net& n, const char* name) {
    auto it = n.names.find(name);
    return it == n.names.end() ? -1 : it->second;
}

// Values of all two-terminal elements of a list placed exactly from a to b, in order.
std::vector<double> between(const dk::Net& n, const std::vector<dk::Net::R2>& list, const char* a, const char* b) {
    std::vector<double> v;
    // "0" is the tests' spelling of ground and maps straight to index 0, without going through the
    // name map.
    const int32_t ia = std::string(a) == "0" ? 0 : node(n, a);
    const int32_t ib = std::string(b) == "0" ? 0 : node(n, b);
    // The direction counts: an element the builder placed from b to a is not found when asked for
    // as a to b. A test therefore has to name the two ends in the builder's own order.
    for (const auto& e : list)
        if (e.a == ia && e.b == ib) v.push_back(e.v);
    return v;
}
std::vector<double> rs(const dk::Net& n, const char* a, const char* b) { return between(n, n.rs, a, b); }
std::vector<double> cs(const dk::Net& n, const char* a, const char* b) { return between(n, n.cs, a, b); }

// The single resistor from a to b (fails the test when there is not exactly one).
double r1(const dk::Net& n, const char* a, const char* b) {
    // EXPECT is used because ASSERT can only return from a void function. With no match the NAN
    // result equals nothing, so the caller's own comparison fails as well instead of reading an
    // empty vector. With several matches the first one is returned after the failure is recorded.
    auto v = rs(n, a, b);
    EXPECT_EQ(v.size(), 1u) << a << "-" << b;
    return v.empty() ? NAN : v[0];
}
// The capacitor counterpart of r1, with the same failure behaviour: a wrong count is reported here
// and a missing element comes back as NAN.
double c1(const dk::Net& n, const char* a, const char* b) {
    auto v = cs(n, a, b);
    EXPECT_EQ(v.size(), 1u) << a << "-" << b;
    return v.empty() ? NAN : v[0];
}

// Builds with the default Parts, so only the setting, mode, pi flag and taps vary. Mode 0 is the
// whole amplifier, 1 the preamp alone and 2 the power circuit alone. The argument order differs
// from build(), which takes the taps before the mode. A test that changes component values has to
// call build() directly.
Built mk(const Setting& s = {}, int32_t mode = 0, bool pi = false, const std::vector<std::string>* taps = nullptr) {
    return build(Parts{}, s, taps, mode, pi);
}

TEST(AmpParts, DefaultTable) {
    Parts P;
    // An assertion rather than an expectation: the lines below index up to 102, the last entry of
    // a table of 103, and must not run on a shorter one.
    ASSERT_EQ(P.p.size(), 103u);
    // Entries spread over the table, so a missing or doubled line shows up.
    EXPECT_EQ(P[0], 1e6);
    EXPECT_EQ(P[4], 1e-6);
    EXPECT_EQ(P[45], 3.9e-6);
    EXPECT_EQ(P[51], 1e6);
    EXPECT_EQ(P[52], 25000);
    EXPECT_EQ(P[72], 600);
    EXPECT_EQ(P[73], 5e7);
    EXPECT_EQ(P[82], 510.45);
    EXPECT_EQ(P[94], -58.103);
    EXPECT_EQ(P[100], 110);
    EXPECT_EQ(P[101], 6);
    EXPECT_EQ(P[102], 1);
    // The names index the same entries.
    EXPECT_EQ(&P[zel::V4B_PLATE_R], &P.p[41]);
    // Addresses are compared, not values, because two entries can hold the same number: P[0] and
    // P[51] are both 1e6, so equal values would not prove that a name points at the right row.
    EXPECT_EQ(&P[zel::SUPPLY_V], &P.p[82]);
    EXPECT_EQ(&P[zel::BIAS_V], &P.p[94]);
    EXPECT_EQ(&P[zel::PREAMP_DROP_R], &P.p[88]);
}

TEST(AmpSetting, Defaults) {
    Setting s;
    // In the order of zel::Knob: every knob at half, the two masters at 0.3.
    EXPECT_EQ(s.knobs, (std::array<double, zel::N_KNOBS>{0.5, 0.5, 0.5, 0.5, 0.5, 0.3, 0.3, 0.5}));
    // Overdrive is on by default, so each test that calls mk() without a setting builds the
    // overdrive channel's relay positions.
    EXPECT_TRUE(s.switches.overdrive);
    EXPECT_FALSE(s.switches.crunch);
    EXPECT_FALSE(s.switches.bright);
    EXPECT_FALSE(s.switches.bassMod);
}

TEST(AmpCircuit, AudioTaper) {
    // Exact, unlike the other two points: a knob at zero has to give a true zero, which the pots
    // then raise to their 1 ohm floor.
    EXPECT_EQ(zel::audioTaper(0.0), 0.0);
    // This midpoint is where the 150000 ohm values in the pot test come from: 0.15 of a 1e6 ohm
    // pot.
    EXPECT_NEAR(zel::audioTaper(0.5), 0.15, 1e-15);
    EXPECT_NEAR(zel::audioTaper(1.0), 1.0, 1e-15);
    EXPECT_LT(zel::audioTaper(0.25), zel::audioTaper(0.5));
}

// Element counts per mode, counted from the circuit's row tables and supply variants.
TEST(AmpCircuit, ElementCountsPerMode) {
    struct Case {
        int32_t mode;
        int32_t nodes;
        size_t rs, cs, cpls, srcs, ports, vcs, isrcs, devs;
    };
    // The port counts follow from the devices, two for a triode and three for a pentode: 10 * 2 +
    // 2 * 3 = 26, 8 * 2 = 16 and 2 * 2 + 2 * 3 = 10. Ports and devices of modes 1 and 2 add up to
    // mode 0, but resistors do not (53 + 36 against 77), so the two part circuits are not a plain
    // split of the whole one. Adding a component to the builder means updating each row whose mode
    // contains it.
    const Case cases[] = {
        {0, 72, 77, 45, 4, 3, 26, 1, 0, 12},
        {1, 46, 53, 33, 0, 2, 16, 0, 1, 8},
        {2, 38, 36, 16, 4, 4, 10, 1, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Built b = mk({}, c.mode);
        EXPECT_EQ(b.net.count, c.nodes);
        // One name per counted node: no two names share a count, no node is anonymous, and ground
        // is in neither number.
        EXPECT_EQ(b.net.names.size(), size_t(c.nodes));
        EXPECT_EQ(b.net.rs.size(), c.rs);
        EXPECT_EQ(b.net.cs.size(), c.cs);
        EXPECT_EQ(b.net.cpls.size(), c.cpls);
        EXPECT_EQ(b.net.srcs.size(), c.srcs);
        EXPECT_EQ(b.net.ports.size(), c.ports);
        EXPECT_EQ(b.net.vcs.size(), c.vcs);
        EXPECT_EQ(b.net.isrcs.size(), c.isrcs);
        EXPECT_EQ(b.devs.size(), c.devs);
        EXPECT_EQ(b.groups.size(), c.devs);
        // A build of one mode never reaches into the other circuit.
        if (c.mode == 1) {
            // s8 is the speaker side of the output transformer, which the preamp build must not
            // create even as an unconnected name.
            EXPECT_EQ(node(b.net, "s8"), -1);
        }
        if (c.mode == 2) {
            EXPECT_EQ(node(b.net, "g1"), -1);
        }
    }
}

// Node numbering follows the order of first use, grid and cathode before plate.
TEST(AmpCircuit, NodeNumberingFollowsCallOrder) {
    // A node gets the next free number when the builder first mentions it, so reordering calls in
    // the builder renumbers nodes even when the circuit stays the same. This test pins that order.
    Built b = mk();
    const char* first[] = {"in", "g1", "k1", "p1", "B5", "n1", "gt", "gw", "g2", "k2", "p2", "B4"};
    // Numbers start at 1 because 0 is ground, hence i + 1 for list position i.
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(node(b.net, first[i]), i + 1) << first[i];
    EXPECT_EQ(node(b.net, "s4") + 1, node(b.net, "s8"));  // VC output pair resolved before control pair
    EXPECT_EQ(node(b.net, "chk"), 72);                    // the supply's only new node comes last
    // The power circuit on its own is driven at f2 instead of "in", so f2 takes the first number
    // there.
    Built p = mk({}, 2);
    EXPECT_EQ(node(p.net, "f2"), 1);
    EXPECT_EQ(node(p.net, "tt"), 2);
}

TEST(AmpCircuit, OutputsPerMode) {
    const std::vector<std::string> oneTap = {"p1"};
    const std::vector<std::string> twoTaps = {"pa", "k5"};
    // An empty tap list has to behave like a null pointer: the fixed outputs and nothing more.
    const std::vector<std::string> noTaps;
    struct Case {
        int32_t mode;
        bool pi;
        const std::vector<std::string>* taps;
        std::vector<std::string> want;
    };
    // Outputs come in a fixed order: three that depend on the mode, then "ga" when pi is set, then
    // the caller's taps in the order given. The pi flag adds something only in mode 1; in modes 0
    // and 2 the rows with pi set expect no extra output. Code that reads outputs by position
    // depends on this order.
    const Case cases[] = {
        {0, false, nullptr, {"s8", "send", "B1"}},
        {0, true, nullptr, {"s8", "send", "B1"}},
        {0, false, &oneTap, {"s8", "send", "B1", "p1"}},
        {0, false, &noTaps, {"s8", "send", "B1"}},
        {1, false, nullptr, {"f2", "send", "B3"}},
        {1, true, nullptr, {"f2", "send", "B3", "ga"}},
        {1, true, &twoTaps, {"f2", "send", "B3", "ga", "pa", "k5"}},
        {2, false, nullptr, {"s8", "B3", "B2"}},
        {2, true, &oneTap, {"s8", "B3", "B2", "p1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pi " << c.pi);
        Built b = mk({}, c.mode, c.pi, c.taps);
        // Stops the test before the loop indexes outs by the expected length.
        ASSERT_EQ(b.net.outs.size(), c.want.size());
        for (size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(nameOf(b.net, b.net.outs[k].a), c.want[k]);
            // Each output is a voltage against ground, not between two circuit nodes.
            EXPECT_EQ(b.net.outs[k].b, 0);
        }
    }
}

// Walks the device records in order and checks that together they tile the port list. Kind 0 is a
// triode and kind 1 a pentode. The last loop expects the pentodes at the end: in mode 0, with 12
// devices and 2 pentodes, k + 2 >= 12 holds for k = 10 and 11 only.
TEST(AmpCircuit, DeviceRecordsCoverPortsInOrder) {
    struct Case {
        int32_t mode;
        int32_t triodes, pentodes;
    };
    for (const Case& c : {Case{0, 10, 2}, Case{1, 8, 0}, Case{2, 2, 2}}) {
        SCOPED_TRACE(c.mode);
        Built b = mk({}, c.mode);
        // next is the port at which the coming device must start. Comparing it with port0 on each
        // turn rules out both gaps and overlaps between devices.
        int32_t next = 0, t = 0, p = 0;
        for (const dk::Dev& d : b.devs) {
            EXPECT_EQ(d.port0, next);
            if (d.kind == 0) {
                ++t;
                EXPECT_EQ(d.nPorts, 2);
                EXPECT_EQ(d.mult, 1.0);
                // (grid, cathode) then (plate, cathode).
                EXPECT_EQ(b.net.ports[d.port0].b, b.net.ports[d.port0 + 1].b);
            } else {
                ++p;
                EXPECT_EQ(d.kind, 1);
                EXPECT_EQ(d.nPorts, 3);
                EXPECT_EQ(d.mult, 2.0);
                // The three pentode ports are all taken against ground, whereas a triode's two
                // ports share its own cathode node.
                for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(b.net.ports[d.port0 + k].b, 0);
            }
            next = d.port0 + d.nPorts;
        }
        // Together with the check at the top of the loop, this proves that each port belongs to
        // exactly one device and none is left over at the end.
        EXPECT_EQ(next, int32_t(b.net.ports.size()));
        EXPECT_EQ(t, c.triodes);
        EXPECT_EQ(p, c.pentodes);
        // Pentodes come last; both are after every triode.
        for (size_t k = 0; k < b.devs.size(); ++k)
            EXPECT_EQ(b.devs[k].kind, k + size_t(c.pentodes) >= b.devs.size() ? 1 : 0);
    }
}

// Stage entries are port indices, not device indices, so they step by the ports in between: the
// last two in mode 0 are 20 and 23 because a pentode has three ports. Groups hold one entry per
// device instead.
TEST(AmpCircuit, StageIndicesAndGroups) {
    struct Case {
        int32_t mode;
        std::array<int32_t, 8> stage;
        std::vector<int32_t> groups;
    };
    // A stage that a mode lacks is stored as 0, which is also the valid index of the first port.
    // The table can therefore only be read together with the mode: in mode 2 just the last two
    // entries mean anything. Groups differ within a build only in mode 0, where the last two
    // triodes and both pentodes form group 1.
    const Case cases[] = {
        {0, {0, 2, 6, 8, 12, 16, 20, 23}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {1, {0, 2, 6, 8, 12, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0, 4, 7}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Built b = mk({}, c.mode);
        EXPECT_EQ(b.stage, c.stage);
        EXPECT_EQ(b.groups, c.groups);
    }
    // Each stage index names that tube's (grid, cathode) port.
    Built b = mk();
    // Listed in stage order. The two pentodes have "0" as cathode, matching their grounded ports.
    const char* gk[8][2] = {{"g1", "k1"},   {"g2", "k2"}, {"gc", "kc"}, {"g4", "k4"},
                            {"send", "k5"}, {"ga", "kp"}, {"g5", "0"},  {"g6", "0"}};
    for (int32_t k = 0; k < 8; ++k) {
        const dk::Net::Port& pt = b.net.ports[size_t(b.stage[size_t(k)])];
        EXPECT_EQ(nameOf(b.net, pt.a), gk[k][0]);
        EXPECT_EQ(nameOf(b.net, pt.b), gk[k][1]);
    }
    EXPECT_EQ(zel::GRP, (std::array<int32_t, 9>{0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

// Two properties are checked: equal arguments give equal netlists, and turning knobs changes
// resistor values without moving or renumbering anything.
TEST(AmpCircuit, IdenticalCallsGiveIdenticalNetlists) {
    Setting s;
    s[zel::K_BASS] = 0.37;
    s.switches.crunch = true;
    s.switches.bright = true;
    const std::vector<std::string> taps = {"p2", "T"};
    for (int32_t mode : {0, 1, 2}) {
        Built a = build(Parts{}, s, &taps, mode, true);
        // A second, separate build with the same arguments, so state carried over from one call to
        // the next would show up as a difference.
        Built b = build(Parts{}, s, &taps, mode, true);
        EXPECT_TRUE(a.net == b.net);
        EXPECT_EQ(a.groups, b.groups);
        EXPECT_EQ(a.stage, b.stage);
        // The net has its own equality, while device records are compared field by field after
        // their count is known to match.
        ASSERT_EQ(a.devs.size(), b.devs.size());
        for (size_t k = 0; k < a.devs.size(); ++k) {
            EXPECT_EQ(a.devs[k].kind, b.devs[k].kind);
            EXPECT_EQ(a.devs[k].port0, b.devs[k].port0);
            EXPECT_EQ(a.devs[k].nPorts, b.devs[k].nPorts);
            EXPECT_EQ(a.devs[k].mult, b.devs[k].mult);
        }
    }
    // Only values move with the knobs: same node map and element placement.
    Setting t = s;
    // Only two knobs differ from s: bass goes from 0.37 to 0.9 and treble from its default 0.5 to
    // 0.
    t[zel::K_BASS] = 0.9;
    t[zel::K_TREBLE] = 0.0;
    Built a = build(Parts{}, s, nullptr, 0, false), c = build(Parts{}, t, nullptr, 0, false);
    EXPECT_EQ(a.net.names, c.net.names);
    ASSERT_EQ(a.net.rs.size(), c.net.rs.size());
    int changed = 0;
    for (size_t k = 0; k < a.net.rs.size(); ++k) {
        EXPECT_EQ(a.net.rs[k].a, c.net.rs[k].a);
        EXPECT_EQ(a.net.rs[k].b, c.net.rs[k].b);
        // Adds 1 for each resistor whose value differs at all; the comparison is exact, so
        // unaffected resistors must come out bit-equal.
        changed += a.net.rs[k].v != c.net.rs[k].v;
    }
    EXPECT_EQ(changed, 3);  // bass resistor and both treble legs
    // Knobs act on resistors alone, so the capacitor list has to be identical in placement and
    // value.
    EXPECT_TRUE(a.net.cs == c.net.cs);
}

TEST(AmpCircuit, ChannelRelay) {
    for (bool od : {true, false}) {
        SCOPED_TRACE(od);
        Setting s;
        s.switches.overdrive = od;
        Built b = mk(s);
        // A relay contact is modelled as a resistor that is always present: 600 ohm closed, 5e7
        // ohm open. Switching changes its value and never the netlist's shape.
        const double on = 600, off = 5e7;
        // Two resistors lie between g3 and ground, the fixed 1e6 first and the contact second,
        // which is why rs() is used instead of r1(). This contact works opposite to the one at n3:
        // with overdrive off it closes and pulls the grid towards ground.
        EXPECT_EQ(rs(b.net, "g3", "0"), (std::vector<double>{1e6, od ? off : on}));
        EXPECT_EQ(r1(b.net, "n3", "M"), od ? on : off);
        // The two master contacts are complementary, so mv is joined through the low resistance to
        // either mo or mn, never to both.
        EXPECT_EQ(r1(b.net, "mo", "mv"), od ? on : off);
        EXPECT_EQ(r1(b.net, "mn", "mv"), od ? off : on);
        // The power circuit carries the master relay too.
        Built p = mk(s, 2);
        EXPECT_EQ(r1(p.net, "mo", "mv"), od ? on : off);
        EXPECT_EQ(r1(p.net, "mn", "mv"), od ? off : on);
    }
}

TEST(AmpCircuit, CrunchAndBrightSwitches) {
    struct Case {
        bool crunch, bright;
        double ncg, nt, nbc, nb1;
    };
    // Switches here are resistors of 1 ohm when closed and 1e11 ohm when open. Crunch opens
    // nc-ncg, taking the 39000 ohm path to ground out of play, and drops nc-nt from 470000 to 1.
    // That is one resistor changing value, not a second one in parallel, since r1 demands exactly
    // one. Bright needs crunch to choose its contact: nb goes to nc without crunch and to n1 with
    // it, and both stay open when bright is off.
    const Case cases[] = {
        {false, false, 1.0, 470000, 1e11, 1e11},
        {false, true, 1.0, 470000, 1.0, 1e11},  // bright capacitor bridges nc to nt
        {true, false, 1e11, 1.0, 1e11, 1e11},
        {true, true, 1e11, 1.0, 1e11, 1.0},  // bright capacitor bridges n1 to nt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "crunch " << c.crunch << " bright " << c.bright);
        Setting s;
        s.switches.crunch = c.crunch;
        s.switches.bright = c.bright;
        Built b = mk(s);
        EXPECT_EQ(r1(b.net, "nc", "ncg"), c.ncg);
        EXPECT_EQ(r1(b.net, "ncg", "0"), 39000);
        EXPECT_EQ(r1(b.net, "nc", "nt"), c.nt);
        EXPECT_EQ(r1(b.net, "nb", "nc"), c.nbc);
        EXPECT_EQ(r1(b.net, "nb", "n1"), c.nb1);
        // The bright capacitor stays in the netlist in all four cases; the two contacts above
        // alone decide whether its nb end is connected.
        EXPECT_EQ(c1(b.net, "nb", "nt"), 4.7e-10);
    }
}

TEST(AmpCircuit, BassModSwitchesThreeCathodeCapacitors) {
    for (bool bm : {false, true}) {
        Setting s;
        s.switches.bassMod = bm;
        Built b = mk(s);
        // The two values equal the default parts entries 45 and 4. They apply to the capacitors at
        // k1, k2 and k4 alike.
        const double want = bm ? 3.9e-6 : 1e-6;
        EXPECT_EQ(c1(b.net, "k1", "0"), want);
        EXPECT_EQ(c1(b.net, "k2", "0"), want);
        EXPECT_EQ(c1(b.net, "k4", "0"), want);
        // This one and the next are controls: capacitors that the switch must leave alone in both
        // positions.
        EXPECT_EQ(c1(b.net, "k5", "0"), 2.5e-5);
        EXPECT_EQ(c1(b.net, "pc", "nm"), 2e-8);
    }
}

// Pots: legs (1 - x)R and xR with a 1 ohm floor; bass and masters through the audio taper.
TEST(AmpCircuit, PotsTapersAndFloors) {
    struct Case {
        const char* what;
        Setting s;
        const char *a, *b;
        double want;
    };
    // Makes a default Setting and changes it through the given function, so each row of the
    // constant table below can differ from the defaults in a single knob.
    auto with = [](auto f) {
        Setting s;
        f(s);
        return s;
    };
    // For a linear pot, x = 0.25 on 500000 ohm gives a lower leg of 125000. A tapered one first
    // maps 0.5 to 0.15, so a 1e6 ohm master splits into 150000 below and 850000 above. The floor
    // replaces a vanishing leg and is not added to the other one: at full gain the legs are 1 and
    // 500000, not 500001. Presence has only a (1 - x)R leg, so it falls from 25000 to 1 as the
    // knob rises.
    const Case cases[] = {
        {"od gain 0 upper", with([](Setting& s) { s[zel::K_PREAMP_OVERDRIVE] = 0; }), "gt", "gw", 500000},
        {"od gain 0 lower", with([](Setting& s) { s[zel::K_PREAMP_OVERDRIVE] = 0; }), "gw", "0", 1},
        {"od gain 1 upper", with([](Setting& s) { s[zel::K_PREAMP_OVERDRIVE] = 1; }), "gt", "gw", 1},
        {"od gain 1 lower", with([](Setting& s) { s[zel::K_PREAMP_OVERDRIVE] = 1; }), "gw", "0", 500000},
        {"od gain .25 lower", with([](Setting& s) { s[zel::K_PREAMP_OVERDRIVE] = 0.25; }), "gw", "0", 125000},
        {"normal gain 1", with([](Setting& s) { s[zel::K_PREAMP_NORMAL] = 1; }), "nt", "gc", 1},
        {"treble 1 upper", with([](Setting& s) { s[zel::K_TREBLE] = 1; }), "tt", "tw", 1},
        {"treble 1 lower", with([](Setting& s) { s[zel::K_TREBLE] = 1; }), "tw", "tb", 250000},
        {"middle 0 lower", with([](Setting& s) { s[zel::K_MIDDLE] = 0; }), "tm", "0", 1},
        {"middle 0 upper", with([](Setting& s) { s[zel::K_MIDDLE] = 0; }), "tbb", "tm", 25000},
        {"bass 0", with([](Setting& s) { s[zel::K_BASS] = 0; }), "tb", "tbb", 1},
        {"bass .5", with([](Setting& s) { s[zel::K_BASS] = 0.5; }), "tb", "tbb", 150000},
        {"bass 1", with([](Setting& s) { s[zel::K_BASS] = 1; }), "tb", "tbb", 1e6},
        {"od master 0 lower", with([](Setting& s) { s[zel::K_MASTER_OVERDRIVE] = 0; }), "mo", "0", 1},
        {"od master 0 upper", with([](Setting& s) { s[zel::K_MASTER_OVERDRIVE] = 0; }), "tw", "mo", 1e6},
        {"od master .5 lower", with([](Setting& s) { s[zel::K_MASTER_OVERDRIVE] = 0.5; }), "mo", "0", 150000},
        {"od master .5 upper", with([](Setting& s) { s[zel::K_MASTER_OVERDRIVE] = 0.5; }), "tw", "mo", 850000},
        {"normal master 0", with([](Setting& s) { s[zel::K_MASTER_NORMAL] = 0; }), "mn", "0", 1},
        {"normal master 1", with([](Setting& s) { s[zel::K_MASTER_NORMAL] = 1; }), "tw", "mn", 1},
        {"presence 1", with([](Setting& s) { s[zel::K_PRESENCE] = 1; }), "px", "0", 1},
        {"presence 0", with([](Setting& s) { s[zel::K_PRESENCE] = 0; }), "px", "0", 25000},
        {"presence .5", with([](Setting& s) { s[zel::K_PRESENCE] = 0.5; }), "px", "0", 12500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b = mk(c.s);
        // The tolerance is relative to the expected value, so a 1 ohm floor is held as tightly as
        // a 1e6 ohm leg.
        EXPECT_NEAR(r1(b.net, c.a, c.b), c.want, 1e-9 * c.want);
    }
    // Whatever the rotations, no resistor drops below 1 ohm, apart from the output
    // transformer's 0.2 ohm secondary winding, which no knob touches.
    for (double x : {0.0, 1.0}) {
        Setting s;
        // Both end positions are tried with all knobs together, since those are the points where
        // one leg of a pot would reach zero.
        s.knobs.fill(x);
        for (int32_t mode : {0, 1, 2}) {
            Built b = mk(s, mode);
            // In mode 1 there is no transformer and this is -1, so no resistor is exempted. In the
            // other modes the winding is recognised by its first end, as it is placed from s8w to
            // s8. The small source resistances, such as 0.01 at f2, are kept in srcs and are not
            // part of this list.
            const int32_t s8w = node(b.net, "s8w");
            for (const auto& r : b.net.rs)
                if (r.a != s8w) {
                    EXPECT_GE(r.v, 1.0) << nameOf(b.net, r.a) << "-" << nameOf(b.net, r.b);
                }
        }
    }
}

TEST(AmpCircuit, OutputTransformerMatrix) {
    // Mode 1 is left out because it has no coupled inductors at all.
    for (int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Built b = mk({}, mode);
        // The transformer is found as the only kind of coupling with three windings. The pointer
        // refers into b.net.cpls, so it is valid only while b lives.
        const dk::Net::Cpl* ot = nullptr;
        for (const auto& g : b.net.cpls)
            if (g.w.size() == 3) ot = &g;
        ASSERT_NE(ot, nullptr);
        const int32_t a5w = node(b.net, "a5w"), B1 = node(b.net, "B1"), a6w = node(b.net, "a6w"),
                      s8w = node(b.net, "s8w");
        // The order of each pair sets the winding's direction. The primary halves run a5w to B1
        // and B1 to a6w, in series the same way round, which is what makes positive mutual
        // inductances mean aiding windings.
        EXPECT_EQ(ot->w[0], std::make_pair(a5w, B1));
        EXPECT_EQ(ot->w[1], std::make_pair(B1, a6w));
        EXPECT_EQ(ot->w[2], std::make_pair(s8w, 0));
        const dk::Mat& L = ot->L;
        ASSERT_EQ(L.rows, 3);
        ASSERT_EQ(L.cols, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(L(i, j), L(j, i));
        // Each primary half a quarter of the 25 H primary; secondary 25 H * 8 / 2200.
        EXPECT_DOUBLE_EQ(L(0, 0), 6.25);
        // Inductance goes with the square of the turns, so half the turns give 25 * 0.5 * 0.5 =
        // 6.25 H.
        EXPECT_DOUBLE_EQ(L(1, 1), 6.25);
        // The secondary scales with the impedance ratio, 25 * 8 / 2200, or about 0.0909 H.
        EXPECT_NEAR(L(2, 2), 25.0 * 8.0 / 2200.0, 1e-15);
        // Coupling factors and aiding polarity (all mutuals positive).
        EXPECT_NEAR(L(0, 1) / L(0, 0), 0.9999, 1e-14);
        // The coupling factor is the mutual inductance over the root of the product of both self
        // inductances. For the two equal primary halves that root is just L(0, 0), which is why
        // the line above divides by it directly.
        EXPECT_NEAR(L(0, 2) / std::sqrt(L(0, 0) * L(2, 2)), 0.9998, 1e-12);
        EXPECT_NEAR(L(1, 2) / std::sqrt(L(1, 1) * L(2, 2)), 0.9998, 1e-12);
        // Winding resistances and the primary's damping.
        EXPECT_EQ(r1(b.net, "a5", "a5w"), 25.0);
        EXPECT_EQ(r1(b.net, "a6", "a6w"), 25.0);
        EXPECT_EQ(r1(b.net, "s8w", "s8"), 0.2);
        EXPECT_EQ(c1(b.net, "a5w", "a6w"), 4e-10);
        EXPECT_EQ(r1(b.net, "a5w", "a6w"), 1e5);
        // 4 ohm feedback tap: gm * V(s8) from ground into s4 across 1 ohm.
        ASSERT_EQ(b.net.vcs.size(), 1u);
        const dk::Net::VC& vc = b.net.vcs[0];
        EXPECT_EQ(vc.a, 0);
        EXPECT_EQ(vc.b, node(b.net, "s4"));
        EXPECT_EQ(vc.c, node(b.net, "s8"));
        EXPECT_EQ(vc.d, 0);
        // The factor is sqrt(4 / 8), the voltage ratio of a 4 ohm tap to the 8 ohm winding. One
        // volt at s8 drives 0.7071 A into the 1 ohm resistor at s4 and so gives about 0.7071 V
        // there, with the 39000 ohm feedback resistor loading it hardly at all.
        EXPECT_EQ(vc.g, 0.7071067811865476);
        EXPECT_EQ(r1(b.net, "s4", "0"), 1.0);
        EXPECT_EQ(r1(b.net, "s4", "F"), 39000);
    }
}

TEST(AmpCircuit, SpeakerMotionalBranch) {
    Built b = mk();
    EXPECT_EQ(r1(b.net, "s8", "sl"), 6.4);
    EXPECT_EQ(r1(b.net, "sl", "sm"), 30);
    EXPECT_NEAR(r1(b.net, "sm", "0"), 38.4, 1e-12);
    const double C = c1(b.net, "sm", "0");
    EXPECT_NEAR(C, 226.07e-6, 0.01e-6);
    const int32_t sl = node(b.net, "sl"), sm = node(b.net, "sm");
    // Both start as NAN, so an inductor that is not found in the loop fails the checks below
    // instead of passing with a stale number.
    double Le = NAN, Lm = NAN;
    for (const auto& g : b.net.cpls) {
        // Plain inductors are stored as couplings with a single winding; this skips the
        // transformer and leaves the two speaker inductors to be told apart by their end nodes.
        if (g.w.size() != 1) continue;
        if (g.w[0] == std::make_pair(sl, sm)) Le = g.L(0, 0);
        if (g.w[0] == std::make_pair(sm, 0)) Lm = g.L(0, 0);
    }
    EXPECT_EQ(Le, 0.0006);
    EXPECT_NEAR(Lm, 9.26e-3, 0.005e-3);
    // The resonance of the parallel branch is held far tighter than Lm and C themselves. Those two
    // are checked against rounded figures, about 9.26 mH and 226.07 uF, whose product gives 110
    // Hz.
    EXPECT_NEAR(1.0 / (2.0 * M_PI * std::sqrt(Lm * C)), 110.0, 1e-9);
}

TEST(AmpCircuit, SupplyVariants) {
    struct S {
        const char* node;
        double r;
        int32_t in;
    };
    struct Case {
        int32_t mode;
        std::vector<S> srcs;
        std::vector<S> is;  // node drawn from (into ground), input, gain 1
    };
    // The last number is the index of the external input that drives the source, and it need not
    // follow the list order: in mode 2 B3 uses input 3 yet stands before BIAS with input 2. Where
    // a circuit is cut off from its neighbour, a current input stands for the load: at B3 in mode
    // 1 and at B2 in mode 2.
    const Case cases[] = {
        {0, {{"in", 1.0, 0}, {"B1", 80.5, 1}, {"BIAS", 15000, 2}}, {}},
        {1, {{"in", 1.0, 0}, {"B3", 10000, 1}}, {{"B3", 1.0, 2}}},
        {2, {{"f2", 0.01, 0}, {"B1", 80.5, 1}, {"B3", 1.0, 3}, {"BIAS", 15000, 2}}, {{"B2", 1.0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Built b = mk({}, c.mode);
        ASSERT_EQ(b.net.srcs.size(), c.srcs.size());
        for (size_t k = 0; k < c.srcs.size(); ++k) {
            // Order is part of the check, as expected and built sources are compared position by
            // position.
            EXPECT_EQ(nameOf(b.net, b.net.srcs[k].n), c.srcs[k].node);
            EXPECT_EQ(b.net.srcs[k].r, c.srcs[k].r);
            EXPECT_EQ(b.net.srcs[k].in, c.srcs[k].in);
        }
        ASSERT_EQ(b.net.isrcs.size(), c.is.size());
        for (size_t k = 0; k < c.is.size(); ++k) {
            EXPECT_EQ(nameOf(b.net, b.net.isrcs[k].a), c.is[k].node);
            EXPECT_EQ(b.net.isrcs[k].b, 0);
            EXPECT_EQ(b.net.isrcs[k].in, c.is[k].in);
            EXPECT_EQ(b.net.isrcs[k].g, 1.0);
        }
    }
    // Whole amplifier: the full filter chain from B1 through the choke to B5 and B4.
    Built w = mk();
    // These values belong to mode 0 only, where the supply chain is built complete; the part
    // circuits below replace some of it with sources.
    EXPECT_EQ(c1(w.net, "B1", "0"), 2e-4);
    EXPECT_EQ(r1(w.net, "chk", "B2"), 100);
    EXPECT_EQ(r1(w.net, "B2", "B3"), 10000);
    EXPECT_EQ(r1(w.net, "B3", "B4"), 15000);
    EXPECT_EQ(r1(w.net, "B3", "B5"), 15000);
    EXPECT_EQ(c1(w.net, "BIAS", "0"), 1e-5);
    // Preamp: inverter grid resistor to ground, no B2 at all; power: no B4/B5.
    Built p = mk({}, 1);
    EXPECT_EQ(r1(p.net, "ga", "0"), 1e6);
    // Mode 1 feeds B3 directly from its own source, so the chain ahead of it is absent.
    EXPECT_EQ(node(p.net, "B2"), -1);
    EXPECT_EQ(c1(p.net, "B3", "0"), 4e-5);
    Built q = mk({}, 2);
    EXPECT_EQ(node(q.net, "B4"), -1);
    EXPECT_EQ(node(q.net, "B5"), -1);
    EXPECT_EQ(c1(q.net, "B2", "0"), 1e-4);
}

// Component values come from the Parts record, not from the builder.
TEST(AmpCircuit, ValuesFollowParts) {
    Parts P;
    P[zel::OT_PRIMARY_Z] = 4400;  // 8 ohm on a 4400 ohm primary halves the secondary inductance
    P[zel::V1B_PLATE_R] = 150000;
    P[zel::V1B_CATHODE_C] = 2.2e-6;
    // Calls build() directly because mk() would use default parts. The new cathode capacitor,
    // 2.2e-6, differs from both bass switch values, so neither could pass for it.
    Built b = build(P, Setting{}, nullptr, 0, false);
    EXPECT_EQ(r1(b.net, "B5", "p1"), 150000);
    EXPECT_EQ(c1(b.net, "k1", "0"), 2.2e-6);
    for (const auto& g : b.net.cpls)
        if (g.w.size() == 3) {
            // About 0.0455 H, half of the 0.0909 H that the default 2200 ohm primary gives.
            EXPECT_NEAR(g.L(2, 2), 25.0 * 8.0 / 4400.0, 1e-15);
        }
}

}  // namespace
