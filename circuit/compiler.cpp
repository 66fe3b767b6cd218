#include "circuit/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "circuit/dense.h"

namespace dk {

namespace {

constexpr double TINY_DIAG = 1e-12;       // siemens to ground for a node with an empty diagonal
constexpr double MIN_UPDATE_OHMS = 10.0;  // smaller resistances are never folded in by a rank-one update
constexpr double MIN_UPDATE_DEN = 1e-9;   // smallest safe |1 + dg kappa| of a rank-one update

// G[r][c] += y for node indices r, c; dropped when either is ground.
inline void addG(Mat& G, int32_t r, int32_t c, double y) {
    if (r != 0 && c != 0) G(r - 1, c - 1) += y;
}

// Conductance y between nodes a and b (node k is row k - 1; ground has no row).
// A self-loop contributes nothing and is left out, so it cannot leave rounding residue.
void stampY(Mat& G, int32_t a, int32_t b, double y) {
    if (a == b) return;
    addG(G, a, a, y);
    addG(G, b, b, y);
    addG(G, a, b, -y);
    addG(G, b, a, -y);
}

}  // namespace

bool compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& G) {
    std::vector<double> work;
    return compileHead(net, fs, sys, branches, G, work);
}

bool compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& G, std::vector<double>& work) {
    const double T = 1.0 / fs;
    sys.nN = net.count;
    sys.nP = int32_t(net.ports.size());
    sys.nOut = int32_t(net.outs.size());
    sys.nC = int32_t(net.cs.size());
    sys.T = T;
    for (const Net::Src& s : net.srcs) sys.nIn = std::max(sys.nIn, s.in + 1);
    for (const Net::IS& s : net.isrcs) sys.nIn = std::max(sys.nIn, s.in + 1);

    branches.clear();
    for (const Net::R2& c : net.cs) branches.emplace_back(c.a, c.b);
    sys.indAt.clear();
    for (const Net::Cpl& g : net.cpls) {
        sys.indAt.push_back(int32_t(branches.size()));
        for (const auto& w : g.w) branches.push_back(w);
    }
    sys.nS = int32_t(branches.size());

    const int32_t nN = net.count;
    G.zeros(nN, nN);
    for (const Net::R2& r : net.rs) stampY(G, r.a, r.b, 1.0 / r.v);
    for (const Net::Src& s : net.srcs)
        if (s.n != 0) G(s.n - 1, s.n - 1) += 1.0 / s.r;
    for (const Net::VC& v : net.vcs) {
        addG(G, v.a, v.c, v.g);
        addG(G, v.a, v.d, -v.g);
        addG(G, v.b, v.c, -v.g);
        addG(G, v.b, v.d, v.g);
    }
    sys.capG.clear();
    for (const Net::R2& c : net.cs) {
        const double y = (2.0 * c.v) / T;  // trapezoidal companion of a capacitor: G = 2 C / T
        sys.capG.push_back(y);
        stampY(G, c.a, c.b, y);
    }
    bool ok = true;
    sys.indG.resize(net.cpls.size());
    for (std::size_t k = 0; k < net.cpls.size(); ++k) {
        const Net::Cpl& g = net.cpls[k];
        Mat& Gam = sys.indG[k];
        Gam = g.L;
        if (!invert(Gam, work)) {
            ok = false;
            Gam.rows = Gam.cols = 0;
            Gam.a.clear();
            continue;
        }
        for (double& v : Gam.a) v *= T * 0.5;  // companion of coupled windings: (T/2) L^-1
        const int32_t n = std::min(int32_t(g.w.size()), Gam.rows);
        for (int32_t r = 0; r < n; ++r) {
            const auto [ar, br] = g.w[r];
            for (int32_t c = 0; c < n; ++c) {
                const auto [ac, bc] = g.w[c];
                const double y = Gam(r, c);
                addG(G, ar, ac, y);
                addG(G, ar, bc, -y);
                addG(G, br, ac, -y);
                addG(G, br, bc, y);
            }
        }
    }
    // A node reached only through ports or controlled sources gets a tiny conductance
    // to ground instead of an empty row.
    for (int32_t k = 0; k < nN; ++k)
        if (G(k, k) == 0.0) G(k, k) = TINY_DIAG;
    if (!ok) std::fill(G.a.begin(), G.a.end(), 0.0);
    return ok;
}

