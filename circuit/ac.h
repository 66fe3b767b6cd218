// Small-signal AC response: a complex nodal analysis built straight from a netlist,
// with every nonlinear port replaced by its device Jacobian at an operating point.
#pragma once

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "circuit/net.h"

namespace dk {

// Phasor V(P) - V(N) at frequency f (hertz) when source input `input` is a 1 V sine
// and every other source is its series resistance to ground. groups lists (first
// port, port count S) ranges of net's ports; jac holds, per group in the same order,
// the S x S row-major Jacobian d i[first + k] / d v[first + l] in siemens.
// Stateless; a singular system gives non-finite values. An empty netlist gives 0.
std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& jac,
                                const std::vector<std::pair<int32_t, int32_t>>& groups, double f, int32_t input,
                                int32_t P, int32_t N);

}  // namespace dk
