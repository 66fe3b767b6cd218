#include "circuit/runner.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <immintrin.h>

#include "circuit/cpu.h"
#include "circuit/dense.h"
#include "circuit/span.h"

namespace dk {

namespace {

// A group residual this large (or not finite) ends the group's iterations: diverged.
constexpr double DIVERGED = 1e30;
// Step halvings the line search tries before it takes the last one.
constexpr int32_t LINE_SEARCH_TRIALS = 6;
// The fallback's second phase: from the previous sample's solution, damped, with more
// iterations and shorter steps than a sweep allows.
constexpr int32_t RESTART_TRIES = 4;
constexpr int32_t RESTART_ITER_CAP = 60;
constexpr double RESTART_STEP_CAP = 10.0;
// The fast path's fallback: the share of the way to the network's point each of its
// restarts from there moves.
constexpr double NETWORK_SHARE = 0.5;
// The fast path's damped phases leave the step's length to their line search: their cap
// lies far beyond any port voltage. With the reference's 10 V for the largest port's
// move, a restart whose start lay hundreds of volts from the solution (a grid driven into
// conduction, its plate load demanding kilovolts) moved a few per cent of the way per
// iteration and ended unconverged.
constexpr double FAST_DAMPED_STEP_CAP = 1e4;
// Visits of its first phase, damped where the sweeps stopped, each of a sweep's iterations.
constexpr int32_t FAST_ON_TRIES = 2;

// Calls the device function at the present port voltages and files its Jacobian rows
// (port port0 + r gets row r).
inline void evalDev(DevFn f, const Dev& d, const double* pv, double* iv, double* jr) noexcept {
    double J[DEV_JACOBIAN];
    f(d, pv + d.port0, iv + d.port0, J);
    fileJacobian(d.port0, d.nPorts, J, jr);
}

// Dense products on the panels of Sys::Csr::pan: 8 row sums per panel side by side,
// each in column order from 0.0. Two panels run together so that enough independent
// sums are in flight. The vector multiplies and adds are plain IEEE operations (no
// fused multiply-add), so every sum is bit for bit that of the scalar loop; the AVX2
// variant only packs four sums per register instead of two.
template <int NPAN>
inline void panelsSse2(const double* pp, std::size_t stride, int32_t nc, const double* x, double* y) noexcept {
    __m128d s[NPAN][4];
    for (int b = 0; b < NPAN; ++b)
        for (int q = 0; q < 4; ++q) s[b][q] = _mm_setzero_pd();
    for (int32_t j = 0; j < nc; ++j) {
        const __m128d xj = _mm_set1_pd(x[j]);
        for (int b = 0; b < NPAN; ++b) {
            const double* f = pp + std::size_t(b) * stride + std::size_t(j) * 8;
            for (int q = 0; q < 4; ++q) s[b][q] = _mm_add_pd(s[b][q], _mm_mul_pd(_mm_loadu_pd(f + 2 * q), xj));
        }
    }
    for (int b = 0; b < NPAN; ++b)
        for (int q = 0; q < 4; ++q) _mm_storeu_pd(y + 8 * b + 2 * q, s[b][q]);
}

template <int NPAN>
__attribute__((target("avx2"))) inline void panelsAvx2(const double* pp, std::size_t stride, int32_t nc,
                                                       const double* x, double* y) noexcept {
    __m256d s[NPAN][2];
    for (int b = 0; b < NPAN; ++b)
        for (int q = 0; q < 2; ++q) s[b][q] = _mm256_setzero_pd();
    for (int32_t j = 0; j < nc; ++j) {
        const __m256d xj = _mm256_set1_pd(x[j]);
        for (int b = 0; b < NPAN; ++b) {
            const double* f = pp + std::size_t(b) * stride + std::size_t(j) * 8;
            for (int q = 0; q < 2; ++q) s[b][q] = _mm256_add_pd(s[b][q], _mm256_mul_pd(_mm256_loadu_pd(f + 4 * q), xj));
        }
    }
    for (int b = 0; b < NPAN; ++b)
        for (int q = 0; q < 2; ++q) _mm256_storeu_pd(y + 8 * b + 4 * q, s[b][q]);
}

// y = the nr rows of the dense block in panel form times x.
template <bool AVX>
void panelProduct(const double* pp, int32_t nr, int32_t nc, const double* x, double* y) noexcept {
    const std::size_t stride = std::size_t(nc) * 8;
    int32_t r = 0;
    for (; r + 16 <= nr; r += 16, pp += 2 * stride) {
        if constexpr (AVX)
            panelsAvx2<2>(pp, stride, nc, x, y + r);
        else
            panelsSse2<2>(pp, stride, nc, x, y + r);
    }
    if (r < nr) {
        // The last one or two panels, the final one possibly padded: sums land in t.
        double t[16];
        const int two = nr - r > 8;
        if constexpr (AVX) {
            if (two)
                panelsAvx2<2>(pp, stride, nc, x, t);
            else
                panelsAvx2<1>(pp, stride, nc, x, t);
        } else {
            if (two)
                panelsSse2<2>(pp, stride, nc, x, t);
            else
                panelsSse2<1>(pp, stride, nc, x, t);
        }
        for (int32_t q = 0; r + q < nr; ++q) y[r + q] = t[q];
    }
}

__attribute__((target("avx2"))) void panelProductAvx2(const double* pp, int32_t nr, int32_t nc, const double* x,
                                                      double* y) noexcept {
    panelProduct<true>(pp, nr, nc, x, y);
}

void panelProductSse2(const double* pp, int32_t nr, int32_t nc, const double* x, double* y) noexcept {
    panelProduct<false>(pp, nr, nc, x, y);
}

using PanelFn = void (*)(const double*, int32_t, int32_t, const double*, double*) noexcept;

// The AVX2 variant where the processor has it, chosen once.
const PanelFn PANEL_PRODUCT = hasAvx2() ? &panelProductAvx2 : &panelProductSse2;

// Row r0 .. nr of the row-major dense block full (nc columns) times x, each row as four
// partial sums with fused multiply-adds, added at the end.
__attribute__((target("avx2,fma"))) void rowsFma(const double* full, int32_t r0, int32_t nr, int32_t nc,
                                                 const double* x, double* y) noexcept {
    for (int32_t r = r0; r < nr; ++r) {
        const double* f = full + std::size_t(r) * std::size_t(nc);
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        int32_t j = 0;
        for (; j + 16 <= nc; j += 16) {
            s0 = _mm256_fmadd_pd(_mm256_loadu_pd(f + j), _mm256_loadu_pd(x + j), s0);
            s1 = _mm256_fmadd_pd(_mm256_loadu_pd(f + j + 4), _mm256_loadu_pd(x + j + 4), s1);
            s2 = _mm256_fmadd_pd(_mm256_loadu_pd(f + j + 8), _mm256_loadu_pd(x + j + 8), s2);
            s3 = _mm256_fmadd_pd(_mm256_loadu_pd(f + j + 12), _mm256_loadu_pd(x + j + 12), s3);
        }
        for (; j + 4 <= nc; j += 4) s0 = _mm256_fmadd_pd(_mm256_loadu_pd(f + j), _mm256_loadu_pd(x + j), s0);
        const __m256d s = _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3));
        const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
        double t = _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
        for (; j < nc; ++j) t += f[j] * x[j];
        y[r] = t;
    }
}