void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& R) {
    std::vector<double> Rp;
    compileTail(net, sys, branches, R, Rp);
}

void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& R, std::vector<double>& Rp) {
    const int32_t nS = sys.nS, nP = sys.nP, nOut = sys.nOut, nIn = sys.nIn;
    // R padded with a zero row and column for ground, so that node k reads row k
    // directly and ground terms add exact zeros.
    const int32_t w = R.rows + 1;
    Rp.assign(std::size_t(w) * w, 0.0);
    for (int32_t r = 0; r < R.rows; ++r)
        std::copy(R.row(r), R.row(r) + R.rows, Rp.begin() + std::ptrdiff_t(r + 1) * w + 1);
    const double* P = Rp.data();
    auto Rv = [P, w](int32_t r, int32_t c) { return P[std::ptrdiff_t(r) * w + c]; };
    // Voltage across pair (a, b) per unit current leaving the circuit at c and returning at d.
    auto t = [&Rv](int32_t a, int32_t b, int32_t c, int32_t d) { return Rv(a, c) - Rv(a, d) - Rv(b, c) + Rv(b, d); };
    // Voltage across pair (a, b) per unit of each input, added into row out[0 .. nIn).
    auto s = [&](int32_t a, int32_t b, double* out) {
        for (const Net::Src& src : net.srcs)
            if (src.in >= 0 && src.in < nIn) out[src.in] += (Rv(a, src.n) - Rv(b, src.n)) / src.r;
        for (const Net::IS& is : net.isrcs)
            if (is.in >= 0 && is.in < nIn) out[is.in] += is.g * (Rv(a, is.b) - Rv(a, is.a) - Rv(b, is.b) + Rv(b, is.a));
    };
    sys.Xs.zeros(nS, nS);
    sys.Xu.zeros(nS, nIn);
    sys.Xi.zeros(nS, nP);
    sys.Ps.zeros(nP, nS);
    sys.Pu.zeros(nP, nIn);
    sys.K.zeros(nP, nP);
    sys.Ys.zeros(nOut, nS);
    sys.Yu.zeros(nOut, nIn);
    sys.Yi.zeros(nOut, nP);

    for (int32_t l = 0; l < nS; ++l) {
        const auto [a, b] = branches[l];
        for (int32_t m = 0; m < nS; ++m) sys.Xs(l, m) = -t(a, b, branches[m].first, branches[m].second);
        s(a, b, sys.Xu.row(l));
        for (int32_t j = 0; j < nP; ++j) sys.Xi(l, j) = -t(a, b, net.ports[j].a, net.ports[j].b);
    }
    for (int32_t j = 0; j < nP; ++j) {
        const int32_t a = net.ports[j].a, b = net.ports[j].b;
        for (int32_t m = 0; m < nS; ++m) sys.Ps(j, m) = -t(a, b, branches[m].first, branches[m].second);
        s(a, b, sys.Pu.row(j));
        for (int32_t q = 0; q < nP; ++q) sys.K(j, q) = -t(a, b, net.ports[q].a, net.ports[q].b);
    }
    for (int32_t o = 0; o < nOut; ++o) {
        const int32_t a = net.outs[o].a, b = net.outs[o].b;
        for (int32_t m = 0; m < nS; ++m) sys.Ys(o, m) = -t(a, b, branches[m].first, branches[m].second);
        s(a, b, sys.Yu.row(o));
        for (int32_t j = 0; j < nP; ++j) sys.Yi(o, j) = -t(a, b, net.ports[j].a, net.ports[j].b);
    }
    sys.finish();
    sys.ready = true;
}

