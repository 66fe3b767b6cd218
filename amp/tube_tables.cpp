#include "amp/tube_tables.h"

#include <cmath>

namespace b15 {

namespace {

// Samples S(x)^(1+p) and its derivative (1+p)·S(x)^p·σ(x) at x = k/32 + x0,
// S(x) = log1p(exp(x)) and σ(x) = exp(x)/(1 + exp(x)).
Tab1 build(double x0, int32_t count, double p, double factor) {
    Tab1 t;
    t.x0 = x0;
    t.perUnit = 32;
    t.count = count;
    t.y.resize(count);
    t.dy.resize(count);
    for (int32_t k = 0; k < count; ++k) {
        const double x = static_cast<double>(k) / 32 + x0;
        const double e = std::exp(x);
        const double s = std::log1p(e);
        const double sp = std::pow(s, p);
        t.y[k] = s * sp;
        t.dy[k] = factor * sp * (e / (1 + e));
    }
    return t;
}

}  // namespace

const Tab1& tabGrid() {
    static const Tab1 t = build(-30, 2081, 0.31400000000000006, 1.314);
    return t;
}

const Tab1& tabPhi126() {
    static const Tab1 t = build(-40, 2401, 0.26, 1.26);
    return t;
}

}  // namespace b15
