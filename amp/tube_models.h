// Device function of the amplifier's tubes: a 12AX7 triode section (kind 0, ports
// (grid, cathode) and (plate, cathode)) and a 6L6GC beam pentode (any other kind, ports
// (g1, 0), (g2, 0), (plate, 0)), with the Jacobian the Newton solver needs.
#pragma once

#include "circuit/net.h"

namespace zel {

// Device kinds understood by devFn.
inline constexpr int32_t KIND_TRIODE = 0;
inline constexpr int32_t KIND_PENTODE = 1;  // any kind other than KIND_TRIODE is a pentode

// Port currents i (2 or 3) and row-major Jacobian J (4 or 9 entries) at port voltages v.
// Writes every entry, keeps no state, safe from several threads at once. Pentode results
// are scaled by d.mult (tubes in parallel); triodes ignore it.
void devFn(const dk::Dev& d, const double* v, double* i, double* J);

// The same laws for the solver's fast path: the pentode reads its softplus from a
// sampled table and skips the low-plate-voltage term where it rounds away.
void devFnFast(const dk::Dev& d, const double* v, double* i, double* J);

// devFnFast on the devices list[0..n) of devs: currents into i at each device's ports,
// Jacobian rows into J, dk::JROW entries per port. With AVX2 the triodes are evaluated four at
// a time; every result is bit for bit devFnFast's.
void devBatchFast(const dk::Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J);

}  // namespace zel
