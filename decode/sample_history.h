// SPDX-License-Identifier: MIT
// The last few seconds of samples, kept so that a decoder started late (a
// tone found after a while) can still hear what came before it.
#pragma once

#include <cstddef>
#include <vector>

namespace tolvane::decode {

class SampleHistory {
public:
    explicit SampleHistory(std::size_t capacity) : samples_(capacity) {}

    void Push(const float *samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            samples_[next_] = samples[i];
            next_ = (next_ + 1) % samples_.size();
            full_ = full_ || next_ == 0;
        }
    }

    // Hands what is held to `take(const float *, std::size_t)`, oldest first,
    // in at most two runs.
    template <typename Take> void Replay(Take &&take) const {
        if (full_) {
            take(samples_.data() + next_, samples_.size() - next_);
        }
        take(samples_.data(), next_);
    }

    // Gives the memory back once nothing more will be replayed.
    void Release() {
        samples_.clear();
        samples_.shrink_to_fit();
        next_ = 0;
        full_ = false;
    }

private:
    std::vector<float> samples_;
    std::size_t next_ = 0;
    bool full_ = false;
};

} // namespace tolvane::decode