bool Compiler::sameTopo(const Net& a, const Net& b) {
    if (a.count != b.count || a.rs.size() != b.rs.size() || a.cpls.size() != b.cpls.size()) return false;
    for (std::size_t k = 0; k < a.rs.size(); ++k)
        if (a.rs[k].a != b.rs[k].a || a.rs[k].b != b.rs[k].b) return false;
    for (std::size_t k = 0; k < a.cpls.size(); ++k)
        if (a.cpls[k].w != b.cpls[k].w || a.cpls[k].L.a != b.cpls[k].L.a) return false;
    return a.cs == b.cs && a.srcs == b.srcs && a.ports == b.ports && a.outs == b.outs && a.vcs == b.vcs &&
           a.isrcs == b.isrcs;
}

Sys Compiler::compile(const Net& n, double rate) {
    Sys sys;
    compile(n, rate, sys);
    return sys;
}

void Compiler::compile(const Net& n, double rate, Sys& sys) {
    // The inductor companions keep their matrices' storage through the reset.
    std::vector<Mat> indG;
    indG.swap(sys.indG);
    sys.reset();
    sys.indG.swap(indG);
    Work& wk = work;
    Branches& branches = wk.branches;
    Mat& G = wk.G;
    if (!compileHead(n, rate, sys, branches, G, wk.inv)) {
        valid = false;
        return;
    }
    // Sized by every compilation, so that a copy of this compiler has them too.
    if (wk.changed.size() < n.rs.size()) wk.changed.resize(n.rs.size());
    wk.u.assign(std::size_t(n.count), 0.0);
    wk.q.assign(std::size_t(n.count), 0.0);
    // carry() writes every entry of these before it reads one: they only grow.
    const std::size_t most = std::size_t(std::max(maxChanged, 0));
    const std::size_t rowNeed = most * std::size_t(sys.nS + sys.nP + sys.nOut);
    const std::size_t colNeed = most * std::size_t(sys.nS + sys.nIn + sys.nP);
    if (wk.rowF.size() < rowNeed) wk.rowF.resize(rowNeed);
    if (wk.colF.size() < colNeed) wk.colF.resize(colNeed);

    if (valid && rate == fs && updates < maxUpdates && sameTopo(net, n) && foldChanges(n)) {
        updates += 1;
        compileTail(n, sys, branches, R, wk.Rp);
        return;
    }

    R = G;
    if (!invert(R, wk.inv)) {
        valid = false;
        return;
    }
    net = n;
    valid = true;
    updates = 0;
    fs = rate;
    compileTail(n, sys, branches, R, wk.Rp);
}

// The resistors whose values differ between n and net, into work.changed; their count.
std::size_t Compiler::listChanges(const Net& n) {
    std::vector<std::size_t>& changed = work.changed;
    std::size_t nChanged = 0;
    for (std::size_t k = 0; k < n.rs.size(); ++k)
        if (!(n.rs[k].v == net.rs[k].v)) changed[nChanged++] = k;
    return nChanged;
}

// Resistor k of net takes the value rNew by a Sherman-Morrison update of R:
// G + dg (e_a - e_b)(e_a - e_b)^T has the inverse R - sigma u q^T with u = R (e_a - e_b),
// q = (e_a - e_b)^T R, left in work.u and work.q. False, with nothing changed, when a
// value is below MIN_UPDATE_OHMS or the update is near singular.
bool Compiler::foldOne(std::size_t k, double rNew, double& sigma) {
    Net::R2& old = net.rs[k];
    if (old.v < MIN_UPDATE_OHMS || rNew < MIN_UPDATE_OHMS) return false;
    const int32_t nN = R.rows;
    std::vector<double>& u = work.u;
    std::vector<double>& q = work.q;
    const double dg = 1.0 / rNew - 1.0 / old.v;
    const int32_t a = old.a, b = old.b;
    for (int32_t r = 0; r < nN; ++r) {
        u[r] = (a != 0 ? R(r, a - 1) : 0.0) - (b != 0 ? R(r, b - 1) : 0.0);
        q[r] = (a != 0 ? R(a - 1, r) : 0.0) - (b != 0 ? R(b - 1, r) : 0.0);
    }
    const double kappa = (a != 0 ? u[a - 1] : 0.0) - (b != 0 ? u[b - 1] : 0.0);
    const double den = 1.0 + dg * kappa;
    if (!(std::fabs(den) > MIN_UPDATE_DEN)) return false;
    sigma = dg / den;
    for (int32_t r = 0; r < nN; ++r) {
        const double us = u[r] * sigma;
        if (us == 0.0) continue;
        double* Rr = R.row(r);
        for (int32_t c = 0; c < nN; ++c) Rr[c] -= us * q[c];
    }
    old.v = rNew;
    return true;
}

