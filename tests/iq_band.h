// SPDX-License-Identifier: MIT
// I/Q bands made to order, as a software-defined radio gives them: keyed
// carriers anywhere in the band (either side of the centre), each at its
// own SNR, with shaped or hard keying, Rayleigh fading, starting and
// stopping; complex white noise across the band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morse_signal.h"

namespace tolvane::test {

struct IqStation {
    std::string text;
    Keying keying;
    double offsetHz = 0;  // from the band's centre
    double snrDb = 20;    // tone power (mean, when fading) over the noise in 500 Hz
    double startSeconds = 0.5;
    double riseMs = 5;    // raised-cosine edges; 0 keys hard
    double fadeHz = 0;    // > 0: Rayleigh fading with this Doppler spread
};

struct IqBand {
    double sampleRate = 192000;
    double noiseIn500Hz = 1e-6; // the noise's power in 500 Hz (full scale: 1)
    double tailSeconds = 1;
    uint32_t seed = 7;
};

// Interleaved I and Q, full scale 1.
std::vector<float> RenderIq(const std::vector<IqStation> &stations, const IqBand &band);

} // namespace tolvane::test
