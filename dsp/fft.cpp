// SPDX-License-Identifier: MIT
#include "fft.h"
#include "units.h"

#include <cmath>

namespace tolvane::dsp {
namespace {

// Turns one real frame into its power spectrum. The constructor works out the bit-reversed order
// and both phasor tables once from the size; Process then packs a frame into work_, has Transform
// run on it in place, and combines mirrored bins into powers. Each call overwrites work_, so one
// object cannot serve two calls at once.
std::size_t BitReverse(std::size_t value, std::size_t bits) {
    std::size_t reversed = 0;
    for (std::size_t i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | ((value >> i) & 1);
    }
    return reversed;
}

} // namespace

RealFft::RealFft(const RealFftSettings &settings)
    : settings_(settings), size_(settings.size), half_(settings.size / 2), work_(settings.size / 2) {
    std::size_t bits = 0;
    // Size 512 gives half_ 256 and bits 8, so index 1 is paired with 128.
    while ((std::size_t{1} << bits) < half_) {
        ++bits;
    }
    reversed_.resize(half_);
    for (std::size_t i = 0; i < half_; ++i) {
        reversed_[i] = BitReverse(i, bits);
    }
    twiddles_.resize(half_ / 2);
    for (std::size_t k = 0; k < half_ / 2; ++k) {
        twiddles_[k] = std::polar(1.0f, static_cast<float>(-2 * kPi * static_cast<double>(k) / static_cast<double>(half_)));
    }
    unpack_.resize(half_);
    for (std::size_t k = 0; k < half_; ++k) {
        unpack_[k] = std::polar(1.0f, static_cast<float>(-2 * kPi * static_cast<double>(k) / static_cast<double>(size_)));
    }
}

void RealFft::Transform(std::complex<float> *data) const {
    for (std::size_t i = 0; i < half_; ++i) {
        const std::size_t j = reversed_[i];
        // Reversal is its own inverse: swapping at the lower index only keeps the second visit
        // from undoing the first.
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    for (std::size_t length = 2; length <= half_; length *= 2) {
        // One table serves every stage: with half_ 256, length 2 strides by 128, length 256 by 1.
        const std::size_t step = half_ / length;
        for (std::size_t start = 0; start < half_; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<float> t = twiddles_[k * step] * data[start + k + length / 2];
                data[start + k + length / 2] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

// A real frame of N samples is transformed as N/2 complex ones (even
// samples real, odd imaginary) and the two halves are separated after.
void RealFft::Process(const float *input, std::size_t count, std::vector<float> &output) {
    if (count != size_) {
        output.clear();
        return; // not a frame
    }
    output.resize(half_ + 1);
    float *power = output.data();
    for (std::size_t i = 0; i < half_; ++i) {
        work_[i] = {input[2 * i], input[2 * i + 1]};
    }
    Transform(work_.data());
    const std::complex<float> z0 = work_[0];
    // The loop below cannot take k = 0, where half_ - k would index past work_. Nothing is divided
    // by the size: 512 samples of 1 give z0 = 256 + 256i and power[0] = 512 squared.
    power[0] = (z0.real() + z0.imag()) * (z0.real() + z0.imag());
    power[half_] = (z0.real() - z0.imag()) * (z0.real() - z0.imag());
    for (std::size_t k = 1; k < half_; ++k) {
        const std::complex<float> a = work_[k];
        const std::complex<float> b = std::conj(work_[half_ - k]);
        const std::complex<float> even = 0.5f * (a + b);
        // The factor -i/2 undoes the odd samples' packing as imaginary parts; unpack_ then
        // accounts for their lying one sample later.
        const std::complex<float> odd = std::complex<float>(0, -0.5f) * (a - b);
        power[k] = std::norm(even + unpack_[k] * odd);
    }
}

} // namespace tolvane::dsp
