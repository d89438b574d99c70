// SPDX-License-Identifier: MIT
#include "resampler.h"

#include <soxr.h>

#include <new>

namespace tolvane::dsp {
namespace {

// Streams mono float samples through one libsoxr state and one reused buffer of this many samples,
// so a callback gets at most 4096 at a time and must use or copy them before it returns.
constexpr std::size_t kBlock = 4096;

} // namespace

Resampler::Resampler(double inputRate, double outputRate) : block_(kBlock) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0); // ample for tones below 4 kHz
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);          // the caller's thread only
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr || soxr_ == nullptr) {
        // The destructor does not run when a constructor throws, so whatever was made is freed
        // here.
        soxr_delete(soxr_);
        throw std::bad_alloc(); // soxr fails only for want of memory at these rates
    }
}

Resampler::~Resampler() { soxr_delete(soxr_); }

void Resampler::Process(const float *samples, std::size_t count, const Output &output) {
    while (count > 0) {
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(soxr_, samples, count, &used, block_.data(), block_.size(), &made);
        // May be a count of 0, while the filter is still filling.
        output(block_.data(), made);
        samples += used;
        count -= used;
        // With nothing taken and nothing made, another turn would be the same for ever.
        if (used == 0 && made == 0) {
            break;
        }
    }
}

void Resampler::Drain(const Output &output) {
    for (;;) {
        std::size_t made = 0;
        // Null input tells libsoxr the stream has ended; the state is not cleared afterwards, so
        // Drain comes after the last Process.
        soxr_process(soxr_, nullptr, 0, nullptr, block_.data(), block_.size(), &made);
        if (made == 0) {
            return;
        }
        output(block_.data(), made);
    }
}

} // namespace tolvane::dsp
