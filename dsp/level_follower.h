// SPDX-License-Identifier: MIT
// The level of the marks near each value of an envelope: the peak of a
// window a few values wide on either side of it. A window of about a dit
// on either side follows a signal fading as fast as Rayleigh fading with a
// Doppler spread of 5 Hz at 20 wpm, where a window of seconds would judge
// a faded mark against the loud ones around it. Where the marks stand well
// out of the noise a peak is their own level; in noise the keying detector
// judges over a wider window, against a mean that noise lifts less, and
// follows the noise's floor apart.
#pragma once

#include <cstddef>
#include <vector>

namespace tolvane::dsp {

struct LevelFollowerSettings {
    int span = 16; // values on either side of the one judged, 1 or more
};

class LevelFollower {
  public:
    explicit LevelFollower(const LevelFollowerSettings &settings = {});

    const LevelFollowerSettings &settings() const { return settings_; }
    int span() const { return settings_.span; }
    // One envelope value in; the level around the value span() values
    // before it out (over the values there are, at the start).
    double Push(double envelope);
    // The levels of a block of envelope values, each span() values late.
    void Process(const double *input, std::size_t count, std::vector<double> &output);
    void Reset();

  private:
    LevelFollowerSettings settings_;
    // The window's falling maxima (a monotonic queue), a ring, each with
    // its index.
    struct Peak {
        double envelope;
        long index;
    };
    std::vector<Peak> peaks_;
    std::size_t mask_;
    long window_; // 2 span + 1: the values a level is the peak of
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    long count_ = 0;
};

// In the header: the keying detector pushes a value or two at each of its
// steps, and a call each would cost about as much as the push.
inline double LevelFollower::Push(double envelope) {
    // The newest value drops every smaller one queued before it.
    while (head_ != tail_ && peaks_[(tail_ - 1) & mask_].envelope <= envelope) {
        tail_ = (tail_ - 1) & mask_;
    }
    peaks_[tail_] = {envelope, count_};
    tail_ = (tail_ + 1) & mask_;
    while (peaks_[head_].index <= count_ - window_) {
        head_ = (head_ + 1) & mask_;
    }
    ++count_;
    return peaks_[head_].envelope;
}

} // namespace tolvane::dsp
