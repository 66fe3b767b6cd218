// Tube device models and their characteristic tables: values against the closed-form
// laws, every Jacobian entry against central differences over all branches, the
// documented edge cases, and one-time table construction under concurrent first use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "amp/tube_models.h"
#include "amp/tube_tables.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

dk::Dev triodeDev(double mult = 1.0) { return dk::Dev{0, 0, 2, mult}; }
dk::Dev pentodeDev(double mult = 2.0) { return dk::Dev{1, 0, 3, mult}; }

struct Out {
    double i[4];
    double J[16];
};

// Calls the device with sentinels in every slot so that an unwritten entry shows up.
Out call(const dk::Dev& d, const std::vector<double>& v) {
    Out o;
    std::fill(std::begin(o.i), std::end(o.i), NaN);
    std::fill(std::begin(o.J), std::end(o.J), NaN);
    zel::devFn(d, v.data(), o.i, o.J);
    return o;
}

double S(double x) { return std::log1p(std::exp(x)); }

// The laws as stated for the 12AX7.
double gridLaw(double vgk) {
    const double x = 9.901 * vgk;
    return x < -20 ? 0.0 : 0.0006177 * std::pow(S(x) / 9.901, 1.314);
}
double plateLaw(double vgk, double vpk) {
    if (vpk <= 0) return 0;
    const double d = 2.02928 * (vgk + vpk / 100);
    if (d < -40) return 0;
    const double g = 0.002019059 * std::pow(S(d) / 2.02928, 1.26);
    return vpk > 38 ? g : g * (1 - std::exp(-vpk));
}

// The 6L6GC law: cathode current E1^X shared between screen and plate.
constexpr double KP = 38.95452056, KG2 = 20571.06154;
double pentodeE1X(double vg1, double vg2) {
    const double m = std::max(1.0, vg2);
    const double u = (vg1 / std::sqrt(m * m + 3205.1) + 0.12154050423755479) * KP;
    return u < -40 ? 0.0 : std::pow(m / KP * S(u), 1.606514837);
}
void pentodeLaw(double vg1, double vg2, double va, double& is, double& ia) {
    const double b = pentodeE1X(vg1, vg2);
    const double m = std::max(1.0, vg2);
    const double c = std::max(va, 0.0);
    const double jx = std::exp(-std::pow(0.069 * c, 1.5));
    const double k = std::tanh(-0.017 * (c - (m / 14.66 - 3.08 * vg1 + 5)));
    const double shift = 0.031 * c * (k + 1) / KG2;
    is = b * ((8.1 * jx + 1) / KG2 + shift);
    ia = va > 0 ? b * (0.00064963321 / 1447.297704 * c + 0.0006423308712868953 * (1 - jx) - shift) : 0.0;
}

// ---------------------------------------------------------------------------------------

TEST(TubeTables, BuiltOnceUnderConcurrentFirstUse) {
    constexpr int N = 8;
    std::atomic<int> ready{0};
    std::vector<const b15::Tab1*> grid(N), phi(N);
    std::vector<double> plate(N);
    std::vector<std::thread> ts;
    for (int t = 0; t < N; ++t)
        ts.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < N) {
            }
            grid[t] = &b15::tabGrid();
            phi[t] = &b15::tabPhi126();
            const double v[2] = {-1.2, 180.0};
            double i[2], J[4];
            zel::devFn(triodeDev(), v, i, J);
            plate[t] = i[1];
        });
    for (auto& th : ts) th.join();
    for (int t = 0; t < N; ++t) {
        EXPECT_EQ(grid[t], grid[0]);
        EXPECT_EQ(phi[t], phi[0]);
        EXPECT_EQ(plate[t], plate[0]);
    }
    EXPECT_EQ(grid[0]->count, 2081);
    EXPECT_EQ(phi[0]->count, 2401);
    EXPECT_NE(static_cast<const void*>(grid[0]), static_cast<const void*>(phi[0]));
}

