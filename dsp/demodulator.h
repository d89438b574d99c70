// SPDX-License-Identifier: MIT
// Moves the tone to zero frequency and brings the rate down: the sample
// stream becomes a complex baseband at a sixteenth of its rate (500 Hz from
// 8 kHz), each value the mean of sixteen mixed samples.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

using Baseband = std::complex<float>;

struct DemodulatorSettings {
    double sampleRate = 8000;
    double toneHz = 0;
};

class Demodulator {
  public:
    static constexpr int kDecimation = 16;

    explicit Demodulator(const DemodulatorSettings &settings);

    const DemodulatorSettings &settings() const { return settings_; }
    double tone() const { return settings_.toneHz; }
    double outputRate() const { return settings_.sampleRate / kDecimation; }
    // Retunes: the samples from the next one in are mixed down from `hz`,
    // the phase running on.
    void SetTone(double hz);

    // One baseband value for every kDecimation samples, counted from the
    // start: a block that ends part-way keeps the rest for the next.
    void Process(const float *input, std::size_t count, std::vector<Baseband> &output);
    void Reset();

  private:
    void WholeValues(const float *samples, std::size_t values, std::vector<Baseband> &out);
    void EndValue(double sumRe, double sumIm, std::vector<Baseband> &out);

    DemodulatorSettings settings_;
    // The tone's phasor at the start of the value being summed, and its
    // turn from there to each sample of the value (and to the next value):
    // every sample's phasor is one product away, none waits on the one
    // before it.
    double startRe_ = 1, startIm_ = 0;
    std::array<double, kDecimation> turnRe_{}, turnIm_{};
    double valueTurnRe_ = 1, valueTurnIm_ = 0;
    // The value's sum, in four interleaved parts (sample k into part k % 4),
    // the same however the input is cut.
    static constexpr int kParts = 4;
    std::array<double, kParts> sumRe_{}, sumIm_{};
    int summed_ = 0;
    int sinceNormalised_ = 0; // values
    bool avx2_ = false; // a whole value's sums done with AVX2 (the same sums)
};

} // namespace tolvane::dsp
