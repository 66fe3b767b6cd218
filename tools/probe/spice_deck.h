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
};

// The deck for the core's netlist with its source inputs held at u (one per input; u[0]
// is the signal, written as DC 0 with AC 1). Ends with ".op" and ".end". Throws Error
// when two node names differ only in case (ngspice reads them in lower case) or a node
// name is one the deck uses for its own source nodes.
std::string spiceDeck(const zel::Core& c, const std::vector<double>& u, const DeckInfo& info);

}  // namespace probe
