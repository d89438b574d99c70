// SPDX-License-Identifier: MIT
// Samples at one rate to another: through libsoxr where the rates differ,
// passed through as they are where they do not. A caller that needs only
// the band below passHz, coming down by a ratio a Decimator takes, has it
// through that instead, at a fraction of the cost. The work is done on the
// caller's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "decimator.h"

struct soxr;

namespace tolvane::dsp {

struct RateAdapterSettings {
    double inputRate = 8000;
    double outputRate = 8000;
    // The highest frequency the caller needs kept flat and free of what
    // folds down; 0: all but the top of the band (libsoxr's).
    double passHz = 0;
};

class RateAdapter {
  public:
    explicit RateAdapter(const RateAdapterSettings &settings);
    ~RateAdapter();
    RateAdapter(const RateAdapter &) = delete;
    RateAdapter &operator=(const RateAdapter &) = delete;

    const RateAdapterSettings &settings() const { return settings_; }
    bool passesThrough() const { return settings_.inputRate == settings_.outputRate; }

    // Throws std::bad_alloc when libsoxr cannot be set up (it is set up at
    // the first samples that need it).
    void Process(const float *input, std::size_t count, std::vector<float> &output);
    // The end of the input: what the filter still holds. More input may
    // follow, as a new stream.
    void Flush(std::vector<float> &output);
    void Reset();

  private:
    RateAdapterSettings settings_;
    std::unique_ptr<Decimator> decimator_; // where it fits, made at the first samples
    soxr *soxr_ = nullptr;
    std::vector<float> block_; // what libsoxr makes, before it is handed out
};

} // namespace tolvane::dsp
