// A setting change written into the existing netlist (apply) gives exactly what building
// the netlist again gives (rebuild): the same compiled system, the same states and the
// same samples, bit for bit, over sweeps of every knob and flips of every switch, in the
// whole amplifier, the preamp (with the phase inverter grid) and the power amplifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "amp/core.h"
#include "circuit/compiler.h"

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

// Largest |a - b| over the entries, as a share of b's largest entry.
double relativeGap(const dk::Mat& a, const dk::Mat& b) {
    double gap = 0.0, scale = 0.0;
    for (std::size_t k = 0; k < b.a.size(); ++k) {
        gap = std::max(gap, std::fabs(a.a[k] - b.a[k]));
        scale = std::max(scale, std::fabs(b.a[k]));
    }
    return scale > 0 ? gap / scale : gap;
}

// The forms a product reads agree with the matrices they were made from, bit for bit:
// full rows, panels, stored entries (exactly the non-zero ones) and Kt.
template <std::size_t NB>
void expectForms(const dk::Sys::Csr& c, const std::array<const dk::Mat*, NB>& blocks) {
    ASSERT_TRUE(c.dense);
    const int32_t nc = c.ncols;
    for (int32_t r = 0; r < c.rows(); ++r) {
        std::vector<double> row;
        for (const dk::Mat* m : blocks) row.insert(row.end(), m->row(r), m->row(r) + m->cols);
        ASSERT_EQ(int32_t(row.size()), nc);
        int32_t e = c.row[std::size_t(r)];
        for (int32_t j = 0; j < nc; ++j) {
            ASSERT_EQ(c.full[std::size_t(r * nc + j)], row[std::size_t(j)]) << r << "," << j;
            ASSERT_EQ(c.pan[(std::size_t(r / 8) * std::size_t(nc) + std::size_t(j)) * 8 + std::size_t(r % 8)],
                      row[std::size_t(j)]);
            if (row[std::size_t(j)] == 0.0) continue;
            ASSERT_LT(e, c.row[std::size_t(r) + 1]);
            ASSERT_EQ(c.col[std::size_t(e)], j);
            ASSERT_EQ(c.val[std::size_t(e)], row[std::size_t(j)]);
            ++e;
        }
        ASSERT_EQ(e, c.row[std::size_t(r) + 1]);
    }
}

// On the fast path a knob's resistor changes are carried into the running system in
// place. Over sweeps of every knob (past the compiler's limit of incremental updates, and
// with switch flips, which compile afresh), the carried matrices stay those a fresh
// compilation of the same netlist gives, to rounding, every form the products read agrees
// with them, and the amplifier plays as one whose every change is compiled afresh.
TEST(CoreApplyPaths, FastPathCarriesResistorChangesIntoTheRunningSystem) {
    const zel::Parts P;
    Core carried;
    carried.init(96000, P, Setting{});
    carried.runner.fast = true;
    Core compiled = carried;
    compiled.compiler.maxUpdates = 0;  // never carried, never folded: every change inverts afresh
    std::vector<double> u = {0.0, P[zel::SUPPLY_V] - zel::RECTIFIER_DROP, P[zel::BIAS_V]};
    std::vector<double> ya(std::size_t(carried.runner.sys.nOut)), yb(ya.size());
    double worstMat = 0.0, worstOut = 0.0, outScale = 0.0;
    int carries = 0;
    long n = 0;
    auto change = [&](const Setting& s) {
        const double* before = carried.runner.sys.csrX.val.data();
        const int32_t updates = carried.compiler.updates;
        carried.apply(s);
        compiled.apply(s);
        const dk::Sys& a = carried.runner.sys;
        if (a.csrX.val.data() == before && carried.compiler.updates == updates + 1) ++carries;
        const dk::Sys b = dk::Compiler{}.compile(carried.net, carried.fs);
        for (auto m : {&dk::Sys::Xs, &dk::Sys::Xu, &dk::Sys::Xi, &dk::Sys::Ps, &dk::Sys::Pu, &dk::Sys::K, &dk::Sys::Ys,
                       &dk::Sys::Yu, &dk::Sys::Yi})
            worstMat = std::max(worstMat, relativeGap(a.*m, b.*m));
        for (int32_t r = 0; r < a.K.rows; ++r)
            for (int32_t c = 0; c < a.K.cols; ++c) ASSERT_EQ(a.Kt(c, r), a.K(r, c));
        ASSERT_NO_FATAL_FAILURE(expectForms<2>(a.csrP, {&a.Ps, &a.Pu}));
        ASSERT_NO_FATAL_FAILURE(expectForms<1>(a.csrK, {&a.K}));
        ASSERT_NO_FATAL_FAILURE(expectForms<3>(a.csrX, {&a.Xs, &a.Xu, &a.Xi}));
        ASSERT_NO_FATAL_FAILURE(expectForms<3>(a.csrY, {&a.Ys, &a.Yu, &a.Yi}));
        for (int k = 0; k < 32; ++k, ++n) {
            u[0] = 0.3 * std::sin(0.02 * double(n));
            carried.runner.step(u.data(), ya.data());
            compiled.runner.step(u.data(), yb.data());
            worstOut = std::max(worstOut, std::fabs(ya[0] - yb[0]));
            outScale = std::max(outScale, std::fabs(yb[0]));
        }
    };
    Setting s;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < zel::N_KNOBS; ++k)
            for (double x : {0.45, 0.4, 0.3, 0.31, 0.6, 0.9, 1.0, 0.0, 0.52}) {
                s.knobs[k] = x;
                ASSERT_NO_FATAL_FAILURE(change(s));
            }
        s.switches.overdrive = !s.switches.overdrive;
        ASSERT_NO_FATAL_FAILURE(change(s));
    }
    EXPECT_GT(carries, 80);
    EXPECT_LT(worstMat, 1e-11);
    EXPECT_GT(outScale, 1.0);
    EXPECT_LT(worstOut, 1e-6 * outScale);
    std::printf("carried %d changes; matrices within %.2g, output within %.2g of %.3g\n", carries, worstMat, worstOut,
                outScale);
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
