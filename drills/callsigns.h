// SPDX-License-Identifier: MIT
// Random callsigns as they are heard on the air, and the names and places
// of the stations behind them, for callsign and QSO drills.
#pragma once

#include <string>

#include "drill_random.h"

namespace tolvane::drills {

struct Station {
    std::string call; // e.g. "DL3ABC", "G4XYZ/P"
    std::string name; // the operator's, e.g. "HANS"
    std::string qth;  // a town of the country, e.g. "BERLIN"
};

// A station of a country drawn by how often it is heard, with a callsign
// of that country's form: prefix, digit, a suffix of one to three letters,
// now and then "/P" or "/M".
Station RandomStation(DrillRandom &random);

} // namespace tolvane::drills
