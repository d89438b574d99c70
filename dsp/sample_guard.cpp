// SPDX-License-Identifier: MIT
#include "sample_guard.h"

#include <cmath>

namespace tolvane::dsp {

void SampleGuard::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.assign(input, input + count);
    if (!Sound(output.data(), count)) {
        Mend(output);
    }
}

const float *SampleGuard::Pass(const float *input, std::size_t count, std::vector<float> &output) {
    if (Sound(input, count)) {
        output.clear();
        return input;
    }
    output.assign(input, input + count);
    Mend(output);
    return output.data();
}

// Looked at eight lanes at a time (which the compiler makes wide
// instructions; NaN compares false), mended only where there is something
// to mend, which is nearly never.
bool SampleGuard::Sound(const float *samples, std::size_t count) const {
    const float loudest = settings_.loudest;
    constexpr std::size_t kLanes = 8;
    uint32_t lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            lanes[lane] |= std::abs(samples[i + lane]) <= loudest ? 0u : 1u;
        }
    }
    uint32_t bad = 0;
    for (const uint32_t lane : lanes) {
        bad |= lane;
    }
    for (; i < count; ++i) {
        bad |= std::abs(samples[i]) <= loudest ? 0u : 1u;
    }
    return bad == 0;
}

void SampleGuard::Mend(std::vector<float> &samples) {
    const float loudest = settings_.loudest;
    for (float &sample : samples) {
        if (!(std::abs(sample) <= loudest)) {
            sample = std::isfinite(sample) ? std::copysign(loudest, sample) : 0.0f;
            ++repaired_;
        }
    }
}

} // namespace tolvane::dsp
