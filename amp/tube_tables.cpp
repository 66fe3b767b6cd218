/*
 * Samples powers of softplus, and tanh, on uniform grids together with their slopes, for cubic
 * Hermite interpolation. Each accessor builds its table during its first call, which therefore
 * bears the math and the allocations; later calls return the same object.
 */
#include "amp/tube_tables.h"

#include <cmath>
#include <cstddef>

namespace b15 {

namespace {

// Samples S(x)^(1+p) and its derivative (1+p)·S(x)^p·σ(x) at x = k/perUnit + x0,
// S(x) = log1p(exp(x)) and σ(x) = exp(x)/(1 + exp(x)).
Tab1 build(double x0, int32_t count, double p, double factor, int32_t perUnit = 32) {
    Tab1 t;
    t.x0 = x0;
    t.perUnit = perUnit;
    t.step = 1.0 / perUnit;
    t.count = count;
    t.y.resize(count);
    t.dy.resize(count);
    for (int32_t k = 0; k < count; ++k) {
        const double x = static_cast<double>(k) / perUnit + x0;
        const double e = std::exp(x);
        const double s = std::log1p(e);
        // One pow serves both columns, so factor must equal 1 + p or the slopes contradict the
        // values.
        const double sp = std::pow(s, p);
        t.y[k] = s * sp;
        t.dy[k] = factor * sp * (e / (1 + e));
    }
    return t;
}

// The triode tables also carry the interleaved samples of the batch reader.
Tab1 packed(Tab1 t) {
    t.pack();
    return t;
}

}  // namespace

const Tab1& tabGrid() {
    // The last of 2081 samples lies at -30 + 2080/32 = 35.
    static const Tab1 t = packed(build(-30, 2081, 0.31400000000000006, 1.314));
    return t;
}

const Tab1& tabPhi126() {
    static const Tab1 t = packed(build(-40, 2401, 0.26, 1.26));
    return t;
}

const Tab1& tabTanh() {
    static const Tab1 t = [] {
        Tab1 r;
        r.x0 = -20;
        r.perUnit = 64;
        r.step = 1.0 / 64;
        r.count = 2561;
        r.y.resize(std::size_t(r.count));
        r.dy.resize(std::size_t(r.count));
        for (int32_t k = 0; k < r.count; ++k) {
            const double th = std::tanh(static_cast<double>(k) / 64 + r.x0);
            r.y[std::size_t(k)] = th;
            r.dy[std::size_t(k)] = 1 - th * th;
        }
        return r;
    }();
    return t;
}

const Tab1& tabSoftplus() {
    // With p = 0 the pow yields 1, leaving S itself in y and σ in dy.
    static const Tab1 t = build(-40, 4801, 0.0, 1.0, 64);
    return t;
}

}  // namespace b15
