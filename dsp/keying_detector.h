// The key, up or down, from the baseband of one tone: a running mean over
// about a dit (the filter matched to the keying, so its bandwidth follows
// the speed), its magnitude as the envelope, and a decision with
// hysteresis against levels that follow the marks and the noise as they
// fade and return.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

class KeyingDetector {
  public:
    // `rate`: baseband values per second. `length`: values the running
    // mean spans.
    KeyingDetector(double rate, int length);

    // Starts the levels from a stretch of baseband (the first seconds),
    // which is not otherwise consumed.
    void Prime(const std::vector<std::complex<float>> &baseband);
    // One baseband value; true while the key is down.
    bool Step(std::complex<float> value);
    // Changes the span of the running mean, keeping the values it holds.
    void SetLength(int length);
    int length() const { return length_; }

    // The phase turn per value of the filtered baseband while the key is
    // down, averaged: how far the tone is off, for the caller to correct.
    double PhaseDrift() const { return drift_; }
    void ClearDrift() { drift_ = 0; }
    double markLevel() const { return mark_; }
    double spaceLevel() const { return space_; }
    bool keyDown() const { return keyDown_; }
    // Signal to noise in the span of the running mean, as a power ratio.
    double SnrInFilter() const;

    static constexpr int kMaxLength = 128;

  private:
    double Envelope(std::complex<float> value);

    double rate_;
    int length_;
    std::vector<std::complex<float>> history_; // the last kMaxLength values
    std::size_t next_ = 0;
    std::complex<double> sum_{0, 0};
    std::complex<double> lastFiltered_{0, 0};
    double mark_ = 0;
    double space_ = 0;
    bool keyDown_ = false;
    double drift_ = 0;
    double markFollow_;
    double markDecay_;
    double spaceFollow_;
    double driftFollow_;
};

} // namespace tolvane::dsp
