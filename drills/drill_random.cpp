// SPDX-License-Identifier: MIT
#include "drill_random.h"

namespace tolvane::drills {

uint64_t DrillRandom::Next() { // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::size_t DrillRandom::Below(std::size_t n) {
    // Draws past the last whole multiple of n are drawn again.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t x = Next();
    while (x >= limit) {
        x = Next();
    }
    return static_cast<std::size_t>(x % n);
}

bool DrillRandom::Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }

} // namespace tolvane::drills
