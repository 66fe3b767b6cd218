#include "circuit/sys.h"

namespace dk {

void Sys::Csr::fin(int32_t nc, bool allowDense) {
    ncols = nc;
    const int32_t nr = rows();
    const uint64_t nnz = val.size();
    const uint64_t cells = uint64_t(uint32_t(nr)) * uint64_t(uint32_t(nc < 0 ? 0 : nc));
    if (allowDense && nc > 7 && nr > 0 && 10 * nnz >= 6 * cells) {
        dense = true;
        full.assign(cells, 0.0);
        for (int32_t r = 0; r < nr; ++r)
            for (int32_t e = row[r]; e < row[r + 1]; ++e) full[std::size_t(r) * nc + col[e]] = val[e];
    } else {
        dense = false;
        full.clear();
    }
}

namespace {

// Appends the non-zero entries of row r of m (a NaN counts as non-zero) at column offset off.
void appendRow(Sys::Csr& out, const Mat& m, int32_t r, int32_t off) {
    if (r >= m.rows) return;
    const double* p = m.row(r);
    for (int32_t j = 0; j < m.cols; ++j) {
        if (p[j] != 0.0) {
            out.col.push_back(off + j);
            out.val.push_back(p[j]);
        }
    }
}

void endRow(Sys::Csr& out) { out.row.push_back(int32_t(out.val.size())); }

}  // namespace

void Sys::finish() {
    Kt = Mat(K.cols, K.rows);
    for (int32_t r = 0; r < K.rows; ++r)
        for (int32_t c = 0; c < K.cols; ++c) Kt(c, r) = K(r, c);

    csrP = Csr{};
    csrK = Csr{};
    csrX = Csr{};
    csrY = Csr{};

    csrP.row.push_back(0);
    for (int32_t r = 0; r < nP; ++r) {
        appendRow(csrP, Ps, r, 0);
        appendRow(csrP, Pu, r, nS);
        endRow(csrP);
    }
    csrK.row.push_back(0);
    for (int32_t r = 0; r < nP; ++r) {
        appendRow(csrK, K, r, 0);
        endRow(csrK);
    }
    csrX.row.push_back(0);
    for (int32_t r = 0; r < nS; ++r) {
        appendRow(csrX, Xs, r, 0);
        appendRow(csrX, Xu, r, nS);
        appendRow(csrX, Xi, r, nS + nIn);
        endRow(csrX);
    }
    csrY.row.push_back(0);
    for (int32_t r = 0; r < nOut; ++r) {
        appendRow(csrY, Ys, r, 0);
        appendRow(csrY, Yu, r, nS);
        appendRow(csrY, Yi, r, nS + nIn);
        endRow(csrY);
    }
    csrP.fin(nS + nIn, false);
    csrK.fin(nP, false);
    csrX.fin(nS + nIn + nP, false);
    csrY.fin(nS + nIn + nP, false);
}

}  // namespace dk
