// SPDX-License-Identifier: MIT
// A radix-2 FFT of real frames, for finding tones: the power in each bin.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

class RealFft {
  public:
    // `size`: a power of two, 4 or more.
    explicit RealFft(std::size_t size);

    std::size_t size() const { return size_; }
    // The power |X[k]|^2 of bins 0 to size/2 of the real frame `input`
    // (size samples) into `power` (size/2 + 1 values).
    void Power(const float *input, float *power);

  private:
    void Transform(std::complex<float> *data) const; // in place, size/2 points

    std::size_t size_;
    std::size_t half_;
    std::vector<std::complex<float>> twiddles_; // for the half-size transform
    std::vector<std::complex<float>> unpack_;   // e^(-2 pi i k / size)
    std::vector<std::size_t> reversed_;
    std::vector<std::complex<float>> work_;
};

} // namespace tolvane::dsp