// y = m x with the summation order of Sys::Csr::apply in every row (entries in
// stored order from 0.0), several rows at a time so that their sums overlap instead
// of waiting on one another. The results are those of apply, bit for bit.
void product(const Sys::Csr& m, const double* x, double* y) noexcept {
    const int32_t nr = m.rows();
    int32_t r = 0;
    if (m.dense) {
        PANEL_PRODUCT(m.pan.data(), nr, m.ncols, x, y);
        return;
    }
    const int32_t* rp = m.row.data();
    const int32_t* cp = m.col.data();
    const double* vp = m.val.data();
    for (; r + 4 <= nr; r += 4) {
        const int32_t b0 = rp[r], b1 = rp[r + 1], b2 = rp[r + 2], b3 = rp[r + 3], e3 = rp[r + 4];
        const int32_t n0 = b1 - b0, n1 = b2 - b1, n2 = b3 - b2, n3 = e3 - b3;
        const int32_t common = std::min(std::min(n0, n1), std::min(n2, n3));
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int32_t k = 0; k < common; ++k) {
            s0 += vp[b0 + k] * x[cp[b0 + k]];
            s1 += vp[b1 + k] * x[cp[b1 + k]];
            s2 += vp[b2 + k] * x[cp[b2 + k]];
            s3 += vp[b3 + k] * x[cp[b3 + k]];
        }
        for (int32_t k = common; k < n0; ++k) s0 += vp[b0 + k] * x[cp[b0 + k]];
        for (int32_t k = common; k < n1; ++k) s1 += vp[b1 + k] * x[cp[b1 + k]];
        for (int32_t k = common; k < n2; ++k) s2 += vp[b2 + k] * x[cp[b2 + k]];
        for (int32_t k = common; k < n3; ++k) s3 += vp[b3 + k] * x[cp[b3 + k]];
        y[r] = s0;
        y[r + 1] = s1;
        y[r + 2] = s2;
        y[r + 3] = s3;
    }
    for (; r < nr; ++r) {
        double s = 0.0;
        for (int32_t e = rp[r]; e < rp[r + 1]; ++e) s += vp[e] * x[cp[e]];
        y[r] = s;
    }
}