struct TableCase {
    const char* name;
    const b15::Tab1& (*get)();
    double x0;
    int count;
    double p;  // value S^(1+p), derivative (1+p)·S^p·σ
};
const TableCase TABLES[] = {{"grid", b15::tabGrid, -30, 2081, 0.314}, {"phi126", b15::tabPhi126, -40, 2401, 0.26}};

TEST(TubeTables, SamplesMatchTheFormula) {
    for (const TableCase& tc : TABLES) {
        SCOPED_TRACE(tc.name);
        const b15::Tab1& t = tc.get();
        EXPECT_EQ(t.x0, tc.x0);
        EXPECT_EQ(t.perUnit, 32);
        EXPECT_EQ(t.count, tc.count);
        ASSERT_EQ(t.y.size(), static_cast<size_t>(tc.count));
        ASSERT_EQ(t.dy.size(), static_cast<size_t>(tc.count));
        EXPECT_EQ(t.x0 + (t.count - 1) / t.perUnit, 35.0);  // both end at 35
        for (int k = 0; k < t.count; ++k) {
            const double x = tc.x0 + k / 32.0, e = std::exp(x), s = S(x);
            const double y = std::pow(s, 1 + tc.p), dy = (1 + tc.p) * std::pow(s, tc.p) * e / (1 + e);
            ASSERT_NEAR(t.y[k], y, 1e-13 * y) << k;
            ASSERT_NEAR(t.dy[k], dy, 1e-13 * dy) << k;
            // At a sample the interpolation returns the sample itself.
            double v, dv;
            t.eval(x, v, dv);
            ASSERT_EQ(v, t.y[k]) << k;
            ASSERT_NEAR(dv, t.dy[k], 1e-12 * t.dy[k]) << k;
        }
    }
}

TEST(TubeTables, InterpolationBetweenSamplesFollowsTheFunction) {
    for (const TableCase& tc : TABLES) {
        SCOPED_TRACE(tc.name);
        const b15::Tab1& t = tc.get();
        for (double x = tc.x0 + 0.013; x < 35.05; x += 0.0917) {  // also a little past the end
            const double e = std::exp(x), s = S(x);
            const double y = std::pow(s, 1 + tc.p), dy = (1 + tc.p) * std::pow(s, tc.p) * e / (1 + e);
            double v, dv;
            t.eval(x, v, dv);
            ASSERT_NEAR(v, y, 1e-7 * y) << x;
            ASSERT_NEAR(dv, dy, 1e-5 * dy) << x;
        }
    }
}

TEST(TubeTables, EvalEnds) {
    const b15::Tab1& t = b15::tabPhi126();
    double v, dv;
    // Exactly the last sample: last interval at t = 1.
    t.eval(35.0, v, dv);
    EXPECT_EQ(v, t.y[t.count - 1]);
    EXPECT_EQ(dv, t.dy[t.count - 1]);
    // Beyond either end the end cubic is extrapolated, not clamped.
    t.eval(35.5, v, dv);
    EXPECT_GT(v, t.y[t.count - 1] + 0.4 * t.dy[t.count - 1]);
    t.eval(-40.2, v, dv);
    EXPECT_LT(v, t.y[0]);
    // NaN and arguments out of the integer range fall back to the first interval instead
    // of reading outside the samples (AddressSanitizer watches the reads).
    t.eval(NaN, v, dv);
    EXPECT_TRUE(std::isnan(v));
    t.eval(1e300, v, dv);
    EXPECT_FALSE(std::isfinite(v));
    t.eval(-1e300, v, dv);
    EXPECT_FALSE(std::isfinite(v));
}

// ---------------------------------------------------------------------------------------

