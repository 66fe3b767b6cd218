// The runner's fast path (dk::Runner with fast on): the same equations as the reference
// solve, computed in another way. Kept Newton matrices are made in solve form (dk::luFast:
// contiguous columns of L and U, reciprocal pivots) and solved with dk::lusFast, whose
// sums run in another order; with AVX2 and FMA, groups of up to LOW_RANK_MAX ports keep
// theirs in low-rank form (dk::LowRank) instead. With AVX2, a group whose ports are
// numbered contiguously has its residual, step size and update computed over whole
// vectors (circuit/span.h). Devices are evaluated by the owner's fast laws, a group at
// once where a batch form is given. A kept form is refreshed per group (refresh()).
// Results differ from the reference in the last bits; the reference never calls this.
#pragma once

#include <cstdint>
#include <vector>

#include "circuit/lowrank.h"
#include "circuit/net.h"

namespace dk {

// Which factorisation of a group's Newton matrix a runner keeps between iterations.
enum class Kept : uint8_t {
    NONE,  // none usable: the next iteration factorises afresh
    LU,    // the reference LU factorisation (Runner::lu, Runner::piv)
    FAST,  // the fast path's solve form or low-rank form (FastSolve)
};

struct FastSolve {
    // Largest group whose Newton matrix the fast path keeps in its own form; larger groups
    // keep the reference LU factorisation.
    static constexpr int32_t MAX_PORTS = 32;
    // Largest group kept in low-rank form.
    static constexpr int32_t LOW_RANK_MAX = LowRank::MAX_PORTS;
    // A group that needed more Newton iterations than this on its kept form in one sample
    // gets a fresh one at the next; with the tangent start, one more (its step is the first).
    static constexpr int32_t STALE_ITERS = 2;

    // Set by the owner before the first step.
    DevFn devFn = nullptr;          // optional: the device laws evaluated instead of the runner's devFn
    DevBatchFn devBatch = nullptr;  // optional: the same laws over a group's devices at once
    double dropRow = 1e-4;          // low-rank form: Jacobian rows whose terms are at most this are left out
    // Start a sample from the last solution (Runner::tangentStart) instead of extrapolating
    // the last two. It pays where samples are long against the signal's changes: the amp
    // turns it on at circuit rates up to 100 kHz.
    bool tangent = false;
    // The fallback's restarts from the network's point: before each visit of the group of
    // all devices, every port moves halfway to the voltage the network gives it for the
    // present currents (pLin + K i). Where a device law folds back on its load (a pentode
    // below its knee), Newton from the last solution stalls on the fold, while the
    // network's point lies beyond it; without this phase such a sample spent its whole
    // damped restart and often did not converge.
    int32_t networkTries = 8;
    // The fast path's Newton tolerances as multiples of the runner's: tolFirst (first
    // sweep and fallback) times tolFirstScale, tolLater (later sweeps) times tolLaterScale.
    double tolFirstScale = 1;
    double tolLaterScale = 1;
    // And relative to the sample: in the first sweep an own group's tolerance is tolRel
    // times its residual on entry (how far this sample moved it), but no less than the first
    // sweep's and no more than the later sweeps' tolerance. 0: off.
    double tolRel = 0;

    // Per group, sized by set().
    std::vector<int32_t> span;                   // first port when the vector kernels run over the ports, else -1
    std::vector<std::vector<double>> solveForm;  // groups of at most MAX_PORTS ports: the factorisation in solve form
    std::vector<std::vector<int32_t>> piv;       // its pivot rows
    std::vector<LowRank> lowRank;                // groups of 1 to LOW_RANK_MAX ports: the low-rank form
    std::vector<int32_t> iters;                  // Newton iterations on the kept form in this sample
    std::vector<double> entry;                   // residual on entry to the first-sweep visit in this sample

    // Sizes the storage for groups with the given ports; kCols[g][j m + r] = K(P[r], P[j])
    // for group g's ports P (m of them).
    void set(const std::vector<std::vector<int32_t>>& ports, const std::vector<std::vector<double>>& kCols);
    // New values of the groups' K columns (same groups, set() done): the low-rank forms take
    // them in. Allocates nothing.
    void setColumns(const std::vector<std::vector<double>>& kCols) noexcept;

    // True when a group of m ports keeps its Newton matrix in the fast path's form.
    static bool keeps(int32_t m) noexcept { return m <= MAX_PORTS; }
    // True when a group of m ports (kept, see keeps) is kept in low-rank form, which is
    // made from the devices' Jacobian rows (factorLowRank); otherwise the Newton matrix
    // itself goes to factor.
    static bool lowRankFor(int32_t m) noexcept;

    // Group g's Newton matrix a (m x m row-major, left as it is) into solve form. False
    // when it is singular.
    bool factor(int32_t g, int32_t m, const double* a) noexcept;
    // Group g's Newton matrix into low-rank form from its devices' port ranges and the
    // runner's Jacobian rows J. False when it is singular.
    bool factorLowRank(int32_t g, const std::vector<PortRange>& devices, const double* J) noexcept;
    // b := A^-1 b for group g's kept form; b has padded(m) entries.
    void solve(int32_t g, int32_t m, double* b) const noexcept;
    // Largest magnitude of v[0 .. n), as dk::maxAbs.
    static double maxAbs(const double* v, int32_t n) noexcept;

    // The refresh rule, at the start of a sample: a group whose kept form needed more than
    // STALE_ITERS iterations (one more with the tangent start) in the last sample is marked
    // for a fresh one, so that a quiet group keeps its form while another one works.
    // Restarts the counts.
    void refresh(std::vector<Kept>& kept) noexcept;
};

}  // namespace dk
