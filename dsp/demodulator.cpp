// SPDX-License-Identifier: MIT
#include "demodulator.h"

#include <cmath>

namespace tolvane::dsp {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The phasor is advanced by multiplication; this often it is put back on
// the unit circle, before rounding can move it off.
constexpr int kNormaliseEvery = 1024;

} // namespace

Demodulator::Demodulator(double sampleRate) : sampleRate_(sampleRate) {}

void Demodulator::SetTone(double hz) {
    toneHz_ = hz;
    step_ = std::polar(1.0, -2 * kPi * hz / sampleRate_);
}

void Demodulator::Process(const float *samples, std::size_t count, std::vector<Baseband> &out) {
    // Single precision inside the block, written out by hand: std::complex
    // multiplication checks for infinities on every sample.
    float re = static_cast<float>(phasor_.real());
    float im = static_cast<float>(phasor_.imag());
    const auto stepRe = static_cast<float>(step_.real());
    const auto stepIm = static_cast<float>(step_.imag());
    float sumRe = sum_.real();
    float sumIm = sum_.imag();
    for (std::size_t i = 0; i < count; ++i) {
        sumRe += samples[i] * re;
        sumIm += samples[i] * im;
        const float nextRe = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = nextRe;
        if (++summed_ == kDecimation) {
            out.emplace_back(sumRe * (1.0f / kDecimation), sumIm * (1.0f / kDecimation));
            sumRe = 0;
            sumIm = 0;
            summed_ = 0;
        }
        if (++sinceNormalised_ == kNormaliseEvery) {
            sinceNormalised_ = 0;
            const float scale = 1.0f / std::sqrt(re * re + im * im);
            re *= scale;
            im *= scale;
        }
    }
    sum_ = {sumRe, sumIm};
    phasor_ = {re, im};
}

} // namespace tolvane::dsp
