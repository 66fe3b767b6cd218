// Runner: advances a compiled system one sample at a time. The linear part is a few
// sparse products; the nonlinear port equation p = pLin + K i(p) is solved by Newton
// iterations on groups of devices, swept in turn (block Gauss-Seidel), with a group of
// all devices as the fallback. All storage is sized in set(); step() allocates nothing.
// With fast on, the same steps are computed by the fast path (dk::FastSolve) instead of
// the reference arithmetic; step() decides which, once per sample.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "circuit/fast_solve.h"
#include "circuit/net.h"
#include "circuit/sys.h"

namespace dk {

struct Runner {
    Sys sys;                      // own copy of the system being run
    std::vector<double> x;        // nS states (history currents)
    std::vector<double> p;        // nP port voltages, the last solution between samples
    std::vector<double> i;        // nP port currents at p
    std::vector<double> w;        // nS reactive branch voltages of the current sample
    std::vector<double> pLin;     // nP, Ps x + Pu u
    std::vector<double> jrow;     // JROW per port: the port's row of its device Jacobian
    std::vector<double> A;        // nP * nP, Newton matrix scratch
    std::vector<double> b;        // nP (padded to a multiple of 4), right-hand side and Newton step
    std::vector<double> res;      // nP, group residuals
    std::vector<double> pK;       // nP (padded to a multiple of 4), pLin + K i
    std::vector<double> iOld;     // nP, currents before a Newton update
    std::vector<double> pPrev;    // nP, port voltages of the previous sample
    std::vector<double> pSave;    // nP, group port voltages saved for the line search
    std::vector<double> pSolved;  // nP, the solution the last tangent-started step left (NaN: none)
    bool damped = false;          // line search on (only inside the fallback)
    std::vector<Dev> devs;        // filled by the owner before set()
    DevFn devFn = nullptr;        // set by the owner before the first step()
    int32_t maxIter = 12;         // Newton iterations per group visit
    int32_t fallbackTries = 4;    // visits of the all-devices group in the first fallback phase
    int32_t maxSweeps = 6;        // sweeps over the own groups per sample
    double tolFirst = 1e-5;       // volts, first sweep and fallback
    double maxStep = 30.0;        // volts, largest Newton step per port
    int32_t iterCount = 0;        // Newton iterations of the current sample
    int64_t evalCount = 0;        // device evaluations so far (a diagnostic; anyone may clear it)
    int64_t unconverged = 0;      // samples that ended without converging (a diagnostic; anyone may clear it)
    bool denseCsr = true;         // let set() switch wide, mostly filled CSR matrices to dense
    bool reuseBig = false;        // keep LU factorisations for groups of at least reuseMin ports
    int32_t reuseMin = 8;
    bool dampFirst = false;                      // line search in the first fallback phase
    bool reuseAll = false;                       // keep LU factorisations for every group size
    double reuseRatio = 0.25;                    // a kept factorisation must shrink the residual at least this much
    std::vector<std::vector<double>> lu;         // per group, m * m LU factorisation (reference)
    std::vector<std::vector<int32_t>> piv;       // per group, m pivot rows (reference)
    std::vector<Kept> kept;                      // per group, the factorisation usable now (NONE, LU or FAST)
    std::vector<std::vector<int32_t>> grpDevs;   // per group, device indices
    std::vector<std::vector<int32_t>> grpPorts;  // per group, port indices in device order
    std::vector<int32_t> groupOf;                // group label per device (missing: group 0), filled by the owner
    std::vector<double> z;                       // nS + nIn + nP: [x ; u ; i]
    std::vector<double> Ki;                      // nP, K i
    double tolLater = 1e-4;                      // volts, second and later sweeps
    int32_t sweep = 0;                           // sweep in progress (0 in the fallback)
    std::vector<std::vector<PortRange>> blocks;  // per group, its devices' port ranges
    int32_t nonEmpty = 0;                        // groups with at least one port
    std::vector<std::vector<double>> kCols;      // per group, m x m: kCols[g][j m + r] = K(P[r], P[j]), set() fills it

    // On: step() runs the fast path (fastSolve) instead of the reference arithmetic, which
    // off (the default) runs bit for bit. Set it before the first step.
    bool fast = false;
    FastSolve fastSolve;  // the fast path's settings, storage and kernels; set() sizes it

