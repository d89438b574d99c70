// SPDX-License-Identifier: MIT
#include "demodulator.h"
#include "units.h"

#include <algorithm>
#include <cmath>

namespace tolvane::dsp {
namespace {

// The phasor is advanced by multiplication; this often it is put back on
// the unit circle, before rounding can move it off.
constexpr int kNormaliseEvery = 1024;

} // namespace

Demodulator::Demodulator(const DemodulatorSettings &settings) : settings_(settings) { SetTone(settings.toneHz); }

void Demodulator::SetTone(double hz) {
    settings_.toneHz = hz;
    step_ = std::polar(1.0, -2 * kPi * hz / settings_.sampleRate);
}

void Demodulator::Reset() {
    phasor_ = {1, 0};
    sum_ = {0, 0};
    summed_ = 0;
    sinceNormalised_ = 0;
}

void Demodulator::Process(const float *samples, std::size_t count, std::vector<Baseband> &out) {
    out.clear();
    // Single precision inside the block, written out by hand: std::complex
    // multiplication checks for infinities on every sample.
    float re = static_cast<float>(phasor_.real());
    float im = static_cast<float>(phasor_.imag());
    const auto stepRe = static_cast<float>(step_.real());
    const auto stepIm = static_cast<float>(step_.imag());
    float sumRe = sum_.real();
    float sumIm = sum_.imag();
    // The counters too, so that they stay in registers.
    int summed = summed_;
    int sinceNormalised = sinceNormalised_;
    for (std::size_t i = 0; i < count;) {
        // Up to the next value out or the next normalising, whichever
        // comes first: the loop over the samples then only mixes.
        const std::size_t run = std::min({count - i, static_cast<std::size_t>(kDecimation - summed),
                                          static_cast<std::size_t>(kNormaliseEvery - sinceNormalised)});
        for (const std::size_t end = i + run; i < end; ++i) {
            sumRe += samples[i] * re;
            sumIm += samples[i] * im;
            const float nextRe = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = nextRe;
        }
        summed += static_cast<int>(run);
        sinceNormalised += static_cast<int>(run);
        if (summed == kDecimation) {
            out.emplace_back(sumRe * (1.0f / kDecimation), sumIm * (1.0f / kDecimation));
            sumRe = 0;
            sumIm = 0;
            summed = 0;
        }
        if (sinceNormalised == kNormaliseEvery) {
            sinceNormalised = 0;
            const float scale = 1.0f / std::sqrt(re * re + im * im);
            re *= scale;
            im *= scale;
        }
    }
    sum_ = {sumRe, sumIm};
    summed_ = summed;
    sinceNormalised_ = sinceNormalised;
    phasor_ = {re, im};
}

} // namespace tolvane::dsp
