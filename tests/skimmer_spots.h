// SPDX-License-Identifier: MIT
// The spots a skimmer holds, taken for a test to look at.
#pragma once

#include <vector>

#include "TolvaneMorseDecode.h"

namespace tolvane::test {

// Every spot `skimmer` has not given out yet, appended to `spots`.
inline void TakeSpots(MorseSkimmer *skimmer, std::vector<MorseSkimmerSpot> &spots) {
    MorseSkimmerSpot spot{};
    spot.size = sizeof spot;
    while (MorseSkimmerTakeSpot(skimmer, &spot) == 1) {
        spots.push_back(spot);
    }
}

} // namespace tolvane::test
