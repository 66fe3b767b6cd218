// ngspice as a child process: found on PATH, run in batch mode on a deck inside a folder
// (a fixed argument vector, no shell), and its raw file read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace probe {

// The ngspice program on PATH (its full path); throws Error saying how to install it when
// there is none.
std::string findNgspice();

// Runs `ngspice -b -r BASE.raw -o BASE.log BASE.cir` in the folder dir, ngspice's own
// terminal output going to BASE.out there. Throws Error quoting the log's complaint when
// ngspice fails.
void runNgspice(const std::string& program, const std::string& dir, const std::string& base);

// One plot of a raw file: its name ("Operating Point", "AC Analysis", "Transient Analysis"),
// the variables as ngspice names them ("time", "frequency", "v(s8)", ...) and each
// variable's points (im stays empty in a real plot).
struct RawPlot {
    std::string name;
    std::vector<std::string> vars;
    std::vector<std::vector<double>> re, im;
    // The real parts of the variable called name; throws Error when there is none.
    const std::vector<double>& real(std::string_view var) const;
    // Its imaginary parts, or the real ones in a real plot.
    const std::vector<double>& imag(std::string_view var) const;
};

// Every plot of an ngspice raw file, binary or ASCII; a plot cut short keeps its whole
// points. Throws Error when the file cannot be read or holds no plot.
std::vector<RawPlot> readRaw(const std::string& path);

}  // namespace probe