// pk += K (i - iOld) over the ports Pp[0 .. m), column by column in port order, each
// column's change added entry by entry: pk[r] += di * Kt[q][r]. The vector variants do
// the same multiply and add per entry (no FMA), so the sums are bit for bit the same.
// One column: pk[r] += di * kt[r] for r < n.
inline void axpySse2(double di, const double* kt, int32_t n, double* pk) noexcept {
    const __m128d d2 = _mm_set1_pd(di);
    int32_t r = 0;
    for (; r + 2 <= n; r += 2)
        _mm_storeu_pd(pk + r, _mm_add_pd(_mm_loadu_pd(pk + r), _mm_mul_pd(d2, _mm_loadu_pd(kt + r))));
    for (; r < n; ++r) pk[r] += di * kt[r];
}

// The AVX2 variant runs the columns over up to 32 entries of pk at a time, kept in
// registers: each entry still receives the columns' terms one by one in column order.
// The last register of a block may be partly filled: its columns' tail lanes are masked
// off, while pk is padded to whole registers and read and written whole (a masked
// store and a masked load after it are not forwarded, which stalls the next update).
alignas(32) constexpr int64_t TAIL_MASK[4][4] = {{-1, -1, -1, -1}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};

template <int NV>
__attribute__((target("avx2"), always_inline)) inline void kUpdateRows(const int32_t* Pp, int32_t m, const double* iv,
                                                                       const double* io, const double* Kt,
                                                                       std::size_t stride, double* pk,
                                                                       __m256i tail) noexcept {
    __m256d acc[NV];
    for (int v = 0; v < NV; ++v) acc[v] = _mm256_loadu_pd(pk + 4 * v);
    for (int32_t k = 0; k < m; ++k) {
        const int32_t q = Pp[k];
        if (iv[q] == io[q]) continue;
        const __m256d d4 = _mm256_set1_pd(iv[q] - io[q]);
        const double* kt = Kt + std::size_t(q) * stride;
        for (int v = 0; v + 1 < NV; ++v) acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(d4, _mm256_loadu_pd(kt + 4 * v)));
        acc[NV - 1] = _mm256_add_pd(acc[NV - 1], _mm256_mul_pd(d4, _mm256_maskload_pd(kt + 4 * (NV - 1), tail)));
    }
    for (int v = 0; v < NV; ++v) _mm256_storeu_pd(pk + 4 * v, acc[v]);
}

__attribute__((target("avx2"))) void kUpdateAvx2(const int32_t* Pp, int32_t m, const double* iv, const double* io,
                                                 const double* Kt, int32_t nP, double* pk) noexcept {
    const std::size_t stride = std::size_t(nP);
    for (int32_t r = 0; r < nP; r += 32) {
        const int32_t rows = std::min(32, nP - r);
        const __m256i tail = _mm256_load_si256(reinterpret_cast<const __m256i*>(TAIL_MASK[rows & 3]));
        const double* kr = Kt + r;
        double* pr = pk + r;
        switch ((rows + 3) / 4) {
            case 1: kUpdateRows<1>(Pp, m, iv, io, kr, stride, pr, tail); break;
            case 2: kUpdateRows<2>(Pp, m, iv, io, kr, stride, pr, tail); break;
            case 3: kUpdateRows<3>(Pp, m, iv, io, kr, stride, pr, tail); break;
            case 4: kUpdateRows<4>(Pp, m, iv, io, kr, stride, pr, tail); break;
            case 5: kUpdateRows<5>(Pp, m, iv, io, kr, stride, pr, tail); break;
            case 6: kUpdateRows<6>(Pp, m, iv, io, kr, stride, pr, tail); break;
            case 7: kUpdateRows<7>(Pp, m, iv, io, kr, stride, pr, tail); break;
            default: kUpdateRows<8>(Pp, m, iv, io, kr, stride, pr, tail); break;
        }
    }
}

void kUpdateSse2(const int32_t* Pp, int32_t m, const double* iv, const double* io, const double* Kt, int32_t nP,
                 double* pk) noexcept {
    for (int32_t k = 0; k < m; ++k) {
        const int32_t q = Pp[k];
        if (iv[q] != io[q]) axpySse2(iv[q] - io[q], Kt + std::size_t(q) * std::size_t(nP), nP, pk);
    }
}

using KUpdateFn = void (*)(const int32_t*, int32_t, const double*, const double*, const double*, int32_t,
                           double*) noexcept;

const KUpdateFn K_UPDATE = hasAvx2() ? &kUpdateAvx2 : &kUpdateSse2;

const bool ROWS_FMA = hasAvx2Fma();

// y = m x on the fast path. A dense matrix whose panels are odd in number has its last
// panel run alone, its eight sums each waiting on the previous addition, however few of
// its rows are real (the amp's state and output matrices: 3 of 8): there the rows past
// the whole panels are computed as dot products instead (rowsFma). Other matrices, and
// the whole panels, as product does.
void productFast(const Sys::Csr& m, const double* x, double* y) noexcept {
    const int32_t nr = m.rows(), whole = nr / 8 * 8;
    if (!ROWS_FMA || !m.dense || nr == whole || (nr + 7) / 8 % 2 == 0) {
        product(m, x, y);
        return;
    }
    if (whole > 0) PANEL_PRODUCT(m.pan.data(), whole, m.ncols, x, y);
    rowsFma(m.full.data(), whole, nr, m.ncols, x, y);
}

