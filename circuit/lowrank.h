// Low-rank form of a device group's Newton matrix, for the runner's fast path on
// processors with AVX2 and FMA (dk::hasAvx2Fma).
//
// A group of m ports has the Newton matrix A = I - K J: K is the group's block of the
// port matrix, J its devices' Jacobians (block diagonal). A row of J that is zero adds
// nothing to A, and one too small to matter is left out. With V the r rows kept and U
// the matching columns of K, A = I - U V, and
//     A^-1 = I + U S^-1 V,   S = I - V U   (r x r).
// A grid that draws no current has such a row, so r is often well below m, and
// inverting S costs a fraction of inverting A.
#pragma once

#include <cstdint>
#include <vector>

#include "circuit/net.h"

namespace dk {

struct LowRank {
    static constexpr int32_t MAX_PORTS = 16;  // largest group
    static constexpr int32_t V_ROW = 4;       // entries of v per kept row: one per port of its device

    int32_t m = 0;                // group ports (at most MAX_PORTS)
    int32_t r = 0;                // Jacobian rows kept by the last factorisation
    std::vector<double> kCols;    // padded(m) per group port: its column of K (rows padded with zeros)
    std::vector<double> kColMax;  // per group port: largest magnitude in its column of K
    std::vector<int32_t> rows;    // 2 per kept row: its device's first group port, its device's ports
    std::vector<double> v;        // V_ROW per kept row: its Jacobian entries at the factorisation
    std::vector<double> u;        // padded(m) per kept row: its column of K
    // S transposed, in rows of padded(r) entries, then (P S^T)^-1 by rows from
    // dk::invRowsFast (P the row interchanges in piv): its rows are the columns of
    // S^-1 with their entries interchanged, so a solve needs no transposition.
    alignas(32) double w[MAX_PORTS * MAX_PORTS] = {};
    int32_t piv[MAX_PORTS] = {};

    // Sizes the storage for a group of 1 <= ports <= MAX_PORTS ports P whose columns of K are
    // cols[j ports + r] = K(P[r], P[j]).
    void set(int32_t ports, const double* cols);
    // New values of the same columns (set() done for this size): the next factor() uses them.
    void setColumns(const double* cols) noexcept;

    // Factorises A for devices with the given port ranges (group ports in order) and
    // Jacobian rows in J (row a of a device at J + JROW (port0 + a)). A row is left out
    // when each of its terms |J(a, c)| max|K(., a)| is at most drop (a NaN stays in).
    // Every device has at most V_ROW ports. False when S is singular.
    bool factor(const PortRange* devices, int32_t nDevices, const double* J, double drop) noexcept;

    // b := A^-1 b, for the A of the last factorisation; b has padded(m) entries.
    void solve(double* b) const noexcept;
};

}  // namespace dk
