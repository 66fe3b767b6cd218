// Compiled system: a circuit in discrete-time state-space form for one sample rate.
//   port voltages       p = Ps x + Pu u + K i
//   reactive branches   w = Xs x + Xu u + Xi i
//   outputs             y = Ys x + Yu u + Yi i
// x: history currents of the reactive branches, u: inputs, i: port currents.
#pragma once

#include <cstdint>
#include <vector>

#include "circuit/mat.h"

namespace dk {

struct Sys {
    // Compressed sparse rows, optionally mirrored as a dense row-major block.
    struct Csr {
        std::vector<int32_t> row;  // rows + 1 entries (empty: no rows)
        std::vector<int32_t> col;
        std::vector<double> val;
        int32_t ncols = 0;
        bool dense = false;        // apply() reads full instead of the sparse lists
        std::vector<double> full;  // rows * ncols entries, only while dense
        // The dense block again in panels of 8 rows (the last one padded with zeros),
        // column-major inside a panel: entry (8 P + q, j) at (P ncols + j) 8 + q.
        // Lets a product run 8 row sums side by side on contiguous loads.
        std::vector<double> pan;

        int32_t rows() const noexcept { return row.empty() ? 0 : int32_t(row.size()) - 1; }

        // A copy keeps room in its lists for every cell of the matrix, stored or not, so
        // that rebuilding it for other values of the same circuit (which may store a few
        // more entries) allocates nothing, in the copy as in the original.
        Csr() = default;
        Csr(const Csr& o);
        Csr(Csr&&) noexcept = default;
        Csr& operator=(const Csr& o);
        Csr& operator=(Csr&&) noexcept = default;
        ~Csr() = default;
        // Room for every cell of a rows x ncols matrix in col, val, full and pan.
        void reserveCells(int32_t nRows, int32_t nCols);

        // y[r] = sum over row r of val * x[col] (or of the dense row); writes every row of y.
        void apply(const double* x, double* y) const noexcept {
            const int32_t nr = rows();
            if (dense) {
                const double* f = full.data();
                for (int32_t r = 0; r < nr; ++r, f += ncols) {
                    double s = 0.0;
                    for (int32_t j = 0; j < ncols; ++j) s += f[j] * x[j];
                    y[r] = s;
                }
                return;
            }
            const int32_t* rp = row.data();
            const int32_t* cp = col.data();
            const double* vp = val.data();
            for (int32_t r = 0; r < nr; ++r) {
                double s = 0.0;
                for (int32_t e = rp[r]; e < rp[r + 1]; ++e) s += vp[e] * x[cp[e]];
                y[r] = s;
            }
        }

        // Records ncols and chooses the form: dense when allowed, wider than 7 columns,
        // non-empty and at least 60 % of the entries stored. The sparse lists stay.
        void fin(int32_t ncols, bool allowDense);
        // Back to no rows, sparse, keeping the storage of the lists.
        void clear() noexcept;
    };

    int32_t nN = 0;              // non-ground nodes
    int32_t nS = 0;              // states: capacitors first, then the windings of the coupled groups
    int32_t nP = 0;              // ports
    int32_t nIn = 0;             // inputs
    int32_t nOut = 0;            // outputs
    int32_t nC = 0;              // capacitors
    double T = 0.0;              // sample period, seconds
    Mat Xs, Xu, Xi;              // nS x nS, nS x nIn, nS x nP
    Mat Ps, Pu, K;               // nP x nS, nP x nIn, nP x nP
    Mat Ys, Yu, Yi;              // nOut x nS, nOut x nIn, nOut x nP
    std::vector<double> capG;    // companion conductance 2 C / T per capacitor
    std::vector<Mat> indG;       // companion conductance (T/2) L^-1 per coupled group
    std::vector<int32_t> indAt;  // first state of each coupled group
    Mat Kt;                      // transpose of K, columns of K read contiguously
    Csr csrP;                    // [Ps | Pu]
    Csr csrK;                    // K
    Csr csrX;                    // [Xs | Xu | Xi]
    Csr csrY;                    // [Ys | Yu | Yi]
    bool ready = false;          // complete and safe to run

    // Builds Kt and the four sparse forms from the dense matrices (all sparse).
    void finish();
    // Adds the sum over k < n of the outer products rowF[k] colF[k]^T to the transfer
    // matrices, rowF[k] running over [states ; ports ; outputs] (nS + nP + nOut entries)
    // and colF[k] over [states ; inputs ; ports] (nS + nIn + nP), each after the previous
    // one. An entry that is exactly zero stays zero, so that the sparse forms keep their
    // lists; Kt and the dense forms follow in place. For a ready system whose four sparse
    // forms are dense; allocates nothing.
    void addOuter(int32_t n, const double* rowF, const double* colF);
    // Back to a fresh, empty system (sizes 0, no matrices, not ready), keeping the
    // storage of its lists and matrices for the next compilation.
    void reset() noexcept;
};

}  // namespace dk