template <bool FAST>
inline void productAs(const Sys::Csr& m, const double* x, double* y) noexcept {
    if constexpr (FAST)
        productFast(m, x, y);
    else
        product(m, x, y);
}

}  // namespace

void Runner::set(const Sys& s) {
    sys = s;
    install();
}

void Runner::set(Sys&& s) {
    std::swap(sys, s);
    install();
}

// Same groups and sizes: only the gathered columns of K change. Kept factorisations were
// made with the old K and are dropped; the scratch they used is rewritten before it is read.
void Runner::retune() {
    for (std::size_t g = 0; g < grpPorts.size(); ++g) gatherKCols(g);
    std::fill(kept.begin(), kept.end(), Kept::NONE);
    fastSolve.setColumns(kCols);
}

// Sizes the storage for the system now in sys.
void Runner::install() {
    sizeSampleStorage();
    formGroups();
    sizeGroupStorage();
}

// The per-sample vectors. States, port voltages and currents of unchanged size survive
// a new system; so do the Jacobian rows.
void Runner::sizeSampleStorage() {
    const std::size_t nS = std::size_t(sys.nS), nP = std::size_t(sys.nP);
    const std::size_t nZ = nS + std::size_t(sys.nIn) + nP;
    if (x.size() != nS) x.assign(nS, 0.0);
    if (denseCsr) {
        sys.csrP.fin(sys.csrP.ncols, true);
        sys.csrK.fin(sys.csrK.ncols, true);
        sys.csrX.fin(sys.csrX.ncols, true);
        sys.csrY.fin(sys.csrY.ncols, true);
    }
    if (p.size() != nP) {
        p.assign(nP, 0.0);
        i.assign(nP, 0.0);
    }
    w.assign(nS, 0.0);
    pLin.assign(nP, 0.0);
    A.assign(nP * nP, 0.0);
    b.assign(std::size_t(padded(int32_t(nP))), 0.0);  // the fast solves use padded length
    pSave.assign(nP, 0.0);
    res.assign(nP, 0.0);
    pK.assign(std::size_t(padded(int32_t(nP))), 0.0);  // whole registers for K_UPDATE
    iOld.assign(nP, 0.0);
    if (jrow.size() != JROW * nP) jrow.assign(JROW * nP, 0.0);
    pPrev = p;
    pSolved.assign(nP, std::nan(""));  // no fast step has solved this system yet
    z.assign(nZ, 0.0);
    Ki.assign(nP, 0.0);
}

// Own groups 0 .. L-1 from the labels, then the group of all devices. A device
// without a label (or with a negative one) belongs to group 0.
void Runner::formGroups() {
    const int32_t nd = int32_t(devs.size());
    auto label = [&](int32_t d) {
        return d < int32_t(groupOf.size()) && groupOf[std::size_t(d)] > 0 ? groupOf[std::size_t(d)] : 0;
    };
    int32_t L = 0;
    if (nd > 0) {
        L = 1;
        for (int32_t d = 0; d < nd; ++d) L = std::max(L, label(d) + 1);
    }
    const std::size_t G = std::size_t(L) + 1;
    grpDevs.assign(G, {});
    grpPorts.assign(G, {});
    for (int32_t d = 0; d < nd; ++d) {
        const Dev& dv = devs[std::size_t(d)];
        for (std::size_t g : {std::size_t(label(d)), std::size_t(L)}) {
            grpDevs[g].push_back(d);
            for (int32_t q = 0; q < dv.nPorts; ++q) grpPorts[g].push_back(dv.port0 + q);
        }
    }
    blocks.assign(G, {});
    nonEmpty = 0;
    for (std::size_t g = 0; g < G; ++g) {
        for (int32_t d : grpDevs[g])
            blocks[g].push_back(PortRange{devs[std::size_t(d)].port0, devs[std::size_t(d)].nPorts});
        if (!grpPorts[g].empty()) ++nonEmpty;
    }
}

// Per group: factorisation storage (none valid yet) and its columns of K restricted to
// its rows, kCols[g][j m + r] = K[P[r]][P[j]]; then the fast path's storage.
void Runner::sizeGroupStorage() {
    const std::size_t G = grpPorts.size();
    lu.assign(G, {});
    piv.assign(G, {});
    kCols.assign(G, {});
    for (std::size_t g = 0; g < G; ++g) {
        const std::vector<int32_t>& P = grpPorts[g];
        const std::size_t m = P.size();
        lu[g].assign(m * m, 0.0);
        piv[g].assign(m, 0);
        kCols[g].assign(m * m, 0.0);
        gatherKCols(g);
    }
    kept.assign(G, Kept::NONE);
    fastSolve.set(grpPorts, kCols);
}