TEST(Triode, CurrentsFollowTheLaws) {
    const double pts[][2] = {{-3, 250},  {-2.0, 300},  {-1.5, 200},  {-1, 150},   {0, 100},   {0.3, 250},
                             {0.8, 120}, {2.0, 50},    {3.6, 300},   {6, 200},    {15, 300},  {-0.5, 0.2},
                             {-1, 1.0},  {-1, 10},     {-1, 37.5},   {-1, 38.0},  {-1, 38.5}, {-26, 150},
                             {-4.5, 60}, {-1.9, 0.01}, {-2.01, 400}, {3.53, 100}, {25, 900},  {-0.01, 5}};
    for (const auto& p : pts) {
        const Out o = call(triodeDev(), {p[0], p[1]});
        const double ig = gridLaw(p[0]), ip = plateLaw(p[0], p[1]);
        EXPECT_NEAR(o.i[0], ig, 1e-7 * ig) << p[0] << " " << p[1];
        EXPECT_NEAR(o.i[1], ip, 1e-7 * ip) << p[0] << " " << p[1];
    }
    // A realistic operating point: about 1 mA at Vgk -1.5 V, Vpk 200 V.
    const Out o = call(triodeDev(), {-1.5, 200});
    EXPECT_GT(o.i[1], 0.5e-3);
    EXPECT_LT(o.i[1], 2e-3);
}

TEST(Triode, EdgeCases) {
    // Grid cut-off: x = -29.7.
    Out o = call(triodeDev(), {-3, 250});
    EXPECT_EQ(o.i[0], 0.0);
    EXPECT_EQ(o.J[0], 0.0);
    EXPECT_EQ(o.J[1], 0.0);
    EXPECT_GT(o.i[1], 0.0);

    // No plate current at Vpk <= 0, whatever the grid does.
    for (double vg : {-50.0, -1.0, 0.0, 2.0, 40.0})
        for (double vp : {0.0, -1e-9, -20.0, -1e6}) {
            o = call(triodeDev(), {vg, vp});
            EXPECT_EQ(o.i[1], 0.0) << vg << " " << vp;
            EXPECT_EQ(o.J[2], 0.0);
            EXPECT_EQ(o.J[3], 0.0);
            EXPECT_EQ(o.i[0], call(triodeDev(), {vg, 100}).i[0]);  // grid unaffected
        }

    // Knee: at 38 V the factor 1 - exp(-38) applies; just above, the factor is exactly 1.
    // 1 - exp(-38) rounds to 1, so the current is continuous; the exp(-Vpk)·g term of
    // dIp/dVpk is the only trace.
    const Out at = call(triodeDev(), {-1, 38.0});
    const Out above = call(triodeDev(), {-1, std::nextafter(38.0, 100.0)});
    EXPECT_EQ(1 - std::exp(-38.0), 1.0);
    EXPECT_NEAR(at.i[1], above.i[1], 1e-15 * above.i[1]);
    EXPECT_EQ(above.J[3], above.J[2] / 100);
    EXPECT_NEAR(at.J[3], at.J[2] / 100 + std::exp(-38.0) * at.i[1], 1e-18 * at.J[3]);
    // Far below the knee the factor is visible.
    const Out low = call(triodeDev(), {-1, 0.5});
    EXPECT_NEAR(low.i[1], plateLaw(-1, 0.5), 1e-7 * low.i[1]);
    EXPECT_NEAR(low.i[1] / (1 - std::exp(-0.5)), 0.002019059 * std::pow(S(2.02928 * (-1 + 0.005)) / 2.02928, 1.26),
                1e-7 * low.i[1]);

    // Grid law continuity where the table hands over to the closed form (x = 35).
    const double vEdge = 35 / 9.901;
    const Out in = call(triodeDev(), {vEdge, 100});
    const Out out = call(triodeDev(), {std::nextafter(vEdge, 10.0) * (1 + 1e-15), 100});
    EXPECT_NEAR(in.i[0], out.i[0], 1e-9 * out.i[0]);
    EXPECT_NEAR(in.J[0], out.J[0], 1e-7 * out.J[0]);
    // The same for the plate table at d = 35.
    const double vpEdge = (35 / 2.02928 - 2) * 100;
    const Out pin = call(triodeDev(), {2, vpEdge});
    const Out pout = call(triodeDev(), {2, vpEdge * (1 + 1e-13)});
    EXPECT_NEAR(pin.i[1], pout.i[1], 1e-9 * pout.i[1]);
    EXPECT_NEAR(pin.J[2], pout.J[2], 1e-7 * pout.J[2]);

    // mult does not apply to triodes.
    for (const auto& v : {std::vector<double>{-1, 200}, std::vector<double>{1, 20}}) {
        const Out a = call(triodeDev(1.0), v), b = call(triodeDev(2.0), v);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(a.i[k], b.i[k]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a.J[k], b.J[k]);
    }
}

