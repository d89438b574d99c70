// SPDX-License-Identifier: MIT
// The first block of every input: a sample that is not a number (NaN, an
// infinity) becomes silence, one far beyond full scale is held to the
// loudest kept, and both are counted. One such sample would otherwise stay
// in every running sum and level after it and end the decoding for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::dsp {

struct SampleGuardSettings {
    // Louder samples are held to this (full scale is 1; +18 dB leaves room
    // for any real recording's overshoot).
    float loudest = 8.0f;
};

class SampleGuard {
  public:
    explicit SampleGuard(const SampleGuardSettings &settings = {}) : settings_(settings) {}

    const SampleGuardSettings &settings() const { return settings_; }
    void Process(const float *input, std::size_t count, std::vector<float> &output);
    // Process for a caller that can take the samples where they lie: where
    // nothing needs mending (nearly always), `input` itself is handed back
    // and `output` left empty; otherwise the samples mended, output.data().
    const float *Pass(const float *input, std::size_t count, std::vector<float> &output);
    void Reset() { repaired_ = 0; }

    // Samples made silent or held to the loudest since the start.
    int64_t repaired() const { return repaired_; }

  private:
    bool Sound(const float *samples, std::size_t count) const;
    void Mend(std::vector<float> &samples);

    SampleGuardSettings settings_;
    int64_t repaired_ = 0;
};

} // namespace tolvane::dsp
