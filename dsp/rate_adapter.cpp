// SPDX-License-Identifier: MIT
#include "rate_adapter.h"

#include <soxr.h>

#include <algorithm>
#include <new>

namespace tolvane::dsp {
namespace {

// Output is made this much at a time, into a block of the adapter's own.
constexpr std::size_t kBlock = 4096;

} // namespace

RateAdapter::RateAdapter(const RateAdapterSettings &settings) : settings_(settings) {}

RateAdapter::~RateAdapter() { soxr_delete(soxr_); }

void RateAdapter::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.clear();
    if (passesThrough()) {
        output.assign(input, input + count);
        return;
    }
    const DecimatorSettings narrow{settings_.inputRate, settings_.outputRate, settings_.passHz};
    if (decimator_ == nullptr && Decimator::Fits(narrow)) {
        decimator_ = std::make_unique<Decimator>(narrow);
    }
    if (decimator_ != nullptr) {
        decimator_->Process(input, count, output);
        return;
    }
    if (soxr_ == nullptr) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0); // ample for tones below 4 kHz
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);          // the caller's thread only
        soxr_error_t error = nullptr;
        soxr_ = soxr_create(settings_.inputRate, settings_.outputRate, 1, &error, &io, &quality, &runtime);
        if (error != nullptr || soxr_ == nullptr) {
            soxr_delete(soxr_);
            soxr_ = nullptr;
            throw std::bad_alloc(); // soxr fails only for want of memory at these rates
        }
        block_.resize(kBlock);
    }
    while (count > 0) {
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(soxr_, input, count, &used, block_.data(), block_.size(), &made);
        output.insert(output.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(made));
        input += used;
        count -= used;
        if (used == 0 && made == 0) {
            break;
        }
    }
}

void RateAdapter::Flush(std::vector<float> &output) {
    output.clear();
    if (decimator_ != nullptr) {
        decimator_->Flush(output);
        return;
    }
    if (soxr_ == nullptr) {
        return;
    }
    for (;;) {
        std::size_t made = 0;
        soxr_process(soxr_, nullptr, 0, nullptr, block_.data(), block_.size(), &made);
        if (made == 0) {
            break;
        }
        output.insert(output.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(made));
    }
    // libsoxr takes no input after its end: the next samples start afresh.
    Reset();
}

void RateAdapter::Reset() {
    if (decimator_ != nullptr) {
        decimator_->Reset();
    }
    if (soxr_ != nullptr) {
        soxr_clear(soxr_);
    }
}

} // namespace tolvane::dsp
