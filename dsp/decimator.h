// SPDX-License-Identifier: MIT
// Samples brought down to a lower rate by a ratio of whole numbers (up L,
// down M: 160/441 from 22050 to 8000, 1/6 from 48000): one polyphase FIR,
// each output the dot product of one of L phases of a windowed sinc with
// the input samples around it. It keeps the band below passHz flat and
// lets nothing from above outputRate - passHz fold into it; between the
// two it rolls off about outputRate / 2. For a caller that needs no more
// than a narrow band (the decoder's tones lie below 3 kHz) that costs a
// fraction of a general resampler, which keeps all but the top few
// percent of the band. The output is as long as the input (its start
// sits on the input's start: the filter's delay is taken out), and the
// same however the input is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::dsp {

struct DecimatorSettings {
    double inputRate = 48000;
    double outputRate = 8000;
    double passHz = 3000; // flat below; fold-free below too
};

class Decimator {
  public:
    // Phases at most (the ratio's up factor L): above, the table of
    // coefficients grows past what a cache holds.
    static constexpr std::int64_t kMostPhases = 512;

    // Whether the settings can be met: both rates whole numbers, the input
    // the higher, a ratio of no more than kMostPhases phases, and passHz
    // above zero and below half the output rate.
    static bool Fits(const DecimatorSettings &settings);

    // The settings must fit (Fits); throws std::bad_alloc only.
    explicit Decimator(const DecimatorSettings &settings);

    const DecimatorSettings &settings() const { return settings_; }
    // Taps per phase: input samples each output is made of.
    std::size_t taps() const { return taps_; }

    void Process(const float *input, std::size_t count, std::vector<float> &output);
    // The last outputs, up to the end of the input (the samples after it
    // taken as silence); then as after Reset.
    void Flush(std::vector<float> &output);
    void Reset();

  private:
    // The outputs whose newest sample is below `upTo`, from `samples`
    // (absolute sample `start` on), onto `output`.
    void Make(const float *samples, std::int64_t start, std::int64_t upTo, std::vector<float> &output);

    DecimatorSettings settings_;
    std::int64_t up_ = 1;   // L
    std::int64_t down_ = 1; // M
    std::size_t taps_ = 0;  // per phase, a multiple of sixteen
    std::int64_t delay_ = 0; // the filter's, at L times the input rate
    // Phase p's taps at p * taps_, in the order of the input samples they
    // weigh (the oldest first).
    std::vector<float> coefficients_;
    // The input kept for the next outputs, from absolute sample
    // bufferStart_ on (silence before the first), the same joined to the
    // start of a block, and counts of the stream.
    std::vector<float> buffer_;
    std::vector<float> seam_;
    std::int64_t bufferStart_ = 0;
    std::int64_t received_ = 0;
    std::int64_t made_ = 0;
    bool avx2_ = false; // the dot products done with AVX2 (the same sums)
};

} // namespace tolvane::dsp
