// An amp core's netlist as an ngspice deck: the elements of Core::net and the tubes of
// Core::runner.devs, as the engine compiles and solves them, with the tubes as behavioural
// sources evaluating the closed forms of amp/tube_models.cpp.
#pragma once

#include <string>
#include <vector>

#include "amp/core.h"

namespace probe {

// What the deck's header states about where the circuit comes from.
struct DeckInfo {
    std::string setting;  // the knobs and switches, as --set would give them
    std::string circuit;  // "whole amplifier", "preamplifier (tap at ga)", ...
    std::string output;   // the node the engine reads its output from
    // The signal source's waveform after its DC value, and what follows the elements up to
    // ".end": other analyses (and any elements they need) replace the operating point.
    std::string signal = "AC 1";
    std::string analysis = "\n* ---- Analysis: the operating point; replace for others.\n.op\n";
};

// A number as decks write it: every digit of the double.
std::string deckNumber(double v);

// A node name as ngspice prints it: in lower case.
std::string spiceName(std::string name);

// The deck for the core's netlist with its source inputs held at u (one per input; u[0]
// is the signal, written as DC 0 followed by info.signal). Ends with info.analysis and
// ".end". Throws Error
// when two node names differ only in case (ngspice reads them in lower case) or a node
// name is one the deck uses for its own source nodes.
std::string spiceDeck(const zel::Core& c, const std::vector<double>& u, const DeckInfo& info);

}  // namespace probe