// Folds the changed resistor values of n into R, one rank-one update per changed
// resistor, and takes them into net. False (R and net then partly updated, so a full
// inversion must follow) when more than maxChanged changed or an update is refused.
bool Compiler::foldChanges(const Net& n) {
    const std::size_t nChanged = listChanges(n);
    if (int64_t(nChanged) > int64_t(maxChanged)) return false;
    double sigma;
    for (std::size_t idx = 0; idx < nChanged; ++idx)
        if (!foldOne(work.changed[idx], n.rs[work.changed[idx]].v, sigma)) return false;
    return true;
}

bool Compiler::carry(const Net& n, double rate, Sys& sys) {
    if (!(valid && rate == fs && updates < maxUpdates && sys.ready && sameTopo(net, n))) return false;
    for (const Sys::Csr* c : {&sys.csrP, &sys.csrK, &sys.csrX, &sys.csrY})
        if (!c->dense) return false;
    Work& wk = work;
    const int32_t nS = sys.nS, nIn = sys.nIn, nP = sys.nP, nOut = sys.nOut;
    const std::size_t nRows = std::size_t(nS + nP + nOut), nCols = std::size_t(nS + nIn + nP);
    const std::size_t most = std::size_t(std::max(maxChanged, 0));
    if (wk.changed.size() < n.rs.size() || wk.rowF.size() < most * nRows || wk.colF.size() < most * nCols ||
        int64_t(wk.branches.size()) != nS || wk.u.size() < std::size_t(R.rows))
        return false;
    const std::size_t nChanged = listChanges(n);
    if (nChanged > most) return false;
    for (std::size_t idx = 0; idx < nChanged; ++idx) {
        const std::size_t k = wk.changed[idx];
        double sigma;
        if (!foldOne(k, n.rs[k].v, sigma)) return false;
        // R changes by -sigma u q^T, so the voltage across a pair (a, b) per unit current
        // through (c, d) changes by -sigma (u_a - u_b)(q_c - q_d), ground reading 0. The
        // transfer matrices hold minus such terms (the inputs' columns plus them).
        const double* u = wk.u.data();
        const double* q = wk.q.data();
        auto U = [u](int32_t node) { return node != 0 ? u[node - 1] : 0.0; };
        auto Q = [q](int32_t node) { return node != 0 ? q[node - 1] : 0.0; };
        double* rf = wk.rowF.data() + idx * nRows;
        double* cf = wk.colF.data() + idx * nCols;
        for (int32_t l = 0; l < nS; ++l) {
            const auto [a, b] = wk.branches[std::size_t(l)];
            rf[l] = sigma * (U(a) - U(b));
            cf[l] = Q(a) - Q(b);
        }
        for (int32_t j = 0; j < nP; ++j) {
            const Net::Port& pt = n.ports[std::size_t(j)];
            rf[nS + j] = sigma * (U(pt.a) - U(pt.b));
            cf[nS + nIn + j] = Q(pt.a) - Q(pt.b);
        }
        for (int32_t o = 0; o < nOut; ++o) {
            const auto& out = n.outs[std::size_t(o)];
            rf[nS + nP + o] = sigma * (U(out.a) - U(out.b));
        }
        double* ci = cf + nS;
        std::fill(ci, ci + nIn, 0.0);
        for (const Net::Src& src : n.srcs)
            if (src.in >= 0 && src.in < nIn) ci[src.in] -= Q(src.n) / src.r;
        for (const Net::IS& is : n.isrcs)
            if (is.in >= 0 && is.in < nIn) ci[is.in] -= is.g * (Q(is.b) - Q(is.a));
    }
    sys.addOuter(int32_t(nChanged), wk.rowF.data(), wk.colF.data());
    updates += 1;
    return true;
}

}  // namespace dk
