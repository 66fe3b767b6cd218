// Circuit compiler: nodal analysis with trapezoidal companion models turns a netlist
// and a sample rate into a compiled system. The inverse nodal matrix of the last
// compilation is cached so that a change of a few resistor values is folded in by
// rank-one updates instead of a new inversion.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "circuit/mat.h"
#include "circuit/net.h"
#include "circuit/sys.h"

namespace dk {

// One (a, b) node pair per state: the capacitors, then the windings of each coupled group.
using Branches = std::vector<std::pair<int32_t, int32_t>>;

// First half of a compilation: sizes, T, capG, indG and indAt of the fresh system sys,
// the branch list and the nodal matrix G (nN x nN). False when a coupled group's
// inductance matrix is singular; G is then all zeros, so that its inversion fails
// just as for a singular nodal matrix, and that group's indG entry is empty.
bool compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& G);
// The same with the inductance matrices inverted in work (see invert), and sys.indG
// resized rather than rebuilt, so that a system of the same shape takes the values
// into its own storage.
bool compileHead(const Net& net, double fs, Sys& sys, Branches& branches, Mat& G, std::vector<double>& work);

// Second half: the nine transfer matrices from R = G^-1, then finish, then ready.
void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& R);
// The same with the padded copy of R kept in Rp (its storage is reused).
void compileTail(const Net& net, Sys& sys, const Branches& branches, const Mat& R, std::vector<double>& Rp);

struct Compiler {
    Net net;                  // netlist of the last full compilation, resistor values kept current
    Mat R;                    // inverse nodal matrix belonging to net
    double fs = 0.0;          // sample rate of the cached data
    bool valid = false;       // the cache may be used
    int32_t updates = 0;      // incremental compilations since the last full one
    int32_t maxUpdates = 16;  // incremental compilations allowed in a row
    int32_t maxChanged = 12;  // most changed resistors an incremental compilation takes

    // Working storage of compile(). Copied with the compiler, sizes and all: once a
    // compilation of a netlist has run, compiling the same shape again (in this
    // compiler or a copy) allocates nothing here.
    struct Work {
        Branches branches;
        Mat G;
        std::vector<std::size_t> changed;  // one entry per resistor; the first few are used
        std::vector<double> u, q, Rp;
        std::vector<double> inv;  // identity beside a matrix being inverted
        // carry(): per changed resistor, its update's factors over the system's rows
        // [states ; ports ; outputs] and columns [states ; inputs ; ports].
        std::vector<double> rowF, colF;
    };
    Work work;

    // Compiles net for sample rate fs. The result is unfinished (ready clear, no
    // transfer matrices) when the nodal or an inductance matrix is singular.
    Sys compile(const Net& n, double rate);
    // The same into sys, which is reset first; its storage is reused. Into a system
    // of the same shape as the result (the previous compilation of a netlist that
    // differs at most in element values) this allocates nothing.
    void compile(const Net& n, double rate, Sys& sys);
    // Takes the changed resistor values of n into sys, the system this compiler's last
    // compilation produced, without compiling afresh: each rank-one update of R changes
    // every transfer matrix by an outer product, which is added to them in place (see
    // Sys::addOuter). The result equals compile()'s to rounding. Counts as an incremental
    // compilation and allocates nothing. False, with sys unchanged, where compile() must
    // run instead: when it would invert afresh, or a matrix of sys is not dense. R and net
    // may then hold some of the changes, as after a failed incremental compilation.
    bool carry(const Net& n, double rate, Sys& sys);

    // True when b differs from a at most in resistor values.
    static bool sameTopo(const Net& a, const Net& b);

private:
    bool foldChanges(const Net& n);
    std::size_t listChanges(const Net& n);
    bool foldOne(std::size_t k, double rNew, double& sigma);
};

}  // namespace dk
