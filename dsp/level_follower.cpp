// SPDX-License-Identifier: MIT
#include "level_follower.h"

#include <algorithm>

namespace tolvane::dsp {

namespace {

// A ring a power of two long, so that an index wraps with a mask, with
// room for the whole window.
std::size_t RingFor(int span) {
    std::size_t size = 4;
    while (size < static_cast<std::size_t>(2 * span + 2)) {
        size *= 2;
    }
    return size;
}

} // namespace

LevelFollower::LevelFollower(const LevelFollowerSettings &settings)
    : settings_{std::max(1, settings.span)}, peaks_(RingFor(settings_.span)), mask_(peaks_.size() - 1),
      window_(2L * settings_.span + 1) {}

void LevelFollower::Reset() {
    head_ = tail_ = 0;
    count_ = 0;
}

void LevelFollower::Process(const double *input, std::size_t count, std::vector<double> &output) {
    output.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        output[i] = Push(input[i]);
    }
}

} // namespace tolvane::dsp
