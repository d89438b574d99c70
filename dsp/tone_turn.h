// SPDX-License-Identifier: MIT
// How far off the tone they were mixed at a run of baseband values holds
// its tone, and the values mixed again to it: for a sender found a little
// off the tone followed (after a pause, or on the noise before him).
#pragma once

#include <vector>

#include "demodulator.h"

namespace tolvane::dsp {

// The turn from value to value (radians) of the tone that the loudest
// values hold: how far off the tone mixed at it is. `steadiness`, if
// given, takes how steadily they turn so: near 1 for a tone well out of
// the noise, near 0 for noise.
double ToneTurn(const std::vector<Baseband> &values, double *steadiness = nullptr);

// The values turned back by `turn` radians a value: mixed at the tone
// that far off.
void Unturn(std::vector<Baseband> &values, double turn);

} // namespace tolvane::dsp
