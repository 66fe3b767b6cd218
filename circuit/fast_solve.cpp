#include "circuit/fast_solve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "circuit/cpu.h"
#include "circuit/dense.h"
#include "circuit/span.h"

namespace dk {

namespace {

// Where the processor has AVX2, the kernels of circuit/span.h run over whole vectors.
const bool SPANS = hasAvx2();

// Where the processor has AVX2 and FMA, small groups keep the low-rank form: a Newton step
// is then a few products of short columns instead of two triangular solves.
const bool LOW_RANK = hasAvx2Fma();

}  // namespace

void FastSolve::set(const std::vector<std::vector<int32_t>>& ports, const std::vector<std::vector<double>>& kCols,
                    int32_t nPorts, int32_t nDevs) {
    const std::size_t G = ports.size();
    // The devices may have changed with the system: every one is evaluated afresh.
    evalP.assign(std::size_t(nPorts), std::nan(""));
    evalI.assign(std::size_t(nPorts), 0.0);
    moved.assign(std::size_t(nDevs), 0);
    span.assign(G, -1);
    solveForm.assign(G, {});
    piv.assign(G, {});
    lowRank.assign(G, {});
    for (std::size_t g = 0; g < G; ++g) {
        const std::vector<int32_t>& P = ports[g];
        const int32_t m = int32_t(P.size());
        bool contiguous = SPANS && m > 0;
        for (int32_t k = 1; k < m && contiguous; ++k) contiguous = P[std::size_t(k)] == P[0] + k;
        if (contiguous) span[g] = P[0];
        if (keeps(m)) {
            solveForm[g].assign(std::size_t(solveFormSize(m)), 0.0);
            piv[g].assign(std::size_t(m), 0);
        }
        if (m >= 1 && m <= LOW_RANK_MAX) lowRank[g].set(m, kCols[g].data());
    }
    iters.assign(G, 0);
}

namespace {

// FastSolve::bypass for one device of N ports at q0 (N > 0 fixed at compile time, else
// n): false when it must be evaluated, else true with its linearised currents in i.
// The changes stay in registers: storing them one by one and reading them back as a
// pair would stall on store forwarding.
template <int N>
inline bool stillDevice(int32_t q0, int32_t nArg, double limit, const double* p, const double* ep, const double* ei,
                        double* i, const double* J) noexcept {
    const int32_t n = N > 0 ? N : nArg;
    double dv[DEV_MAX_PORTS];
    bool still = true;  // false for NaN too, and where no evaluation is recorded
    for (int32_t c = 0; c < n; ++c) {
        dv[c] = p[q0 + c] - ep[q0 + c];
        still &= std::fabs(dv[c]) < limit;
    }
    if (!still) return false;
    for (int32_t r = 0; r < n; ++r) {
        const double* jr = J + JROW * (q0 + r);
        double s = ei[q0 + r];
        for (int32_t c = 0; c < n; ++c) s += jr[c] * dv[c];
        i[q0 + r] = s;
    }
    return true;
}

}  // namespace

int32_t FastSolve::bypass(const Dev* devs, const int32_t* list, int32_t n, const double* p, double* i,
                          const double* J) noexcept {
    const double limit = bypassV;
    const double* ep = evalP.data();
    const double* ei = evalI.data();
    int32_t* out = moved.data();
    int32_t count = 0;
    for (int32_t k = 0; k < n; ++k) {
        const Dev& d = devs[list[k]];
        bool still;
        switch (d.nPorts) {
            case 2: still = stillDevice<2>(d.port0, 2, limit, p, ep, ei, i, J); break;
            case 3: still = stillDevice<3>(d.port0, 3, limit, p, ep, ei, i, J); break;
            default: still = stillDevice<0>(d.port0, d.nPorts, limit, p, ep, ei, i, J); break;
        }
        out[count] = list[k];
        count += still ? 0 : 1;
    }
    return count;
}

void FastSolve::evaluated(const Dev* devs, int32_t n, const double* p, const double* i) noexcept {
    double* ep = evalP.data();
    double* ei = evalI.data();
    for (int32_t k = 0; k < n; ++k) {
        const Dev& d = devs[moved[std::size_t(k)]];
        for (int32_t c = 0; c < d.nPorts; ++c) {
            ep[d.port0 + c] = p[d.port0 + c];
            ei[d.port0 + c] = i[d.port0 + c];
        }
    }
}

bool FastSolve::lowRankFor(int32_t m) noexcept { return LOW_RANK && m <= LOW_RANK_MAX; }

bool FastSolve::factor(int32_t g, int32_t m, const double* a) noexcept {
    return luFast(m, a, piv[std::size_t(g)].data(), solveForm[std::size_t(g)].data());
}

bool FastSolve::factorLowRank(int32_t g, const std::vector<PortRange>& devices, const double* J) noexcept {
    return lowRank[std::size_t(g)].factor(devices.data(), int32_t(devices.size()), J, dropRow);
}

void FastSolve::solve(int32_t g, int32_t m, double* b) const noexcept {
    if (lowRankFor(m))
        lowRank[std::size_t(g)].solve(b);
    else
        lusFast(m, solveForm[std::size_t(g)].data(), piv[std::size_t(g)].data(), b);
}

double FastSolve::maxAbs(const double* v, int32_t n) noexcept { return SPANS ? maxAbsAvx2(v, n) : dk::maxAbs(v, n); }

void FastSolve::refresh(std::vector<Kept>& kept) noexcept {
    // The tangent start's step is made on the kept form too; it says nothing of its age.
    const int32_t stale = STALE_ITERS + (tangent ? 1 : 0);
    for (std::size_t g = 0; g < iters.size(); ++g)
        if (iters[g] > stale) kept[g] = Kept::NONE;
    std::fill(iters.begin(), iters.end(), 0);
}

}  // namespace dk