// kCols[g] (sized m x m) from K; left at zero where an unfinished system has no K.
void Runner::gatherKCols(std::size_t g) noexcept {
    const std::vector<int32_t>& P = grpPorts[g];
    const std::size_t m = P.size();
    double* kc = kCols[g].data();
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t r = 0; r < m; ++r)
            if (P[r] < sys.K.rows && P[j] < sys.K.cols) kc[j * m + r] = sys.K(P[r], P[j]);
}

// Every device at p, then pK = pLin + K i.
template <bool FAST>
void Runner::evalAll() noexcept {
    evalList<FAST>(grpDevs.back());  // the all-devices group lists every device in order
    product(sys.csrK, i.data(), Ki.data());
    for (int32_t k = 0; k < sys.nP; ++k) pK[std::size_t(k)] = pLin[std::size_t(k)] + Ki[std::size_t(k)];
}

// The listed devices at p: currents into i, Jacobian rows into jrow. The fast path
// evaluates its own laws, a group at once where it has their batch form.
template <bool FAST>
void Runner::evalList(const std::vector<int32_t>& list) noexcept {
    evalCount += int64_t(list.size());
    DevFn fn = devFn;
    if constexpr (FAST) {
        if (fastSolve.devBatch) {
            fastSolve.devBatch(devs.data(), list.data(), int32_t(list.size()), p.data(), i.data(), jrow.data());
            return;
        }
        if (fastSolve.devFn) fn = fastSolve.devFn;
    }
    double* pv = p.data();
    double* iv = i.data();
    double* jr = jrow.data();
    const Dev* dv = devs.data();
    for (int32_t d : list) evalDev(fn, dv[d], pv, iv, jr);
}

// New currents of the group's devices, with their change added to pK column by column.
template <bool FAST>
void Runner::reevaluate(int32_t g) noexcept {
    const std::vector<int32_t>& P = grpPorts[std::size_t(g)];
    const int32_t m = int32_t(P.size());
    const int32_t* Pp = P.data();
    double* iv = i.data();
    double* io = iOld.data();
    const int32_t first = FAST ? fastSolve.span[std::size_t(g)] : -1;
    if (first >= 0)
        std::copy_n(iv + first, m, io + first);
    else
        for (int32_t k = 0; k < m; ++k) io[Pp[k]] = iv[Pp[k]];
    evalList<FAST>(grpDevs[std::size_t(g)]);
    K_UPDATE(Pp, m, iv, io, sys.Kt.a.data(), sys.nP, pK.data());
}

// res = p - pK on the group's ports; returns the largest magnitude.
template <bool FAST>
double Runner::groupResidual(int32_t g) noexcept {
    const std::vector<int32_t>& P = grpPorts[std::size_t(g)];
    const int32_t m = int32_t(P.size());
    if constexpr (FAST) {
        const int32_t first = fastSolve.span[std::size_t(g)];
        if (first >= 0) return residualAvx2(p.data() + first, pK.data() + first, res.data(), m);
    }
    const int32_t* Pp = P.data();
    const double* pv = p.data();
    const double* pk = pK.data();
    double* rv = res.data();
    double e = 0.0;
    bool nan = false;
    for (int32_t k = 0; k < m; ++k) {
        const double d = pv[Pp[k]] - pk[Pp[k]];
        rv[k] = d;
        const double a = std::fabs(d);
        e = a > e ? a : e;
        nan |= a != a;
    }
    return nan ? maxAbsScan(rv, m) : e;
}

// Column j of a Newton matrix (see buildA) for a device block of n ports at port0,
// its column c; kc points at the block's first gathered column of K (m entries each).
// N > 0 fixes n at compile time with the same operations.
template <int N>
inline void newtonColumn(const double* kc, const double* jb, int32_t port0, int32_t c, int32_t j, const int32_t* Pp,
                         int32_t m, double* out, int32_t nArg = N) noexcept {
    const int32_t n = N > 0 ? N : nArg;
    const int32_t pc = port0 + c;
    const std::size_t sm = std::size_t(m);
    __m128d jk[DEV_MAX_PORTS];
    for (int32_t k = 0; k < n; ++k) jk[k] = _mm_set1_pd(jb[JROW * k + c]);
    int32_t r = 0;
    for (; r + 2 <= m; r += 2) {
        __m128d s2 = _mm_setzero_pd();
        for (int32_t k = 0; k < n; ++k)
            s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(kc + std::size_t(k) * sm + r), jk[k]));
        const __m128d d = _mm_set_pd(Pp[r + 1] == pc ? 1.0 : 0.0, Pp[r] == pc ? 1.0 : 0.0);
        const __m128d o2 = _mm_sub_pd(d, s2);
        _mm_storel_pd(out + std::size_t(r) * sm + j, o2);
        _mm_storeh_pd(out + std::size_t(r + 1) * sm + j, o2);
    }
    for (; r < m; ++r) {
        double s1 = 0.0;
        for (int32_t k = 0; k < n; ++k) s1 += kc[std::size_t(k) * sm + r] * jb[JROW * k + c];
        out[std::size_t(r) * sm + j] = (Pp[r] == pc ? 1.0 : 0.0) - s1;
    }
}

