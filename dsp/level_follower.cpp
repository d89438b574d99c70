// SPDX-License-Identifier: MIT
#include "level_follower.h"

#include <algorithm>

namespace tolvane::dsp {

namespace {

// Rings a power of two long, so that an index wraps with a mask.
std::size_t RingFor(int span) {
    std::size_t size = 4;
    while (size < static_cast<std::size_t>(2 * span + 2)) {
        size *= 2;
    }
    return size;
}

} // namespace

LevelFollower::LevelFollower(const LevelFollowerSettings &settings)
    : settings_{std::max(1, settings.span)}, ring_(RingFor(settings_.span)), peaks_(ring_.size()),
      mask_(ring_.size() - 1) {}

void LevelFollower::Reset() {
    std::fill(ring_.begin(), ring_.end(), 0.0);
    head_ = tail_ = 0;
    count_ = 0;
}

double LevelFollower::Push(double envelope) {
    const long window = 2L * settings_.span + 1;
    const auto slot = [&](long index) { return static_cast<std::size_t>(index) & mask_; };
    // The newest value drops every smaller one queued before it.
    while (head_ != tail_ && ring_[slot(peaks_[(tail_ - 1) & mask_])] <= envelope) {
        tail_ = (tail_ - 1) & mask_;
    }
    ring_[slot(count_)] = envelope;
    peaks_[tail_] = count_;
    tail_ = (tail_ + 1) & mask_;
    while (peaks_[head_] <= count_ - window) {
        head_ = (head_ + 1) & mask_;
    }
    ++count_;
    return ring_[slot(peaks_[head_])];
}

void LevelFollower::Process(const double *input, std::size_t count, std::vector<double> &output) {
    output.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        output[i] = Push(input[i]);
    }
}

} // namespace tolvane::dsp
