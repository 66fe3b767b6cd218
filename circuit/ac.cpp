#include "circuit/ac.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace dk {

namespace {

using Cx = std::complex<double>;

// Admittance matrix with real and imaginary parts in separate row-major arrays, so that
// the elimination's inner loop is plain real arithmetic.
struct Y {
    int32_t n;
    std::vector<double> re, im;

    explicit Y(int32_t size) : n(size), re(std::size_t(size) * size, 0.0), im(std::size_t(size) * size, 0.0) {}

    // Adds y at (node r, node c); node 0 has no row or column.
    void add(int32_t r, int32_t c, Cx y) {
        if (r == 0 || c == 0) return;
        const std::size_t k = std::size_t(r - 1) * std::size_t(n) + std::size_t(c - 1);
        re[k] += y.real();
        im[k] += y.imag();
    }
    // y between nodes a and b.
    void between(int32_t a, int32_t b, Cx y) {
        add(a, a, y);
        add(b, b, y);
        add(a, b, -y);
        add(b, a, -y);
    }
    // Current y * (v(c) - v(d)) leaving node a and entering node b.
    void controlled(int32_t a, int32_t b, int32_t c, int32_t d, Cx y) {
        add(a, c, y);
        add(b, d, y);
        add(a, d, -y);
        add(b, c, -y);
    }
};

// Gauss-Jordan inverse of the m x m matrix M (row-major), pivoting on the largest
// magnitude at or below the diagonal. Singular pivots give non-finite entries.
std::vector<Cx> invertCx(std::vector<Cx> M, int32_t m) {
    std::vector<Cx> B(std::size_t(m) * m, Cx(0.0, 0.0));
    for (int32_t k = 0; k < m; ++k) B[std::size_t(k) * m + k] = 1.0;
    auto at = [m](std::vector<Cx>& v, int32_t r, int32_t c) -> Cx& { return v[std::size_t(r) * m + c]; };
    for (int32_t j = 0; j < m; ++j) {
        int32_t p = j;
        double best = std::abs(at(M, j, j));
        for (int32_t r = j + 1; r < m; ++r) {
            const double v = std::abs(at(M, r, j));
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p != j)
            for (int32_t c = 0; c < m; ++c) {
                std::swap(at(M, p, c), at(M, j, c));
                std::swap(at(B, p, c), at(B, j, c));
            }
        const Cx s = Cx(1.0, 0.0) / at(M, j, j);
        for (int32_t c = 0; c < m; ++c) {
            at(M, j, c) *= s;
            at(B, j, c) *= s;
        }
        for (int32_t r = 0; r < m; ++r) {
            if (r == j) continue;
            const Cx f = at(M, r, j);
            for (int32_t c = 0; c < m; ++c) {
                at(M, r, c) -= f * at(M, j, c);
                at(B, r, c) -= f * at(B, j, c);
            }
        }
    }
    return B;
}

}  // namespace

