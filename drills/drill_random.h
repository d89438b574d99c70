// SPDX-License-Identifier: MIT
// The drills' random numbers: the same seed gives the same drill on every
// machine and library (the standard distributions differ between them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::drills {

class DrillRandom {
  public:
    explicit DrillRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next();
    // A whole number from 0 to n - 1 (n > 0), without bias.
    std::size_t Below(std::size_t n);
    // True with probability `p`.
    bool Chance(double p);

    template <typename T>
    const T &Pick(const std::vector<T> &from) { return from[Below(from.size())]; }

  private:
    uint64_t state_;
};

} // namespace tolvane::drills
