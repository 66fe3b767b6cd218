// zel-probe verify: the engine's exact path against ngspice on the same circuit at one
// setting. verify.cpp runs both; verify_report.cpp writes what they found into the output
// folder as report.md with its plots.
#pragma once

#include <string>
#include <vector>

namespace probe {

inline constexpr int N_HARMONICS = 9;

// Seconds at rest of the engine's two operating points: after the plug-in's warm-up, and
// longer, where the slowest time constants of the supply have settled too (the response
// and the transients start from there).
inline constexpr double WARM_S = 1, LONG_WARM_S = 4;

// One node of the idle operating point, in volts: the engine after WARM_S and LONG_WARM_S at rest.
struct NodeRow {
    std::string name;
    double engine = 0, engineLong = 0, spice = 0;
};

// The small-signal gain from the signal source to the speaker terminals at one frequency, in dB.
struct FreqRow {
    double hz = 0, engine = 0, spice = 0;
};

// The 440 Hz sine at one input level, from rest.
struct LevelRun {
    double mv = 0;                        // peak input, millivolts
    std::vector<double> engine, spice;    // speaker volts at every time step from t = 0
    std::vector<double> hEngine, hSpice;  // peak volts of H1 to H9 over the analysed window
    double lowEngine = 0, lowSpice = 0;   // lowest output plate voltage over the run
};

struct Verification {
    std::string setting;  // as --set takes it
    int os = 0;           // the circuit runs at 48 kHz times os
    double rate = 0;      // that rate, hertz
    double signalHz = 0;
    double runS = 0;     // length of each transient, seconds
    double windowS = 0;  // the last windowS of it is analysed
    double plateC = 0;   // farads added from each output plate to ground in ngspice's transients
    std::vector<NodeRow> nodes;
    std::vector<FreqRow> response;
    std::vector<LevelRun> levels;
};

// Writes dir/report.md, dir/response.png, dir/waveforms.png and dir/harmonics.png.
// Throws Error when a file cannot be written.
void writeReport(const std::string& dir, const Verification& v);

}  // namespace probe