Cx acResponse(const Net& net, const std::vector<std::vector<double>>& jac,
              const std::vector<std::pair<int32_t, int32_t>>& groups, double f, int32_t input, int32_t P, int32_t N) {
    const int32_t n = net.count;
    if (n <= 0) return Cx(0.0, 0.0);
    const double omega = 2.0 * std::numbers::pi * f;
    Y y(n);
    std::vector<double> Ir(std::size_t(n), 0.0), Ii(std::size_t(n), 0.0);

    for (const Net::R2& r : net.rs) y.between(r.a, r.b, Cx(1.0 / r.v, 0.0));
    for (const Net::R2& c : net.cs) y.between(c.a, c.b, Cx(0.0, omega * c.v));
    // A source is its Norton equivalent: 1/Rs to ground, plus 1/Rs of current when driven.
    for (const Net::Src& s : net.srcs) {
        const double g = 1.0 / s.r;
        y.add(s.n, s.n, Cx(g, 0.0));
        if (s.in == input && s.n != 0) Ir[std::size_t(s.n - 1)] += g;
    }
    for (const Net::VC& v : net.vcs) y.controlled(v.a, v.b, v.c, v.d, Cx(v.g, 0.0));
    // Coupled windings: currents (j omega L)^-1 times the winding voltages.
    for (const Net::Cpl& cp : net.cpls) {
        const int32_t m = int32_t(cp.w.size());
        if (m == 0) continue;
        std::vector<Cx> M(std::size_t(m) * m);
        for (std::size_t k = 0; k < M.size(); ++k) M[k] = Cx(0.0, omega) * cp.L.a[k];
        const std::vector<Cx> Gam = invertCx(std::move(M), m);
        for (int32_t r = 0; r < m; ++r)
            for (int32_t c = 0; c < m; ++c)
                y.controlled(cp.w[std::size_t(r)].first, cp.w[std::size_t(r)].second, cp.w[std::size_t(c)].first,
                             cp.w[std::size_t(c)].second, Gam[std::size_t(r) * m + c]);
    }
    // Device linearisation: port first + k draws g * v(port first + l).
    for (std::size_t gi = 0; gi < groups.size() && gi < jac.size(); ++gi) {
        const int32_t first = groups[gi].first, S = groups[gi].second;
        const std::vector<double>& J = jac[gi];
        if (S <= 0 || J.size() < std::size_t(S) * std::size_t(S)) continue;
        for (int32_t k = 0; k < S; ++k)
            for (int32_t l = 0; l < S; ++l) {
                const double g = J[std::size_t(k) * S + l];
                if (g == 0.0) continue;
                const Net::Port& pk = net.ports[std::size_t(first + k)];
                const Net::Port& pl = net.ports[std::size_t(first + l)];
                y.controlled(pk.a, pk.b, pl.a, pl.b, Cx(g, 0.0));
            }
    }
    // A node nothing reaches at this frequency keeps a tiny conductance to ground.
    for (int32_t k = 0; k < n; ++k) {
        const std::size_t d = std::size_t(k) * n + k;
        if (y.re[d] == 0.0 && y.im[d] == 0.0) y.re[d] = 1e-12;
    }

    // Gaussian elimination with partial pivoting on the largest complex magnitude.
    double* yr = y.re.data();
    double* yi = y.im.data();
    const std::size_t sn = std::size_t(n);
    for (int32_t k = 0; k < n; ++k) {
        int32_t p = k;
        double best = std::hypot(yr[k * sn + k], yi[k * sn + k]);
        for (int32_t r = k + 1; r < n; ++r) {
            const double v = std::hypot(yr[r * sn + k], yi[r * sn + k]);
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p != k) {
            // Columns left of k are no longer read.
            for (int32_t c = k; c < n; ++c) {
                std::swap(yr[p * sn + c], yr[k * sn + c]);
                std::swap(yi[p * sn + c], yi[k * sn + c]);
            }
            std::swap(Ir[std::size_t(p)], Ir[std::size_t(k)]);
            std::swap(Ii[std::size_t(p)], Ii[std::size_t(k)]);
        }
        const Cx rcp = Cx(1.0, 0.0) / Cx(yr[k * sn + k], yi[k * sn + k]);
        const double* kr = yr + k * sn;
        const double* ki = yi + k * sn;
        for (int32_t r = k + 1; r < n; ++r) {
            double* rr = yr + r * sn;
            double* ri = yi + r * sn;
            const double fr = rr[k] * rcp.real() - ri[k] * rcp.imag();
            const double fi = rr[k] * rcp.imag() + ri[k] * rcp.real();
            if (fr == 0.0 && fi == 0.0) continue;
            for (int32_t c = k + 1; c < n; ++c) {
                rr[c] -= fr * kr[c] - fi * ki[c];
                ri[c] -= fr * ki[c] + fi * kr[c];
            }
            Ir[std::size_t(r)] -= fr * Ir[std::size_t(k)] - fi * Ii[std::size_t(k)];
            Ii[std::size_t(r)] -= fr * Ii[std::size_t(k)] + fi * Ir[std::size_t(k)];
        }
    }
    // Back substitution; V overwrites I.
    for (int32_t r = n - 1; r >= 0; --r) {
        const double* rr = yr + r * sn;
        const double* ri = yi + r * sn;
        double sr = Ir[std::size_t(r)], si = Ii[std::size_t(r)];
        for (int32_t c = r + 1; c < n; ++c) {
            sr -= rr[c] * Ir[std::size_t(c)] - ri[c] * Ii[std::size_t(c)];
            si -= rr[c] * Ii[std::size_t(c)] + ri[c] * Ir[std::size_t(c)];
        }
        const Cx v = Cx(sr, si) / Cx(rr[r], ri[r]);
        Ir[std::size_t(r)] = v.real();
        Ii[std::size_t(r)] = v.imag();
    }
    auto V = [&](int32_t node) {
        return node == 0 ? Cx(0.0, 0.0) : Cx(Ir[std::size_t(node - 1)], Ii[std::size_t(node - 1)]);
    };
    return V(P) - V(N);
}

}  // namespace dk
