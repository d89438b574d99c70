// SPDX-License-Identifier: MIT
#include "sample_guard.h"

#include <cmath>

namespace tolvane::dsp {

void SampleGuard::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.assign(input, input + count);
    const float loudest = settings_.loudest;
    // Looked at eight lanes at a time first (which the compiler makes wide
    // instructions; NaN compares false), and mended only where there is
    // something to mend, which is nearly never.
    constexpr std::size_t kLanes = 8;
    uint32_t lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            lanes[lane] |= std::abs(output[i + lane]) <= loudest ? 0u : 1u;
        }
    }
    uint32_t bad = 0;
    for (const uint32_t lane : lanes) {
        bad |= lane;
    }
    for (; i < count; ++i) {
        bad |= std::abs(output[i]) <= loudest ? 0u : 1u;
    }
    if (bad == 0) {
        return;
    }
    for (float &sample : output) {
        if (!(std::abs(sample) <= loudest)) {
            sample = std::isfinite(sample) ? std::copysign(loudest, sample) : 0.0f;
            ++repaired_;
        }
    }
}

} // namespace tolvane::dsp
