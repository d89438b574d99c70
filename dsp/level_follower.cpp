// SPDX-License-Identifier: MIT
#include "level_follower.h"

#include <algorithm>

namespace tolvane::dsp {

LevelFollower::LevelFollower(const LevelFollowerSettings &settings)
    : settings_{std::max(1, settings.span)}, ring_(static_cast<std::size_t>(2 * settings_.span + 1)),
      peaks_(ring_.size() + 1) {}

void LevelFollower::Reset() {
    std::fill(ring_.begin(), ring_.end(), 0.0);
    head_ = tail_ = 0;
    count_ = 0;
}

double LevelFollower::Push(double envelope) {
    const auto window = static_cast<long>(ring_.size());
    const std::size_t n = peaks_.size();
    const auto value = [&](long index) { return ring_[static_cast<std::size_t>(index % window)]; };
    // The newest value drops every smaller one queued before it.
    while (head_ != tail_ && value(peaks_[(tail_ + n - 1) % n]) <= envelope) {
        tail_ = (tail_ + n - 1) % n;
    }
    ring_[static_cast<std::size_t>(count_ % window)] = envelope;
    peaks_[tail_] = count_;
    tail_ = (tail_ + 1) % n;
    while (peaks_[head_] <= count_ - window) {
        head_ = (head_ + 1) % n;
    }
    ++count_;
    return value(peaks_[head_]);
}

void LevelFollower::Process(const double *input, std::size_t count, std::vector<double> &output) {
    output.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        output[i] = Push(input[i]);
    }
}

} // namespace tolvane::dsp
