#include "circuit/sys.h"

#include <algorithm>
#include <cstddef>

#include <emmintrin.h>

namespace dk {

Sys::Csr::Csr(const Csr& o) : ncols(o.ncols), dense(o.dense) {
    // Reserved before the assignments, because assigning into a list with enough capacity keeps
    // that capacity, while copy-constructing it promises room only for its elements.
    reserveCells(o.rows(), o.ncols);
    row = o.row;
    col = o.col;
    val = o.val;
    full = o.full;
    pan = o.pan;
}

Sys::Csr& Sys::Csr::operator=(const Csr& o) {
    if (this == &o) return *this;
    reserveCells(o.rows(), o.ncols);
    row = o.row;
    col = o.col;
    val = o.val;
    ncols = o.ncols;
    dense = o.dense;
    full = o.full;
    pan = o.pan;
    return *this;
}

void Sys::Csr::reserveCells(int32_t nRows, int32_t nCols) {
    const std::size_t r = std::size_t(std::max(nRows, 0)), c = std::size_t(std::max(nCols, 0));
    col.reserve(r * c);
    val.reserve(r * c);
    full.reserve(r * c);
    // Rounded up to whole panels: 10 rows of 3 columns take (10 + 7) / 8 = 2 panels, so 2 * 8 * 3
    // = 48 entries.
    pan.reserve((r + 7) / 8 * 8 * c);
}

void Sys::Csr::fin(int32_t nc, bool allowDense) {
    ncols = nc;
    const int32_t nr = rows();
    const uint64_t nnz = val.size();
    const uint64_t cells = uint64_t(uint32_t(nr)) * uint64_t(uint32_t(nc < 0 ? 0 : nc));
    // The share is tested in integers: 10 rows of 8 columns make 80 cells, so 48 stored entries
    // pass (480 >= 480) and 47 do not.
    if (allowDense && nc > 7 && nr > 0 && 10 * nnz >= 6 * cells) {
        dense = true;
        full.assign(cells, 0.0);
        for (int32_t r = 0; r < nr; ++r)
            for (int32_t e = row[r]; e < row[r + 1]; ++e) full[std::size_t(r) * nc + col[e]] = val[e];
        const std::size_t panels = (std::size_t(nr) + 7) / 8;
        pan.assign(panels * 8 * std::size_t(nc), 0.0);
        // With nc = 10, entry (9, 2) goes to (1 * 10 + 2) * 8 + 1 = 97.
        for (int32_t r = 0; r < nr; ++r)
            for (int32_t j = 0; j < nc; ++j)
                pan[(std::size_t(r / 8) * std::size_t(nc) + std::size_t(j)) * 8 + std::size_t(r % 8)] =
                    full[std::size_t(r) * nc + j];
    } else {
        dense = false;
        full.clear();
        pan.clear();
    }
}

void Sys::Csr::clear() noexcept {
    row.clear();
    col.clear();
    val.clear();
    ncols = 0;
    dense = false;
    full.clear();
    pan.clear();
}

void Sys::reset() noexcept {
    nN = nS = nP = nIn = nOut = nC = 0;
    T = 0.0;
    for (Mat* m : {&Xs, &Xu, &Xi, &Ps, &Pu, &K, &Ys, &Yu, &Yi, &Kt}) {
        m->rows = m->cols = 0;
        m->a.clear();
    }
    capG.clear();
    indG.clear();
    indAt.clear();
    for (Csr* c : {&csrP, &csrK, &csrX, &csrY}) c->clear();
    ready = false;
}

namespace {

// t = m^T, t already m.cols x m.rows.
void transpose(const Mat& m, Mat& t) noexcept {
    for (int32_t r = 0; r < m.rows; ++r)
        for (int32_t c = 0; c < m.cols; ++c) t(c, r) = m(r, c);
}

// One block of a CSR row: a dense matrix placed at a column offset.
struct Part {
    const Mat* m;
    int32_t off;
};

// Rebuilds out from rows 0 .. nRows-1 of the blocks laid side by side. An entry is
// stored unless it is exactly 0.0 (a NaN is stored); columns increase within a row.
// The lists keep room for every cell, so that rebuilding the matrix for other values of
// the same circuit allocates nothing; the stored entries are counted first.
template <std::size_t NP>
void build(Sys::Csr& out, int32_t nRows, int32_t nCols, const Part (&parts)[NP]) {
    out.clear();
    out.reserveCells(nRows, nCols);
    std::size_t nnz = 0;
    for (const Part& pt : parts) {
        const int32_t n = std::min(nRows, pt.m->rows);
        const double* p = pt.m->a.data();
        const std::size_t cells = std::size_t(n) * std::size_t(pt.m->cols);
        // Must agree with the zero test of the fill loop, which writes through raw pointers into
        // lists sized by this count. -0.0 equals 0.0 and is dropped by both.
        for (std::size_t k = 0; k < cells; ++k) nnz += p[k] != 0.0;
    }
    out.row.resize(std::size_t(nRows) + 1);
    out.col.resize(nnz);
    out.val.resize(nnz);
    int32_t* col = out.col.data();
    double* val = out.val.data();
    int32_t e = 0;
    out.row[0] = 0;
    for (int32_t r = 0; r < nRows; ++r) {
        for (const Part& pt : parts) {
            if (r >= pt.m->rows) continue;
            const double* p = pt.m->row(r);
            for (int32_t j = 0; j < pt.m->cols; ++j) {
                if (p[j] == 0.0) continue;
                col[e] = pt.off + j;
                val[e] = p[j];
                ++e;
            }
        }
        out.row[r + 1] = e;
    }
}

}  // namespace

void Sys::finish() {
    Kt.zeros(K.cols, K.rows);
    transpose(K, Kt);

    build(csrP, nP, nS + nIn, {{&Ps, 0}, {&Pu, nS}});
    build(csrK, nP, nP, {{&K, 0}});
    build(csrX, nS, nS + nIn + nP, {{&Xs, 0}, {&Xu, nS}, {&Xi, nS + nIn}});
    build(csrY, nOut, nS + nIn + nP, {{&Ys, 0}, {&Yu, nS}, {&Yi, nS + nIn}});
    csrP.fin(nS + nIn, false);
    csrK.fin(nP, false);
    csrX.fin(nS + nIn + nP, false);
    csrY.fin(nS + nIn + nP, false);
}

namespace {

// m += the outer products over its block at (r0, c0) of the rows [states ; ports ; outputs]
// and the columns [states ; inputs ; ports]; exact zeros stay (a mask keeps them).
void addBlock(Mat& m, int32_t r0, int32_t c0, int32_t n, const double* rowF, std::size_t nRows, const double* colF,
              std::size_t nCols) noexcept {
    for (int32_t r = 0; r < m.rows; ++r) {
        double* __restrict v = m.row(r);
        for (int32_t k = 0; k < n; ++k) {
            const double a = rowF[std::size_t(k) * nRows + std::size_t(r0 + r)];
            if (a == 0.0) continue;
            const double* __restrict b = colF + std::size_t(k) * nCols + std::size_t(c0);
            const __m128d a2 = _mm_set1_pd(a), zero = _mm_setzero_pd();
            int32_t c = 0;
            for (; c + 2 <= m.cols; c += 2) {
                const __m128d x = _mm_loadu_pd(v + c);
                const __m128d y = _mm_add_pd(x, _mm_mul_pd(a2, _mm_loadu_pd(b + c)));
                _mm_storeu_pd(v + c, _mm_and_pd(_mm_cmpneq_pd(x, zero), y));
            }
            for (; c < m.cols; ++c)
                if (v[c] != 0.0) v[c] += a * b[c];
        }
    }
}

// The values of a dense CSR matrix from the blocks it was built from (see build): its
// full rows copied from the blocks' rows, its stored entries gathered from them, its panels
// transposed from them eight rows at a time. Entries the lists leave out are zero in the
// blocks and stay so (addBlock), so the full rows hold the blocks exactly. False when a
// stored entry became zero, so that the lists no longer match.
template <std::size_t NP>
bool refill(Sys::Csr& out, const Part (&parts)[NP]) noexcept {
    const int32_t nr = out.rows(), nc = out.ncols;
    const std::size_t snc = std::size_t(nc);
    const int32_t* rp = out.row.data();
    const int32_t* col = out.col.data();
    double* val = out.val.data();
    double* full = out.full.data();
    double* pan = out.pan.data();
    bool nonZero = true;
    for (int32_t r = 0; r < nr; ++r) {
        double* fr = full + std::size_t(r) * snc;
        for (std::size_t q = 0; q < NP; ++q) {
            const Part& pt = parts[q];
            const int32_t end = q + 1 < NP ? parts[q + 1].off : nc;
            if (r < pt.m->rows) std::copy_n(pt.m->row(r), end - pt.off, fr + pt.off);
        }
        for (int32_t e = rp[r]; e < rp[r + 1]; ++e) {
            const double v = fr[col[e]];
            nonZero &= v != 0.0;
            val[e] = v;
        }
    }
    for (int32_t r0 = 0; r0 < nr; r0 += 8) {
        const int32_t h = std::min(8, nr - r0);
        double* pp = pan + std::size_t(r0) * snc;  // panel r0 / 8 starts at (r0 / 8) nc 8
        const double* f0 = full + std::size_t(r0) * snc;
        for (std::size_t j = 0; j < snc; ++j)
            for (int32_t q = 0; q < h; ++q) pp[j * 8 + std::size_t(q)] = f0[std::size_t(q) * snc + j];
    }
    return nonZero;
}

}  // namespace

void Sys::addOuter(int32_t n, const double* rowF, const double* colF) {
    const std::size_t nRows = std::size_t(nS + nP + nOut), nCols = std::size_t(nS + nIn + nP);
    const int32_t rP = nS, rY = nS + nP, cU = nS, cI = nS + nIn;
    addBlock(Xs, 0, 0, n, rowF, nRows, colF, nCols);
    addBlock(Xu, 0, cU, n, rowF, nRows, colF, nCols);
    addBlock(Xi, 0, cI, n, rowF, nRows, colF, nCols);
    addBlock(Ps, rP, 0, n, rowF, nRows, colF, nCols);
    addBlock(Pu, rP, cU, n, rowF, nRows, colF, nCols);
    addBlock(K, rP, cI, n, rowF, nRows, colF, nCols);
    addBlock(Ys, rY, 0, n, rowF, nRows, colF, nCols);
    addBlock(Yu, rY, cU, n, rowF, nRows, colF, nCols);
    addBlock(Yi, rY, cI, n, rowF, nRows, colF, nCols);
    const bool same = refill(csrP, {{&Ps, 0}, {&Pu, nS}}) && refill(csrK, {{&K, 0}}) &&
                      refill(csrX, {{&Xs, 0}, {&Xu, nS}, {&Xi, nS + nIn}}) &&
                      refill(csrY, {{&Ys, 0}, {&Yu, nS}, {&Yi, nS + nIn}});
    if (same) {
        transpose(K, Kt);
        return;
    }
    // An entry cancelled to zero: the lists are built again, within their reserved room.
    const int32_t cols[4] = {csrP.ncols, csrK.ncols, csrX.ncols, csrY.ncols};
    finish();
    csrP.fin(cols[0], true);
    csrK.fin(cols[1], true);
    csrX.fin(cols[2], true);
    csrY.fin(cols[3], true);
}

}  // namespace dk
