// SPDX-License-Identifier: MIT
// A random QSO as it goes on the air: a CQ, the answer, and the exchange
// of reports, names, places and the station's details, closed with 73.
#pragma once

#include <string>
#include <vector>

#include "drill_random.h"

namespace tolvane::drills {

// The overs of one QSO, in order, each as it is sent (prosigns written
// "<KN>", "<SK>"; "=" the break).
std::vector<std::string> RandomQso(DrillRandom &random);

} // namespace tolvane::drills
