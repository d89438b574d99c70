// SPDX-License-Identifier: MIT
// Any rate to the rate the decoder works at, through libsoxr; the work is
// done on the caller's thread, in blocks handed to a callback.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

struct soxr;

namespace tolvane::dsp {

class Resampler {
  public:
    using Output = std::function<void(const float *samples, std::size_t count)>;

    // Throws std::bad_alloc when libsoxr cannot be set up.
    Resampler(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    void Process(const float *samples, std::size_t count, const Output &output);
    // The end of the input: what the filter still holds.
    void Drain(const Output &output);

  private:
    soxr *soxr_ = nullptr;
    std::vector<float> block_;
};

} // namespace tolvane::dsp
