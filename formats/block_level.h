// SPDX-License-Identifier: MIT
// How one block of samples becomes a keying decision, as a trace holds it.
// Shared by the live detector and the tool's decoding of recordings at a
// threshold, so both judge a block alike.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace tolvane::formats {

constexpr int32_t kBlockRate = 8000; // samples per second, the only rate a trace is made at
constexpr int kBlockSamples = 10;    // 1.25 ms at that rate

// Mean absolute amplitude, truncated: 0 to 32768 (-32768 counts as 32768).
inline int32_t BlockLevel(const int16_t *block) noexcept {
    int32_t sum = 0;
    for (int i = 0; i < kBlockSamples; ++i) {
        sum += std::abs(static_cast<int32_t>(block[i]));
    }
    return sum / kBlockSamples;
}

// Strictly above: a level equal to the threshold is no signal.
inline bool IsSignal(int32_t level, int32_t threshold) noexcept { return level > threshold; }

} // namespace tolvane::formats