    // Takes in a (re)compiled system; devs, groupOf and devFn must match it. States of
    // unchanged size survive.
    void set(const Sys& s);
    // The same, taking over s's storage without a copy; s receives the previous system,
    // whose lists a following compilation can reuse.
    void set(Sys&& s);
    // Takes in new values of the system's matrices, changed in place in sys (same shape,
    // dense forms current): the group matrices follow and kept factorisations are
    // forgotten; the solution, its currents and the states stay, so the next sample
    // still starts from the last solution. Allocates nothing.
    void retune();
    // Advances one sample: in holds nIn inputs, out receives nOut outputs. The system
    // must be complete (ready).
    void step(const double* in, double* out) noexcept;
    // Newton iterations on group g (at most maxIter, steps of at most maxStep); returns
    // the group's residual at entry, or the non-finite or huge residual that stopped it.
    double solveGroup(int32_t g) noexcept;
    // Newton matrix I - K_g J_g of group g, m x m row-major, into out.
    void buildA(int32_t g, double* out) const noexcept;

    // Number of own groups (the all-devices group has index ownGroups()).
    int32_t ownGroups() const noexcept { return int32_t(grpPorts.size()) - 1; }

private:
    // Newton iterations per group visit and the largest step per port, in volts.
    struct Limits {
        int32_t iterCap;
        double stepCap;
    };

    // The stages of set(), in order.
    void install();
    void sizeSampleStorage();
    void formGroups();
    void sizeGroupStorage();
    void gatherKCols(std::size_t g) noexcept;
    // The stages of step(), in order; FAST: the fast path's kernels instead of the reference.
    template <bool FAST>
    void stepAs(const double* in, double* out) noexcept;
    template <bool FAST>
    void forgetFactorisations() noexcept;
    void linearPart(const double* in) noexcept;
    void predict() noexcept;
    bool atLastSolution() const noexcept;
    void tangentStart() noexcept;
    template <bool FAST>
    bool sweepGroups() noexcept;
    template <bool FAST>
    void fallBack() noexcept;
    template <bool FAST>
    void outputs(double* out) noexcept;
    void advanceHistory() noexcept;

    // Newton's tolerance in volts: tolFirst, or tolLater for the second and later sweeps;
    // on the fast path scaled by FastSolve::tolFirstScale or tolLaterScale.
    template <bool FAST>
    double tolerance(bool later) const noexcept {
        if constexpr (FAST) return later ? tolLater * fastSolve.tolLaterScale : tolFirst * fastSolve.tolFirstScale;
        return later ? tolLater : tolFirst;
    }
    // Own group g's tolerance: tolerance() or, on the fast path with FastSolve::tolRel, in
    // the first sweep tolRel times its residual on entry to it, kept between the first and
    // the later sweeps' tolerances.
    template <bool FAST>
    double groupTolerance(int32_t g, bool later) const noexcept {
        const double tol = tolerance<FAST>(later);
        if constexpr (FAST) {
            if (fastSolve.tolRel > 0 && !later)
                return std::clamp(fastSolve.tolRel * fastSolve.entry[std::size_t(g)], tol, tolerance<FAST>(true));
        }
        return tol;
    }
    // At the start of a group visit with residual e and tolerance tol: on the fast path,
    // an own group records e on entry to the first sweep, and tol becomes its groupTolerance.
    template <bool FAST>
    double visitTolerance(int32_t g, double e, double tol) noexcept {
        if constexpr (FAST) {
            if (fastSolve.tolRel > 0 && sweep == 0 && g < ownGroups()) {
                fastSolve.entry[std::size_t(g)] = e;
                return std::max(tol, groupTolerance<FAST>(g, false));
            }
        }
        return tol;
    }
    template <bool FAST>
    void evalAll() noexcept;
    template <bool FAST>
    void evalList(const std::vector<int32_t>& list) noexcept;
    template <bool FAST>
    void reevaluate(int32_t g) noexcept;
    template <bool FAST>
    double groupResidual(int32_t g) noexcept;
    template <bool FAST>
    double solveGroup(int32_t g, Limits lim) noexcept;
    template <bool FAST>
    double solveA(int32_t g, double tol, Limits lim) noexcept;
    template <bool FAST>
    double solveKept(int32_t g, double tol, Limits lim) noexcept;
};

}  // namespace dk