// Central differences against the analytic Jacobian, all P×P entries.
void checkJacobian(const dk::Dev& d, const std::vector<double>& v) {
    const int P = static_cast<int>(v.size());
    const Out o = call(d, v);
    for (int r = 0; r < P; ++r) ASSERT_FALSE(std::isnan(o.i[r])) << "i[" << r << "] unwritten";
    for (int k = 0; k < P * P; ++k) ASSERT_FALSE(std::isnan(o.J[k])) << "J[" << k << "] unwritten";
    for (int r = 0; r < P; ++r) {
        double rowMax = 0;
        for (int c = 0; c < P; ++c) rowMax = std::max(rowMax, std::abs(o.J[r * P + c]));
        for (int c = 0; c < P; ++c) {
            const double h = 1e-6 * std::max(1.0, std::abs(v[c]));
            std::vector<double> vp = v, vm = v;
            vp[c] += h;
            vm[c] -= h;
            const double fd = (call(d, vp).i[r] - call(d, vm).i[r]) / (vp[c] - vm[c]);
            const double an = o.J[r * P + c];
            EXPECT_NEAR(an, fd, 2e-6 * std::abs(fd) + 1e-6 * rowMax + 1e-16)
                << "d i[" << r << "]/d v[" << c << "] at (" << v[0] << ", " << v[1]
                << (P > 2 ? ", " + std::to_string(v[2]) : std::string()) << ")";
        }
    }
}

TEST(Triode, JacobianMatchesFiniteDifferences) {
    const std::vector<std::vector<double>> pts = {
        {-3, 250},      // grid cut off
        {-2.015, 250},  // grid just above cut-off (x = -19.95)
        {-1.5, 200},    // both laws in their tables
        {0.2, 150},     // grid conducting
        {3.5, 100},     // grid near the table end
        {4.0, 300},     // grid beyond the table
        {15, 300},      // plate beyond the table (d > 35)
        {-26, 150},     // plate cut off (d < -40)
        {-19.2, 80},    // plate just inside its table
        {-1, 37.9},     // below the knee threshold
        {-1, 38.1},     // above it
        {-1, 2.0},      // deep in the knee
        {-0.5, 0.05},   // plate barely positive
        {-1, -5},       // plate negative
        {1.5, -30},     // plate negative, grid conducting
    };
    for (const auto& v : pts) checkJacobian(triodeDev(), v);
}

// ---------------------------------------------------------------------------------------

TEST(Pentode, CurrentsFollowTheLaws) {
    const std::vector<std::vector<double>> pts = {{-45, 450, 400}, {-30, 400, 250}, {-20, 420, 100}, {-10, 400, 30},
                                                  {0, 400, 15},    {-5, 350, 3},    {-60, 450, 450}, {1, 400, 300},
                                                  {50, 5, 100},    {-20, 0.5, 200}, {-25, 400, -10}, {-15, 300, 0.0},
                                                  {-450, 400, 300}};
    for (const auto& v : pts) {
        const Out o = call(pentodeDev(2.0), v);
        double is, ia;
        pentodeLaw(v[0], v[1], v[2], is, ia);
        const double ig = 0.486 * gridLaw(v[0]);
        EXPECT_NEAR(o.i[0], 2 * ig, 1e-7 * 2 * ig) << v[0] << " " << v[1] << " " << v[2];
        EXPECT_NEAR(o.i[1], 2 * is, 1e-12 * 2 * is) << v[0] << " " << v[1] << " " << v[2];
        EXPECT_NEAR(o.i[2], 2 * ia, 1e-11 * std::abs(2 * ia)) << v[0] << " " << v[1] << " " << v[2];
    }
    // A pair near its idle point draws tens of milliamperes.
    const Out o = call(pentodeDev(2.0), {-45, 450, 450});
    EXPECT_GT(o.i[2], 0.02);
    EXPECT_LT(o.i[2], 0.2);
}