void Runner::buildA(int32_t g, double* out) const noexcept {
    // Column by column: column j = off + c of device block (port0, n) is
    // delta(P[r], port0 + c) - sum over k of K[P[r]][port0 + k] J[k][c], each sum in k
    // order from 0.0, two rows at a time on the group's gathered columns of K.
    const std::vector<int32_t>& P = grpPorts[std::size_t(g)];
    const int32_t m = int32_t(P.size());
    const int32_t* Pp = P.data();
    const double* kg = kCols[std::size_t(g)].data();
    const double* jr = jrow.data();
    int32_t off = 0;
    for (const PortRange& blk : blocks[std::size_t(g)]) {
        const double* kc = kg + std::size_t(off) * std::size_t(m);
        const double* jb = jr + JROW * blk.port0;
        for (int32_t c = 0; c < blk.n; ++c) {
            switch (blk.n) {
                case 1: newtonColumn<1>(kc, jb, blk.port0, c, off + c, Pp, m, out); break;
                case 2: newtonColumn<2>(kc, jb, blk.port0, c, off + c, Pp, m, out); break;
                case 3: newtonColumn<3>(kc, jb, blk.port0, c, off + c, Pp, m, out); break;
                default: newtonColumn<0>(kc, jb, blk.port0, c, off + c, Pp, m, out, blk.n); break;
            }
        }
        off += blk.n;
    }
}

// Plain Newton with a fresh dense solve per iteration; a line search when damped.
template <bool FAST>
double Runner::solveA(int32_t g, double tol, Limits lim) noexcept {
    const std::vector<int32_t>& P = grpPorts[std::size_t(g)];
    const int32_t m = int32_t(P.size());
    const int32_t* Pp = P.data();
    double* pv = p.data();
    double* bv = b.data();
    double* rv = res.data();
    double e0 = 0.0;
    for (int32_t iter = 0;;) {
        const double e = groupResidual<FAST>(g);
        if (iter == 0) {
            e0 = e;
            tol = visitTolerance<FAST>(g, e, tol);
        }
        if (!(e < DIVERGED)) return e;
        if (e < tol) return e0;
        buildA(g, A.data());
        for (int32_t k = 0; k < m; ++k) bv[k] = -rv[k];
        if (!solveDense(m, A.data(), bv)) return e0;
        const double d = maxAbs(bv, m);
        const double scale = d > lim.stepCap ? lim.stepCap / d : 1.0;
        if (!damped) {
            for (int32_t k = 0; k < m; ++k) pv[Pp[k]] += scale * bv[k];
            reevaluate<FAST>(g);
        } else {
            double* ps = pSave.data();
            for (int32_t k = 0; k < m; ++k) ps[k] = pv[Pp[k]];
            double lambda = 1.0;
            for (int32_t trial = 0; trial < LINE_SEARCH_TRIALS; ++trial) {
                for (int32_t k = 0; k < m; ++k) pv[Pp[k]] = ps[k] + scale * lambda * bv[k];
                reevaluate<FAST>(g);
                if (groupResidual<FAST>(g) < e) break;
                lambda *= 0.5;
            }
        }
        ++iter;
        ++iterCount;
        if (iter >= lim.iterCap) return e0;
    }
}

// Newton with a kept factorisation of the group's Newton matrix, made afresh when an
// iteration on it shrinks the residual by less than reuseRatio. The reference keeps an
// LU factorisation (Kept::LU); the fast path keeps its own form (Kept::FAST, see
// dk::FastSolve) for groups it takes, the LU factorisation for larger ones.
template <bool FAST>
double Runner::solveKept(int32_t g, double tol, Limits lim) noexcept {
    const std::vector<int32_t>& P = grpPorts[std::size_t(g)];
    const int32_t m = int32_t(P.size());
    const int32_t* Pp = P.data();
    const Kept form = FAST && FastSolve::keeps(m) ? Kept::FAST : Kept::LU;
    const int32_t first = FAST ? fastSolve.span[std::size_t(g)] : -1;
    double* pv = p.data();
    double* bv = b.data();
    double* rv = res.data();
    double* luG = lu[std::size_t(g)].data();
    int32_t* pivG = piv[std::size_t(g)].data();
    Kept& valid = kept[std::size_t(g)];
    bool fresh = false;
    double e0 = 0.0, ePrev = 0.0;
    for (int32_t iter = 0;;) {
        const double e = groupResidual<FAST>(g);
        if (iter == 0) {
            e0 = e;
            tol = visitTolerance<FAST>(g, e, tol);
        }
        if (!(e < DIVERGED)) {
            valid = Kept::NONE;
            return e;
        }
        if (e < tol) return e0;
        if (iter > 0 && !fresh && e > reuseRatio * ePrev) valid = Kept::NONE;
        if (valid == form) {
            fresh = false;
        } else {
            bool ok;
            if (form == Kept::LU) {
                buildA(g, luG);
                ok = luAny(m, luG, pivG);
            } else if (FastSolve::lowRankFor(m)) {
                ok = fastSolve.factorLowRank(g, blocks[std::size_t(g)], jrow.data());
            } else {
                buildA(g, A.data());
                ok = fastSolve.factor(g, m, A.data());
            }
            if (!ok) return e0;
            valid = form;
            fresh = true;
        }
        for (int32_t k = 0; k < m; ++k) bv[k] = -rv[k];
        if (form == Kept::LU)
            lusAny(m, luG, pivG, bv);
        else
            fastSolve.solve(g, m, bv);
        const double d = FAST ? FastSolve::maxAbs(bv, m) : maxAbs(bv, m);
        const double scale = d > lim.stepCap ? lim.stepCap / d : 1.0;
        if (first >= 0)
            stepAvx2(pv + first, scale, bv, m);
        else
            for (int32_t k = 0; k < m; ++k) pv[Pp[k]] += scale * bv[k];
        reevaluate<FAST>(g);
        ++iterCount;
        if constexpr (FAST) ++fastSolve.iters[std::size_t(g)];
        ++iter;
        ePrev = e;
        if (iter >= lim.iterCap) return e0;
    }
}

