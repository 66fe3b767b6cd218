#include "amp/tube_tables.h"

#include <cmath>
#include <cstddef>

#include "amp/tube_laws.h"

namespace b15 {

namespace {

// Samples f(x) and f'(x) at x = x0 + k / perUnit, k < count.
template <typename F, typename D>
Tab1 sampled(double x0, int32_t count, double perUnit, F f, D df) {
    Tab1 t;
    t.x0 = x0;
    t.perUnit = perUnit;
    t.step = 1.0 / perUnit;
    t.count = count;
    t.y.resize(std::size_t(count));
    t.dy.resize(std::size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        const double x = static_cast<double>(k) / perUnit + x0;
        t.y[std::size_t(k)] = f(x);
        t.dy[std::size_t(k)] = df(x);
    }
    return t;
}

// Samples S(x)^(1+p) and its derivative (1+p)·S(x)^p·σ(x) at x = k/perUnit + x0,
// S(x) = log1p(exp(x)) and σ(x) = exp(x)/(1 + exp(x)).
Tab1 build(double x0, int32_t count, double p, double factor, int32_t perUnit = 32) {
    return sampled(
        x0, count, perUnit,
        [p](double x) {
            const double s = std::log1p(std::exp(x));
            return s * std::pow(s, p);
        },
        [p, factor](double x) {
            const double e = std::exp(x);
            return factor * std::pow(std::log1p(e), p) * (e / (1 + e));
        });
}

// The triode tables also carry the interleaved samples of the batch reader.
Tab1 packed(Tab1 t) {
    t.pack();
    return t;
}

}  // namespace

void buildTables() {
    tabGrid();
    tabPhi126();
    tabTanh();
    tabSoftplus();
    tabSoftplusPow();
    tabScreenPow();
    tabJx();
}

const Tab1& tabGrid() {
    static const Tab1 t = packed(build(-30, 2081, 0.31400000000000006, 1.314));
    return t;
}

const Tab1& tabPhi126() {
    static const Tab1 t = packed(build(-40, 2401, 0.26, 1.26));
    return t;
}

const Tab1& tabTanh() {
    static const Tab1 t = sampled(
        -20, 2561, 64, [](double x) { return std::tanh(x); },
        [](double x) {
            const double th = std::tanh(x);
            return 1 - th * th;
        });
    return t;
}

const Tab1& tabSoftplus() {
    static const Tab1 t = build(-40, 4801, 0.0, 1.0, 64);
    return t;
}

const Tab1& tabSoftplusPow() {
    using zel::tube::X;
    static const Tab1 t = build(-40, 4801, X - 2, X - 1, 64);
    return t;
}

const Tab1& tabScreenPow() {
    using zel::tube::KP;
    using zel::tube::X;
    static const Tab1 t = sampled(
        SCREEN_POW_LO, int32_t((SCREEN_POW_HI - SCREEN_POW_LO) / 2) + 1, 0.5,
        [](double m) { return std::pow(m / KP, X); }, [](double m) { return X / KP * std::pow(m / KP, X - 1); });
    return t;
}

const Tab1& tabJx() {
    using zel::tube::JX_D;
    using zel::tube::JX_K;
    static const Tab1 t = sampled(
        JX_TAB_LO, int32_t((JX_TAB_HI - JX_TAB_LO) * 8) + 1, 8,
        [](double c) { return std::exp(-JX_K * c * std::sqrt(JX_K * c)); },
        [](double c) { return -JX_D * std::sqrt(JX_K * c) * std::exp(-JX_K * c * std::sqrt(JX_K * c)); });
    return t;
}

}  // namespace b15
