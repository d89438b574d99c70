// SPDX-License-Identifier: MIT
// Samples at one rate to another: through libsoxr where the rates differ,
// passed through as they are where they do not. The work is done on the
// caller's thread.
#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace tolvane::dsp {

struct RateAdapterSettings {
    double inputRate = 8000;
    double outputRate = 8000;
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
    soxr *soxr_ = nullptr;
    std::vector<float> block_; // what libsoxr makes, before it is handed out
};

} // namespace tolvane::dsp
