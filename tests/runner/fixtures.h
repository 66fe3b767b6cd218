// Small circuits and device functions shared by the runner tests (also the allocation test).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "circuit/compiler.h"
#include "circuit/net.h"
#include "circuit/runner.h"

namespace rt {

inline constexpr double FS = 48000.0;

// 1N4148-like diode: i = Is (exp(v / nVt) - 1), continued linearly above 60 nVt so that
// a wild Newton step stays finite.
inline constexpr double DIODE_IS = 2.52e-9;
inline constexpr double DIODE_NVT = 1.752 * 0.025852;

inline void shockley(double v, double& i, double& g) {
    const double u = v / DIODE_NVT;
    if (u > 60.0) {
        const double e = std::exp(60.0);
        i = DIODE_IS * (e * (1.0 + u - 60.0) - 1.0);
        g = DIODE_IS * e / DIODE_NVT;
    } else {
        const double e = std::exp(u);
        i = DIODE_IS * (e - 1.0);
        g = DIODE_IS * e / DIODE_NVT;
    }
}

enum Kind {
    DIODE = 0,   // one port, Shockley law scaled by mult
    OPEN = 1,    // any number of ports, no current, zero Jacobian
    GREEDY = 2,  // one port: 1000 A at any voltage but 0, while claiming a zero Jacobian
    SHORT = 3,   // one port: i = 5 - v with the Jacobian -1
    BROKEN = 4,  // one port: no current at 0 V, NaN anywhere else, zero Jacobian
};

// Voltages seen by GREEDY devices, in call order (tests only: real devices keep no state).
inline std::vector<double>& greedyLog() {
    static std::vector<double> log;
    return log;
}

inline void devFn(const dk::Dev& d, const double* v, double* i, double* J) {
    const int n = d.nPorts;
    for (int k = 0; k < n * n; ++k) J[k] = 0.0;
    switch (d.kind) {
        case DIODE: {
            double g;
            shockley(v[0], i[0], g);
            i[0] *= d.mult;
            J[0] = g * d.mult;
            break;
        }
        case GREEDY:
            greedyLog().push_back(v[0]);
            i[0] = v[0] == 0.0 ? 0.0 : 1000.0;
            break;
        case SHORT:
            i[0] = 5.0 - v[0];
            J[0] = -1.0;
            break;
        case BROKEN: i[0] = v[0] == 0.0 ? 0.0 : std::nan(""); break;
        default:
            for (int k = 0; k < n; ++k) i[k] = 0.0;
            break;
    }
}

inline void addPort(dk::Net& net, const std::string& a, const std::string& b) {
    net.ports.push_back(dk::Net::Port{net.n(a), net.n(b)});
}

// A compiled circuit with its devices and a runner for it.
struct Circuit {
    dk::Net net;
    std::vector<dk::Dev> devs;
    std::vector<int32_t> groups;

    dk::Sys compile(double fs = FS) const {
        dk::Compiler c;
        return c.compile(net, fs);
    }
    // A runner for the circuit; tune() may change settings before set().
    template <class F>
    dk::Runner runner(F tune, double fs = FS) const {
        dk::Runner r;
        r.devs = devs;
        r.groupOf = groups;
        r.devFn = &devFn;
        tune(r);
        r.set(compile(fs));
        return r;
    }
    dk::Runner runner(double fs = FS) const {
        return runner([](dk::Runner&) {}, fs);
    }
};

// Steps both runners with the same 1.5 V, 700 Hz sine; every output sample must be
// bit for bit the same.
inline void expectSameSamples(dk::Runner& a, dk::Runner& b, int samples) {
    for (int n = 0; n < samples; ++n) {
        const double u = 1.5 * std::sin(2.0 * M_PI * 700.0 * n / FS);
        double ya, yb;
        a.step(&u, &ya);
        b.step(&u, &yb);
        ASSERT_EQ(ya, yb) << "sample " << n;
    }
}

// Diode clipper: source (1 ohm) -> 2.2 kohm -> out, 10 nF and two antiparallel diodes
// from out to ground, one device each, in groups g0 and g1.
inline constexpr double CLIP_R = 2201.0;  // total series resistance
inline constexpr double CLIP_C = 10e-9;

inline Circuit clipper(int32_t g0 = 0, int32_t g1 = 0) {
    Circuit c;
    c.net.src("in", 1.0, 0);
    c.net.r("in", "out", 2200.0);
    c.net.c("out", "0", CLIP_C);
    addPort(c.net, "out", "0");
    addPort(c.net, "0", "out");
    c.net.out("out", "0");
    c.devs = {dk::Dev{DIODE, 0, 1, 1.0}, dk::Dev{DIODE, 1, 1, 1.0}};
    c.groups = {g0, g1};
    return c;
}

// Name of rung k of a ladder: "n0", "n1", ...
inline std::string rung(int k) {
    std::string s = "n";
    s += std::to_string(k);
    return s;
}

// Ladder of m diodes to ground joined by 1 kohm, fed by a 100 ohm source and with
// 1 nF on every rung: m one-port devices, all in group 0.
inline Circuit diodeLadder(int m) {
    Circuit c;
    c.net.src("n0", 100.0, 0);
    for (int k = 0; k < m; ++k) {
        const std::string nk = rung(k);
        if (k > 0) c.net.r(rung(k - 1), nk, 1000.0);
        c.net.c(nk, "0", 1e-9);
        addPort(c.net, nk, "0");
        c.devs.push_back(dk::Dev{DIODE, k, 1, 1.0});
    }
    c.net.out(rung(m - 1), "0");
    c.groups.assign(std::size_t(m), 0);
    return c;
}

}  // namespace rt