TEST(Pentode, JacobianMatchesFiniteDifferences) {
    const std::vector<std::vector<double>> pts = {
        {-45, 450, 400},   // class AB idle region
        {-20, 400, 100},   // normal conduction
        {-10, 400, 30},    // on the tanh knee
        {-5, 350, 3},      // low plate voltage: current moves to the screen
        {-10, 300, 0.5},   // plate barely positive
        {1, 400, 300},     // control grid conducting (grid table)
        {50, 5, 100},      // u > 35, grid beyond its table
        {-450, 400, 300},  // just above the u cut-off
        {-600, 400, 300},  // cut off (u < -40)
        {-25, 400, -10},   // plate negative
        {-10, 0.5, 200},   // screen below 1 V
        {-5, -20, 50},     // screen negative
        {-1.5, 1.5, 20},   // screen just above the clamp
    };
    for (const auto& v : pts) {
        checkJacobian(pentodeDev(2.0), v);
        checkJacobian(pentodeDev(1.0), v);
    }
}

TEST(Pentode, EdgeCases) {
    // Plate at or below 0 V: no plate current, screen current b·9.1/Kg2.
    for (double va : {0.0, -1.0, -300.0}) {
        const Out o = call(pentodeDev(1.0), {-20, 400, va});
        EXPECT_EQ(o.i[2], 0.0) << va;
        EXPECT_NEAR(o.i[1], pentodeE1X(-20, 400) * 9.1 / KG2, 1e-12 * o.i[1]) << va;
        EXPECT_EQ(o.J[5], 0.0);
        EXPECT_EQ(o.J[8], 0.0);
    }
    // Screen current continuous as the plate reaches 0 V.
    EXPECT_NEAR(call(pentodeDev(), {-20, 400, 1e-9}).i[1], call(pentodeDev(), {-20, 400, 0}).i[1],
                1e-9 * call(pentodeDev(), {-20, 400, 0}).i[1]);

    // Screen below 1 V acts as 1 V with no screen derivative.
    for (double vg2 : {0.999, 0.0, -50.0}) {
        const Out lo = call(pentodeDev(), {-10, vg2, 200});
        const Out one = call(pentodeDev(), {-10, 1.0, 200});
        for (int k = 0; k < 3; ++k) EXPECT_EQ(lo.i[k], one.i[k]) << vg2;
        for (int k = 0; k < 9; ++k) {
            if (k % 3 == 1)
                EXPECT_EQ(lo.J[k], 0.0) << vg2 << " J" << k;
            else
                EXPECT_EQ(lo.J[k], one.J[k]) << vg2 << " J" << k;
        }
    }
    // Above 1 V the screen voltage matters.
    EXPECT_NE(call(pentodeDev(), {-10, 2.0, 200}).J[4], 0.0);

    // Grid current is the triode's law times 0.486 and independent of screen and plate.
    const Out g = call(pentodeDev(1.0), {0.5, 400, 300});
    const Out t = call(triodeDev(), {0.5, 300});
    EXPECT_EQ(g.i[0], t.i[0] * 0.486);
    EXPECT_EQ(g.J[0], t.J[0] * 0.486);
    EXPECT_EQ(g.J[1], 0.0);
    EXPECT_EQ(g.J[2], 0.0);

    // Cut-off: screen and plate rows all zero.
    const Out c = call(pentodeDev(), {-600, 400, 300});
    EXPECT_EQ(c.i[1], 0.0);
    EXPECT_EQ(c.i[2], 0.0);
    for (int k = 3; k < 9; ++k) EXPECT_EQ(c.J[k], 0.0);
}

