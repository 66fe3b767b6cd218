// A setting change written into the existing netlist (apply) gives exactly what building
// the netlist again gives (rebuild): the same compiled system, the same states and the
// same samples, bit for bit, over sweeps of every knob and flips of every switch, in the
// whole amplifier, the preamp (with the phase inverter grid) and the power amplifier.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "amp/core.h"

namespace {

using zel::Core;
using zel::Setting;

void expectSameSystem(const dk::Sys& a, const dk::Sys& b) {
    for (auto m : {&dk::Sys::Xs, &dk::Sys::Xu, &dk::Sys::Xi, &dk::Sys::Ps, &dk::Sys::Pu, &dk::Sys::K, &dk::Sys::Ys,
                   &dk::Sys::Yu, &dk::Sys::Yi, &dk::Sys::Kt})
        ASSERT_TRUE(a.*m == b.*m);
    ASSERT_EQ(a.capG, b.capG);
    ASSERT_EQ(a.indG, b.indG);
    for (auto c : {&dk::Sys::csrP, &dk::Sys::csrK, &dk::Sys::csrX, &dk::Sys::csrY}) {
        ASSERT_EQ((a.*c).val, (b.*c).val);
        ASSERT_EQ((a.*c).col, (b.*c).col);
        ASSERT_EQ((a.*c).full, (b.*c).full);
    }
}

struct Mode {
    const char* what;
    int32_t mode;
    bool piGrid;
    double rate;
    std::vector<double> inputs;  // input 0 is the signal, added to inputs[0]
};

TEST(CoreApplyPaths, WrittenValuesMatchARebuiltNetlistBitForBit) {
    const zel::Parts P;
    const Mode modes[] = {
        {"whole", zel::MODE_WHOLE, false, 96000, {0.0, P[zel::SUPPLY_V] - zel::RECTIFIER_DROP, P[zel::BIAS_V]}},
        {"preamp", zel::MODE_PREAMP, true, 192000, {0.0, 495.053, 0.002934}},
        {"power",
         zel::MODE_POWER,
         false,
         96000,
         {203.924, P[zel::SUPPLY_V] - zel::RECTIFIER_DROP, P[zel::BIAS_V], 379.672, 0.0029}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.what);
        Core written;
        written.mode = m.mode;
        written.withPiGrid = m.piGrid;
        written.init(m.rate, P, Setting{});
        Core rebuilt = written;
        std::vector<double> u = m.inputs, ya(std::size_t(written.runner.sys.nOut)), yb(ya.size());
        long n = 0;
        int full = 0, incremental = 0;
        auto change = [&](const Setting& s) {
            const int32_t before = written.compiler.updates;
            written.apply(s);
            rebuilt.rebuild(s);
            (written.compiler.updates > before ? incremental : full) += 1;
            ASSERT_EQ(written.net.rs, rebuilt.net.rs);
            ASSERT_EQ(written.net.cs, rebuilt.net.cs);
            ASSERT_EQ(written.compiler.updates, rebuilt.compiler.updates);
            ASSERT_NO_FATAL_FAILURE(expectSameSystem(written.runner.sys, rebuilt.runner.sys));
            ASSERT_EQ(written.runner.x, rebuilt.runner.x);
            for (int k = 0; k < 48; ++k, ++n) {
                u[0] = m.inputs[0] + 0.5 * std::sin(0.01 * double(n)) * (1.0 + std::sin(0.0007 * double(n)));
                written.runner.step(u.data(), ya.data());
                rebuilt.runner.step(u.data(), yb.data());
                ASSERT_EQ(ya, yb) << "sample " << n;
            }
        };
        Setting s;
        for (std::size_t k = 0; k < zel::N_KNOBS; ++k) {
            // A sweep in small steps across the whole track, both ends and a NaN included.
            for (double x : {0.5, 0.47, 0.4, 0.2, 0.0, 0.01, 0.3, 0.6, 0.61, 0.8, 0.95, 1.0, 0.99, 0.7}) {
                s.knobs[k] = x;
                ASSERT_NO_FATAL_FAILURE(change(s));
            }
            s.knobs[k] = std::nan("");
            ASSERT_NO_FATAL_FAILURE(change(s));
            s.knobs[k] = 0.5 + 0.05 * double(k);
            ASSERT_NO_FATAL_FAILURE(change(s));
        }
        using zel::Switches;
        for (bool Switches::*f : {&Switches::overdrive, &Switches::crunch, &Switches::bright, &Switches::bassMod,
                                  &Switches::overdrive, &Switches::bright, &Switches::crunch, &Switches::bassMod}) {
            s.switches.*f = !(s.switches.*f);
            ASSERT_NO_FATAL_FAILURE(change(s));
            s[zel::K_BASS] = 0.5 + 0.3 * std::sin(double(n));  // a knob right after the switch
            ASSERT_NO_FATAL_FAILURE(change(s));
        }
        // Every knob and switch at once.
        s = Setting{{0.1, 0.9, 0.8, 0.2, 0.7, 0.05, 0.95, 0.33}, {false, true, true, true}};
        ASSERT_NO_FATAL_FAILURE(change(s));
        EXPECT_EQ(written.runner.p, rebuilt.runner.p);
        EXPECT_EQ(written.setting, rebuilt.setting);
        // Both compilation paths were taken.
        EXPECT_GT(incremental, 80);
        EXPECT_GT(full, 8);
    }
}

// The recorded controls are the elements the setting decides: building the netlist for
// any other setting changes no other element, and every control of a knob moves with it.
TEST(CoreApplyPaths, ControlsCoverEverySettingDependentElement) {
    for (int32_t mode : {zel::MODE_WHOLE, zel::MODE_PREAMP, zel::MODE_POWER}) {
        SCOPED_TRACE(mode);
        const zel::Parts P;
        const zel::Built a = zel::build(P, Setting{}, nullptr, mode, false);
        // Bright on the crunch and on the clean normal channel: each bright contact closes in one.
        const zel::Built b =
            zel::build(P, {0.9, 0.1, 0.2, 0.8, 0.3, 0.7, 0.6, 0.1, false, true, true, true}, nullptr, mode, false);
        const zel::Built c =
            zel::build(P, {0.2, 0.8, 0.9, 0.1, 0.6, 0.2, 0.1, 0.9, false, false, true, true}, nullptr, mode, false);
        std::vector<bool> rControlled(a.net.rs.size()), cControlled(a.net.cs.size());
        for (const zel::Control& k : a.controls) (k.cap ? cControlled : rControlled)[std::size_t(k.index)] = true;
        for (std::size_t k = 0; k < a.net.rs.size(); ++k) {
            const bool moved = a.net.rs[k].v != b.net.rs[k].v || a.net.rs[k].v != c.net.rs[k].v;
            EXPECT_EQ(moved, bool(rControlled[k])) << "resistor " << k;
        }
        for (std::size_t k = 0; k < a.net.cs.size(); ++k) {
            const bool moved = a.net.cs[k].v != b.net.cs[k].v || a.net.cs[k].v != c.net.cs[k].v;
            EXPECT_EQ(moved, bool(cControlled[k])) << "capacitor " << k;
        }
        // In the whole amplifier: 12 pot legs, the bass and presence rheostats, 8 switch
        // contacts and the 3 bass-mod capacitors.
        if (mode == zel::MODE_WHOLE) {
            EXPECT_EQ(a.controls.size(), 12u + 2u + 8u + 3u);
        }
    }
}

}  // namespace
