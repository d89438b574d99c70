// SPDX-License-Identifier: MIT
// The key, up or down, from the baseband of one tone: a running mean over
// about a dit (the filter matched to the keying, so its bandwidth follows
// the speed), its magnitude as the envelope, and a decision with
// hysteresis between the noise level and the level of the marks nearby.
//
// "Nearby" looks ahead: each value is judged a few dits late, against the
// marks within those dits on either side (the mean of the envelope where
// it stands above half its local peak), so a mark deep in a fade is
// measured against its neighbours, not against the loud marks before the
// fade. Where no mark is near (a long silence) a slowly sinking mark level
// stands in, so that noise does not key.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

class KeyingDetector {
  public:
    // `rate`: baseband values per second. `length`: values the running
    // mean spans (about a dit).
    KeyingDetector(double rate, int length);

    // Starts the levels from a stretch of baseband (the first seconds),
    // which is not otherwise consumed.
    void Prime(const std::vector<std::complex<float>> &baseband);
    // One baseband value in; the decision for the value delay() steps
    // earlier out (key up while the first ones come in).
    bool Step(std::complex<float> value);
    int delay() const { return look_; }
    // Changes the span of the running mean, keeping the values it holds.
    void SetLength(int length);
    int length() const { return length_; }

    // The phase turn per value of the filtered baseband while a mark is
    // heard, averaged: how far the tone is off, for the caller to correct.
    double PhaseDrift() const { return drift_; }
    // The tone has been moved: the turn heard changes by `turn` per value.
    void ShiftDrift(double turn) { drift_ += turn; }
    double markLevel() const { return mark_; }
    double spaceLevel() const { return space_; }
    bool keyDown() const { return keyDown_; }
    // Signal to noise in the span of the running mean, as a power ratio.
    double SnrInFilter() const;
    // For the value last judged: the baseband value at the middle of the
    // running mean it was judged by (unfiltered, turned back by the drift
    // heard up to it), the amplitude a mark
    // would have there, and the variance of the noise on one value. They
    // weigh how well any stretch of values fits a mark.
    std::complex<float> judgedValue() const { return judgedValue_; }
    double judgedMark() const { return judgedMark_; }
    double NoiseVariance() const;

    static constexpr int kMaxLength = 128;

  private:
    std::complex<float> Rejoined(std::complex<float> value);
    double Envelope(std::complex<float> value);
    double NearbyPeak(double envelope);
    void FollowLevels(double envelope, double nearby);

    double rate_;
    int length_;
    double inverseLength_;
    int look_; // values judged late, and looked at on each side
    std::vector<std::complex<float>> history_; // the last kMaxLength values
    std::size_t next_ = 0;
    std::complex<double> sum_{0, 0};
    std::complex<double> lastFiltered_{0, 0};
    std::complex<float> rejoin_{1, 0}; // the phase jumps heard, undone
    std::complex<float> lastStrong_{0, 0};
    int sinceStrong_ = 1 << 20; // values since the last strong one
    // The envelope of the last 2 look + 1 values, and the indices of its
    // falling maxima (a monotonic queue), for the peak nearby; rings.
    std::vector<double> envelopes_;
    std::vector<std::complex<float>> values_; // the baseband values of the window
    std::vector<bool> counted_; // which of them count toward the marks' mean
    double markSum_ = 0;
    long markCount_ = 0;
    std::vector<long> peaks_;
    std::size_t peaksHead_ = 0;
    std::size_t peaksTail_ = 0;
    long count_ = 0;

    double mark_ = 0;  // slowly sinking level of the marks
    double space_ = 0; // mean envelope of the noise
    bool keyDown_ = false;
    std::complex<float> judgedValue_{0, 0};
    std::complex<double> unturn_{1, 0}; // the drift heard, summed, undone
    double judgedMark_ = 0;
    int sinceChange_ = 0; // values since the key last changed
    double drift_ = 0;
    double markAttack_;
    double markDecay_;
    double spaceFollow_;
    double driftFollow_;
};

} // namespace tolvane::dsp