double Runner::solveGroup(int32_t g) noexcept {
    const Limits lim{maxIter, maxStep};
    return fast ? solveGroup<true>(g, lim) : solveGroup<false>(g, lim);
}

template <bool FAST>
double Runner::solveGroup(int32_t g, Limits lim) noexcept {
    if (lim.iterCap <= 0) return 0.0;
    const double tol = tolerance<FAST>(sweep > 0);
    const int32_t m = int32_t(grpPorts[std::size_t(g)].size());
    if (!damped && (reuseAll || (reuseBig && m >= reuseMin))) return solveKept<FAST>(g, tol, lim);
    return solveA<FAST>(g, tol, lim);
}

// The one place that decides between the reference arithmetic and the fast path.
void Runner::step(const double* in, double* out) noexcept {
    if (fast)
        stepAs<true>(in, out);
    else
        stepAs<false>(in, out);
}

template <bool FAST>
void Runner::stepAs(const double* in, double* out) noexcept {
    if (reuseBig) forgetFactorisations<FAST>();
    linearPart(in);
    if (FAST && fastSolve.tangent && atLastSolution()) {
        tangentStart();
    } else {
        predict();
        evalAll<FAST>();
    }
    iterCount = 0;
    if (!sweepGroups<FAST>()) fallBack<FAST>();
    outputs<FAST>(out);
    advanceHistory();
    if (FAST && fastSolve.tangent) std::copy_n(p.data(), sys.nP, pSolved.data());
}

// A sample that needed many Newton iterations says kept factorisations are stale. The
// reference refreshes every group's when the whole sample needed more iterations than
// there are groups; the fast path has its own rule (FastSolve::refresh).
template <bool FAST>
void Runner::forgetFactorisations() noexcept {
    if constexpr (FAST)
        fastSolve.refresh(kept);
    else if (iterCount > nonEmpty)
        std::fill(kept.begin(), kept.end(), Kept::NONE);
}

// z = [x ; u], then pLin = Ps x + Pu u.
void Runner::linearPart(const double* in) noexcept {
    double* zv = z.data();
    std::copy_n(x.data(), sys.nS, zv);
    std::copy_n(in, sys.nIn, zv + sys.nS);
    product(sys.csrP, zv, pLin.data());
}

// Predictor: linear extrapolation from the last two solutions; pPrev keeps the last.
void Runner::predict() noexcept {
    double* pv = p.data();
    double* pp = pPrev.data();
    for (int32_t k = 0; k < sys.nP; ++k) {
        const double t = pv[k];
        pv[k] = 2.0 * t - pp[k];
        pp[k] = t;
    }
}

// True when p is bit for bit the solution the last fast step with the tangent start on
// left, so that i and jrow still belong to it (set() and any write to p from outside end that).
bool Runner::atLastSolution() const noexcept { return std::equal(p.begin(), p.end(), pSolved.begin(), pSolved.end()); }

// The fast path's start: the last solution with its currents, no device evaluated. The
// first Newton step of each group then solves the last sample's linearisation with this
// sample's inputs (pLin) on the kept factorisation, as a tangent predictor would, and
// its device evaluation is the one the extrapolating start spends before any step.
void Runner::tangentStart() noexcept {
    std::copy_n(p.data(), sys.nP, pPrev.data());
    product(sys.csrK, i.data(), Ki.data());
    for (int32_t k = 0; k < sys.nP; ++k) pK[std::size_t(k)] = pLin[std::size_t(k)] + Ki[std::size_t(k)];
}

