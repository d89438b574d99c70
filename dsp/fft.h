// SPDX-License-Identifier: MIT
// A radix-2 FFT of real frames, for finding tones: the power in each bin.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

struct RealFftSettings {
    std::size_t size = 512; // a power of two, 4 or more
};

class RealFft {
  public:
    explicit RealFft(const RealFftSettings &settings);

    const RealFftSettings &settings() const { return settings_; }
    std::size_t size() const { return size_; }
    // A block is one frame: `count` (size()) real samples in, the power
    // |X[k]|^2 of bins 0 to size/2 out (size/2 + 1 values).
    void Process(const float *input, std::size_t count, std::vector<float> &output);
    void Reset() {} // nothing runs on from frame to frame

  private:
    void Transform(std::complex<float> *data) const; // in place, size/2 points

    RealFftSettings settings_;
    std::size_t size_;
    std::size_t half_;
    std::vector<std::complex<float>> twiddles_; // for the half-size transform
    std::vector<std::complex<float>> unpack_;   // e^(-2 pi i k / size)
    std::vector<std::size_t> reversed_;
    std::vector<std::complex<float>> work_;
};

} // namespace tolvane::dsp
