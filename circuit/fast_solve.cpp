#include "circuit/fast_solve.h"

#include <algorithm>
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

void FastSolve::set(const std::vector<std::vector<int32_t>>& ports, const std::vector<std::vector<double>>& kCols) {
    const std::size_t G = ports.size();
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
    entry.assign(G, 0.0);
}

void FastSolve::setColumns(const std::vector<std::vector<double>>& kCols) noexcept {
    for (std::size_t g = 0; g < lowRank.size(); ++g)
        if (lowRank[g].m >= 1) lowRank[g].setColumns(kCols[g].data());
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
