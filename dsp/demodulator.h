// SPDX-License-Identifier: MIT
// Moves the tone to zero frequency and brings the rate down: the sample
// stream becomes a complex baseband at a sixteenth of its rate (500 Hz from
// 8 kHz), each value the mean of sixteen mixed samples.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

using Baseband = std::complex<float>;

class Demodulator {
  public:
    static constexpr int kDecimation = 16;

    explicit Demodulator(double sampleRate);

    void SetTone(double hz);
    double tone() const { return toneHz_; }
    double outputRate() const { return sampleRate_ / kDecimation; }
    // Appends the baseband values `samples` complete to `out`.
    void Process(const float *samples, std::size_t count, std::vector<Baseband> &out);

  private:
    double sampleRate_;
    double toneHz_ = 0;
    std::complex<double> phasor_{1, 0};
    std::complex<double> step_{1, 0};
    std::complex<float> sum_{0, 0};
    int summed_ = 0;
    int sinceNormalised_ = 0;
};

} // namespace tolvane::dsp
