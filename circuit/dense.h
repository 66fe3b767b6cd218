// Dense linear algebra kernels: Gauss-Jordan inversion, LU factorisation with its
// solve, and one-shot Gaussian elimination. All share one pivoting rule (largest
// magnitude in the column, the uppermost row on ties) and one singularity test
// (a winning pivot magnitude below 1e-300 fails, checked in every column): circuit/pivot.h,
// which the fast path's kernels below share.
// A NaN never wins a pivot comparison and never fails the test, so it propagates.
#pragma once

#include <cstdint>
#include <vector>

#include "circuit/mat.h"

namespace dk {

// Replaces the square matrix m (n = rows, row stride cols) by its inverse.
// False on a singular pivot; m is then partly reduced and must not be used.
// Allocates the identity it builds beside m.
bool invert(Mat& m);
// The same with the identity built in the first n * n entries of work, which grows
// only when it is smaller; the inverse is copied back into m's own storage (n x n).
// Allocates nothing once work and m are large enough.
bool invert(Mat& m, std::vector<double>& work);

// In-place LU factorisation (P A = L U, unit lower L) of the n x n row-major a;
// piv[k] receives the row swapped into place k. False on a singular pivot.
// Sizes 1 to 32 run size-specialised code with the arithmetic of the generic loop.
bool luAny(int32_t n, double* a, int32_t* piv) noexcept;

// Solves with a factorisation from luAny: b holds the right-hand side on entry and
// the solution on return.
void lusAny(int32_t n, const double* lu, const int32_t* piv, double* b) noexcept;

// Solves the m x m row-major system A x = b in place (A is destroyed, b receives x).
// False on a singular pivot. Sizes 1 to 32 run size-specialised code (the damped
// Newton steps of the amp's all-devices group have 26 ports).
bool solveDense(int32_t m, double* A, double* b) noexcept;

// The generic loops behind the three routines above, for any size.
bool luLoop(int32_t n, double* a, int32_t* piv) noexcept;
void lusLoop(int32_t n, const double* lu, const int32_t* piv, double* b) noexcept;
bool solveLoop(int32_t m, double* A, double* b) noexcept;

// Kernels of the runner's fast path. They order the solve's sums differently and
// multiply by reciprocal pivots, so results differ from the routines above in the last
// bits; the exact path never calls them.
//
// Row stride of the solve form: n rounded up to a multiple of 4.
inline int32_t padded(int32_t n) noexcept { return (n + 3) & ~3; }

// Solve form of a factorisation: the columns of L and of U as contiguous rows with
// zeros elsewhere, and the reciprocal pivots, so that a solve runs down whole vectors
// with one multiply per pivot instead of a division. Storage for an n x n matrix:
// 2 n padded(n) + padded(n) doubles.
inline int32_t solveFormSize(int32_t n) noexcept { return 2 * n * padded(n) + padded(n); }

// Factorises the n x n row-major a (1 <= n <= 32; a is left as it is) with the pivoting
// rule of luAny, straight into solve form in sf with its pivot rows in piv. False on a
// singular pivot.
bool luFast(int32_t n, const double* a, int32_t* piv, double* sf) noexcept;

// Solves with a factorisation and its pivot rows from luFast: b holds the right-hand
// side on entry and the solution on return, in padded(n) entries (the padding is used
// as scratch).
void lusFast(int32_t n, const double* sf, const int32_t* piv, double* b) noexcept;

// Inverse form, for processors with AVX2 and FMA (dk::hasAvx2Fma) and 1 <= n <= 16:
// Gauss-Jordan elimination in place on a matrix kept in rows of padded(n) entries: w
// (32-byte aligned, padding zero) holds the n x n matrix A and receives (P A)^-1 by
// rows, piv the rows interchanged as luAny interchanges them. False on a singular pivot
// or n > 16.
bool invRowsFast(int32_t n, double* w, int32_t* piv) noexcept;

// Solves A x = t with W and piv from invRowsFast run on A^T: as (P A^T)^-1 = A^-T P^T,
// x = P^T (W^T t), the rows of W weighted by t and then the interchanges undone. x
// receives padded(n) entries.
void invRowsSolveFast(int32_t n, const double* w, const int32_t* piv, const double* t, double* x) noexcept;

}  // namespace dk
