// Netlist: named nodes and the element lists a circuit builder fills in. Element
// order fixes the order of states, ports, inputs and outputs of the compiled system.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "circuit/mat.h"

namespace dk {

struct Net {
    // Two-terminal element between nodes a and b; v is ohms or farads.
    struct R2 {
        int32_t a = 0, b = 0;
        double v = 0.0;
        bool operator==(const R2&) const = default;
    };
    // Magnetically coupled windings; winding k carries a current from w[k].first
    // through the winding to w[k].second. L: self inductances on the diagonal,
    // mutual ones off it, in winding order (henries).
    struct Cpl {
        std::vector<std::pair<int32_t, int32_t>> w;
        Mat L;
        bool operator==(const Cpl&) const = default;
    };
    // Voltage source of value u[in] in series with r, from ground (-) to node n (+).
    struct Src {
        int32_t n = 0;
        double r = 0.0;
        int32_t in = 0;
        bool operator==(const Src&) const = default;
    };
    // Nonlinear port: voltage v(a) - v(b); its current leaves the circuit at a and returns at b.
    struct Port {
        int32_t a = 0, b = 0;
        bool operator==(const Port&) const = default;
    };
    // Output value v(a) - v(b).
    struct Out {
        int32_t a = 0, b = 0;
        bool operator==(const Out&) const = default;
    };
    // Current g * (v(c) - v(d)) flowing out of node a through the source into node b.
    struct VC {
        int32_t a = 0, b = 0, c = 0, d = 0;
        double g = 0.0;
        bool operator==(const VC&) const = default;
    };
    // Current g * u[in] flowing out of node a through the source into node b.
    struct IS {
        int32_t a = 0, b = 0, in = 0;
        double g = 0.0;
        bool operator==(const IS&) const = default;
    };

    std::map<std::string, int32_t, std::less<>> names;  // ground ("0") is never entered
    int32_t count = 0;                                  // highest node index given out
    std::vector<R2> rs;
    std::vector<R2> cs;
    std::vector<Cpl> cpls;
    std::vector<Src> srcs;
    std::vector<Port> ports;
    std::vector<Out> outs;
    std::vector<VC> vcs;
    std::vector<IS> isrcs;

    // Node index of a name; "0" is ground, a new name gets count + 1.
    int32_t n(std::string_view name);
    // Resistor; values below 0.001 ohm are stored as 0.001 ohm (NaN unchanged).
    void r(std::string_view a, std::string_view b, double ohms);
    // The value r() stores for a resistance in ohms; for writing a new value into rs.
    static double floorOhms(double ohms) noexcept;
    void c(std::string_view a, std::string_view b, double farads);
    void src(std::string_view node, double seriesOhms, int32_t input);
    void out(std::string_view a, std::string_view b);
    void coupled(const std::vector<std::pair<std::string, std::string>>& windings, const Mat& L);

    bool operator==(const Net&) const = default;
};

// Largest number of ports of one device.
inline constexpr int32_t DEV_MAX_PORTS = 4;
// Entries of one device's own Jacobian (DevFn): room for DEV_MAX_PORTS x DEV_MAX_PORTS.
inline constexpr int32_t DEV_JACOBIAN = DEV_MAX_PORTS * DEV_MAX_PORTS;
// Row stride of the Jacobian rows a runner keeps, one row per port (Runner::jrow,
// DevBatchFn): row r of a device at J + JROW (port0 + r), its entries c < nPorts.
inline constexpr int32_t JROW = 16;
static_assert(JROW >= DEV_MAX_PORTS);

// One nonlinear device: ports port0 ... port0 + nPorts - 1 of the netlist (nPorts <= DEV_MAX_PORTS).
struct Dev {
    int32_t kind = 0;  // device type, interpreted only by the device function
    int32_t port0 = 0;
    int32_t nPorts = 0;
    double mult = 1.0;  // scale factor handed through to the device function
};

// A device's ports inside a group: port0 ... port0 + n - 1.
struct PortRange {
    int32_t port0 = 0;
    int32_t n = 0;
};

// Device function: from the nPorts port voltages v, writes the nPorts port currents i
// and the row-major Jacobian J[r * nPorts + c] = di[r]/dv[c] (room for DEV_JACOBIAN entries).
// It must write every entry, keep no state and be safe to call from several threads.
using DevFn = void (*)(const Dev& d, const double* v, double* i, double* J);
// The device function over a list of devices at once: devs[list[k]] for k < n, port
// voltages read from v and currents written to i at each device's ports, and row r of
// each device's Jacobian written to J + JROW (port0 + r), where the runner keeps them.
using DevBatchFn = void (*)(const Dev* devs, const int32_t* list, int32_t n, const double* v, double* i, double* J);

// Files a device's row-major Jacobian Jd (n x n) the way DevBatchFn writes it: row r at
// J + JROW (port0 + r).
inline void fileJacobian(int32_t port0, int32_t n, const double* Jd, double* J) noexcept {
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) J[JROW * (port0 + r) + c] = Jd[r * n + c];
}

}  // namespace dk
