// SPDX-License-Identifier: MIT
#include "sample_guard.h"

#include <cmath>

namespace tolvane::dsp {

void SampleGuard::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.resize(count);
    const float loudest = settings_.loudest;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = input[i];
        if (std::abs(sample) <= loudest) { // false for NaN too
            output[i] = sample;
        } else {
            output[i] = std::isfinite(sample) ? std::copysign(loudest, sample) : 0.0f;
            ++repaired_;
        }
    }
}

} // namespace tolvane::dsp