TEST(Pentode, ScalesWithMultAndAnyNonzeroKind) {
    const std::vector<std::vector<double>> pts = {{-45, 450, 400}, {1, 400, 300}, {-5, 350, 3}};
    for (const auto& v : pts) {
        const Out one = call(pentodeDev(1.0), v);
        const Out two = call(pentodeDev(2.0), v);
        const Out odd = call(pentodeDev(3.7), v);
        const Out kind7 = call(dk::Dev{7, 0, 3, 1.0}, v);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(two.i[k], 2 * one.i[k]);
            EXPECT_NEAR(odd.i[k], 3.7 * one.i[k], 1e-15 * std::abs(odd.i[k]));
            EXPECT_EQ(kind7.i[k], one.i[k]);
        }
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(two.J[k], 2 * one.J[k]);
            EXPECT_NEAR(odd.J[k], 3.7 * one.J[k], 1e-15 * std::abs(odd.J[k]));
            EXPECT_EQ(kind7.J[k], one.J[k]);
        }
    }
}

// The fast variant against the closed form: triode currents within 1e-12 relative and
// Jacobians within 1e-12 of their row's largest entry (only the rounding differs); pentode
// currents within 1e-9 relative (the tables interpolate to about 2e-10 relative) and
// Jacobians within 1e-6 of their row's largest entry,
// swept across the regions where it departs (plate voltage across the Jx cut at 175 V,
// the knee's tanh argument across +-20, the softplus argument across 35 and -40), and
// NaN inputs give NaN outputs as they do in the closed form.
TEST(DeviceFast, AgreesWithTheClosedForm) {
    std::vector<std::vector<double>> pts;
    for (double vg1 : {-600.0, -450.0, -60.0, -45.0, -20.0, -5.0, 0.0, 1.0, 50.0})
        for (double vg2 : {0.5, 1.5, 250.0, 420.0})
            for (double va : {-10.0, 0.0, 0.5, 3.0, 30.0, 100.0, 170.0, 174.9, 175.1, 180.0, 400.0, 1500.0, 2000.0})
                pts.push_back({vg1, vg2, va});
    int compared = 0;
    for (const auto& v : pts) {
        Out e, f;
        zel::devFn(pentodeDev(2.0), v.data(), e.i, e.J);
        zel::devFnFast(pentodeDev(2.0), v.data(), f.i, f.J);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(f.i[k], e.i[k], 1e-9 * std::abs(e.i[k]) + 1e-300)
                << "i" << k << " at " << v[0] << " " << v[1] << " " << v[2];
            double row = 0;
            for (int c = 0; c < 3; ++c) row = std::max(row, std::abs(e.J[3 * k + c]));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(f.J[3 * k + c], e.J[3 * k + c], 1e-6 * row + 1e-300)
                    << "J" << 3 * k + c << " at " << v[0] << " " << v[1] << " " << v[2];
        }
        compared += e.i[2] != 0;
    }
    EXPECT_GT(compared, 100);

    for (double vgk : {-30.0, -2.5, -1.2, -0.3, 0.0, 0.5, 4.0, 40.0})
        for (double vpk : {-5.0, 0.0, 0.5, 20.0, 37.9, 38.1, 180.0, 300.0}) {
            const double v[2] = {vgk, vpk};
            Out e, f;
            zel::devFn(triodeDev(), v, e.i, e.J);
            zel::devFnFast(triodeDev(), v, f.i, f.J);
            for (int k = 0; k < 2; ++k) {
                EXPECT_NEAR(f.i[k], e.i[k], 1e-12 * std::abs(e.i[k])) << "i" << k << " at " << vgk << " " << vpk;
                const double row = std::max(std::abs(e.J[2 * k]), std::abs(e.J[2 * k + 1]));
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR(f.J[2 * k + c], e.J[2 * k + c], 1e-12 * row)
                        << "J" << 2 * k + c << " at " << vgk << " " << vpk;
            }
        }

    for (const std::vector<double>& v : {std::vector<double>{NaN, 400, 300}, {-20, NaN, 300}, {-20, 400, NaN}}) {
        Out e, f;
        zel::devFn(pentodeDev(2.0), v.data(), e.i, e.J);
        zel::devFnFast(pentodeDev(2.0), v.data(), f.i, f.J);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::isnan(f.i[k]), std::isnan(e.i[k])) << "i" << k << " " << v[0] << " " << v[1] << " " << v[2];
    }
}