// Block Gauss-Seidel sweeps over the own groups: converged once every group is
// converged on entry to its visit.
template <bool FAST>
bool Runner::sweepGroups() noexcept {
    const int32_t L = ownGroups();
    for (int32_t s = 0; s < maxSweeps; ++s) {
        sweep = s;
        double e = 0.0;
        bool converged = true;  // the fast path: each group within its own tolerance
        for (int32_t g = 0; g < L; ++g) {
            const double r = solveGroup<FAST>(g, Limits{maxIter, maxStep});
            if (!(r <= e)) e = r;
            if constexpr (FAST) converged = converged && r < groupTolerance<FAST>(g, s > 0);
        }
        if (FAST ? converged : e < tolerance<FAST>(s > 0)) return true;
    }
    return false;
}

// The sweeps did not converge: Newton on the group of all devices, in phases. The
// reference has two: the first goes on from where the sweeps stopped, damped if
// dampFirst; the second restarts from the previous sample's solution, damped, with more
// iterations and shorter steps. The fast path goes on from where the sweeps stopped,
// damped, with no step cap but its line search's; then
// restarts from the network's point (see FastSolve::networkTries), goes on from where those
// stopped as the reference's first phase does, and only then restarts from the previous
// solution, damped and uncapped again. A phase ends at its first converged visit.
template <bool FAST>
void Runner::fallBack() noexcept {
    enum class From : uint8_t {
        HERE,      // where the last visit stopped
        NETWORK,   // part of the way to the network's port voltages, before every visit
        PREVIOUS,  // the previous sample's solution, before the first visit
    };
    struct Phase {
        From from;
        bool damped;    // line search on
        int32_t tries;  // visits of the all-devices group
        Limits lim;     // iterations per visit and largest step
    };
    const Limits sweepLim{maxIter, maxStep}, restartLim{RESTART_ITER_CAP, RESTART_STEP_CAP};
    const Limits fastOnLim{maxIter, FAST_DAMPED_STEP_CAP}, fastRestartLim{RESTART_ITER_CAP, FAST_DAMPED_STEP_CAP};
    const Phase reference[] = {
        {From::HERE, dampFirst, fallbackTries, sweepLim},
        {From::PREVIOUS, true, RESTART_TRIES, restartLim},
    };
    const Phase fastPhases[] = {
        {From::HERE, true, FAST_ON_TRIES, fastOnLim},
        {From::NETWORK, false, fastSolve.networkTries, sweepLim},
        {From::HERE, dampFirst, fallbackTries, sweepLim},
        {From::PREVIOUS, true, RESTART_TRIES, fastRestartLim},
    };
    const int32_t all = ownGroups();
    sweep = 0;
    auto run = [&](const Phase& ph) {
        if (ph.from == From::PREVIOUS) {
            std::copy_n(pPrev.data(), sys.nP, p.data());
            evalAll<FAST>();
        }
        damped = ph.damped;
        bool converged = false;
        for (int32_t t = 0; t < ph.tries && !converged; ++t) {
            if (ph.from == From::NETWORK) {
                for (int32_t k = 0; k < sys.nP; ++k)
                    p[std::size_t(k)] += NETWORK_SHARE * (pK[std::size_t(k)] - p[std::size_t(k)]);
                evalAll<FAST>();
            }
            converged = solveGroup<FAST>(all, ph.lim) < tolerance<FAST>(false);
        }
        damped = false;
        return converged;
    };
    if constexpr (FAST) {
        for (const Phase& ph : fastPhases)
            if (run(ph)) return;
    } else {
        for (const Phase& ph : reference)
            if (run(ph)) return;
    }
    ++unconverged;
}

// The currents join z; w and the outputs follow from [x ; u ; i].
template <bool FAST>
void Runner::outputs(double* out) noexcept {
    double* zv = z.data();
    std::copy_n(i.data(), sys.nP, zv + sys.nS + sys.nIn);
    productAs<FAST>(sys.csrX, zv, w.data());
    productAs<FAST>(sys.csrY, zv, out);
}

// Trapezoidal history currents for the next sample.
void Runner::advanceHistory() noexcept {
    const double* wv = w.data();
    double* xv = x.data();
    // Capacitor: current capG w + x this sample.
    const double* cg = sys.capG.data();
    for (int32_t k = 0; k < sys.nC; ++k) xv[k] = -(2.0 * cg[k] * wv[k] + xv[k]);
    // Coupled windings: current Gamma w + x this sample.
    const std::size_t nGrp = sys.indAt.size();
    for (std::size_t gi = 0; gi < nGrp; ++gi) {
        const int32_t s0 = sys.indAt[gi];
        const Mat& Gm = sys.indG[gi];
        const int32_t n = Gm.rows;
        double t[16];
        for (int32_t r = 0; r < n; ++r) {
            const double* gr = Gm.a.data() + std::size_t(r) * std::size_t(Gm.cols);
            double s = 0.0;
            for (int32_t c = 0; c < n; ++c) s += gr[c] * wv[s0 + c];
            t[r] = xv[s0 + r] + 2.0 * s;
        }
        for (int32_t r = 0; r < n; ++r) xv[s0 + r] = t[r];
    }
}

}  // namespace dk