// The batch form against devFnFast one device at a time, bit for bit: triodes at every
// pairing of grid and plate voltages across the regions where the four-lane reader hands
// a lane back to the scalar law (grid beyond its table, plate at or below 38 V, plate law
// beyond its table, NaN), mixed with pentodes, in a shuffled order, and for list
// lengths 1 to 12 and beyond, so that each partial set of lanes is met. NaN inputs give
// NaN outputs.
TEST(DeviceFast, BatchEqualsOneAtATime) {
    std::vector<dk::Dev> devs;
    std::vector<double> v;
    auto add = [&](int32_t kind, std::initializer_list<double> volts) {
        devs.push_back(dk::Dev{kind, int32_t(v.size()), int32_t(volts.size()), kind == 0 ? 1.0 : 2.0});
        v.insert(v.end(), volts);
    };
    int k = 0;
    for (double vgk : {-30.0, -2.5, -1.2, 0.0, 0.5, 3.6, 4.0, 15.5, 40.0, NaN})
        for (double vpk : {-5.0, 0.0, 0.5, 20.0, 37.9, 38.1, 180.0, 300.0, 1980.0, 5000.0, NaN}) {
            add(0, {vgk, vpk});
            if (++k % 7 == 0) add(1, {-20.0 + k % 5, 400.0, 60.0 * (k % 9) - 10});
        }
    std::vector<int32_t> list(devs.size());
    for (std::size_t d = 0; d < list.size(); ++d) list[d] = int32_t((d * 37) % list.size());  // 37 is coprime
    ASSERT_NE(list.size() % 37, 0u);

    // Bit for bit, except that a NaN's sign and payload carry no meaning.
    auto same = [](double a, double b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t n = 1; n <= list.size(); n += n < 12 ? 1 : 23) {
        // Untouched entries keep -1 in both, so a write to a wrong place shows up too.
        std::vector<double> ib(v.size(), -1.0), jb(16 * v.size(), -1.0), is(v.size(), -1.0), js(16 * v.size(), -1.0);
        zel::devBatchFast(devs.data(), list.data(), int32_t(n), v.data(), ib.data(), jb.data());
        for (std::size_t q = 0; q < n; ++q) {
            const dk::Dev& d = devs[std::size_t(list[q])];
            double J[16];
            zel::devFnFast(d, v.data() + d.port0, is.data() + d.port0, J);
            for (int32_t r = 0; r < d.nPorts; ++r)
                for (int32_t c = 0; c < d.nPorts; ++c) js[std::size_t(16 * (d.port0 + r) + c)] = J[r * d.nPorts + c];
        }
        for (std::size_t q = 0; q < v.size(); ++q)
            ASSERT_TRUE(same(ib[q], is[q]))
                << "n " << n << " current at port " << q << ": " << ib[q] << " vs " << is[q];
        for (std::size_t q = 0; q < js.size(); ++q)
            ASSERT_TRUE(same(jb[q], js[q]))
                << "n " << n << " Jacobian row " << q / 16 << " entry " << q % 16 << ": " << jb[q] << " vs " << js[q];
    }
}

}  // namespace
