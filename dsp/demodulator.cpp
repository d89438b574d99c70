// SPDX-License-Identifier: MIT
#include "demodulator.h"
#include "units.h"

#include <algorithm>
#include <cmath>

namespace tolvane::dsp {
namespace {

// The phasor is advanced by multiplication; this often (in values) it is
// put back on the unit circle, before rounding can move it off.
constexpr int kNormaliseEvery = 64;

} // namespace

Demodulator::Demodulator(const DemodulatorSettings &settings) : settings_(settings) {
    turnRe_.fill(1);
    turnIm_.fill(0);
    SetTone(settings.toneHz);
}

void Demodulator::SetTone(double hz) {
    // Where the phase stands at the next sample, under the old tone; from
    // there on it turns at the new one.
    const std::size_t at = static_cast<std::size_t>(summed_);
    const double nowRe = startRe_ * turnRe_[at] - startIm_ * turnIm_[at];
    const double nowIm = startRe_ * turnIm_[at] + startIm_ * turnRe_[at];
    settings_.toneHz = hz;
    const double perSample = -2 * kPi * hz / settings_.sampleRate;
    for (int k = 0; k < kDecimation; ++k) {
        turnRe_[static_cast<std::size_t>(k)] = std::cos(perSample * k);
        turnIm_[static_cast<std::size_t>(k)] = std::sin(perSample * k);
    }
    valueTurnRe_ = std::cos(perSample * kDecimation);
    valueTurnIm_ = std::sin(perSample * kDecimation);
    // start * turn[at] = now
    startRe_ = nowRe * turnRe_[at] + nowIm * turnIm_[at];
    startIm_ = nowIm * turnRe_[at] - nowRe * turnIm_[at];
}

void Demodulator::Reset() {
    startRe_ = 1;
    startIm_ = 0;
    sumRe_.fill(0);
    sumIm_.fill(0);
    summed_ = 0;
    sinceNormalised_ = 0;
}

// A value's sum done: the value out, and the phasor on to the next.
inline void Demodulator::EndValue(double sumRe, double sumIm, std::vector<Baseband> &out) {
    out.emplace_back(static_cast<float>(sumRe * (1.0 / kDecimation)), static_cast<float>(sumIm * (1.0 / kDecimation)));
    summed_ = 0;
    const double nextRe = startRe_ * valueTurnRe_ - startIm_ * valueTurnIm_;
    startIm_ = startRe_ * valueTurnIm_ + startIm_ * valueTurnRe_;
    startRe_ = nextRe;
    if (++sinceNormalised_ == kNormaliseEvery) {
        sinceNormalised_ = 0;
        const double scale = 1.0 / std::sqrt(startRe_ * startRe_ + startIm_ * startIm_);
        startRe_ *= scale;
        startIm_ *= scale;
    }
}

void Demodulator::Process(const float *samples, std::size_t count, std::vector<Baseband> &out) {
    out.clear();
    std::size_t i = 0;
    while (i < count) {
        if (summed_ == 0 && count - i >= static_cast<std::size_t>(kDecimation)) {
            // A whole value: the same sums as sample by sample below, in
            // loops the compiler can widen.
            std::array<double, kDecimation> re; // every one written below
            std::array<double, kDecimation> im;
            for (std::size_t k = 0; k < kDecimation; ++k) {
                re[k] = startRe_ * turnRe_[k] - startIm_ * turnIm_[k];
                im[k] = startRe_ * turnIm_[k] + startIm_ * turnRe_[k];
            }
            // Summed in locals, not the members: parts stored together and
            // read apart would stall.
            double partRe[kParts] = {0, 0, 0, 0};
            double partIm[kParts] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < kDecimation; k += kParts) {
                for (std::size_t p = 0; p < kParts; ++p) {
                    const double x = samples[i + k + p];
                    partRe[p] += x * re[k + p];
                    partIm[p] += x * im[k + p];
                }
            }
            i += kDecimation;
            EndValue((partRe[0] + partRe[1]) + (partRe[2] + partRe[3]), (partIm[0] + partIm[1]) + (partIm[2] + partIm[3]),
                     out);
            continue;
        }
        const auto k = static_cast<std::size_t>(summed_);
        const double x = samples[i++];
        sumRe_[k % kParts] += x * (startRe_ * turnRe_[k] - startIm_ * turnIm_[k]);
        sumIm_[k % kParts] += x * (startRe_ * turnIm_[k] + startIm_ * turnRe_[k]);
        if (++summed_ == kDecimation) {
            EndValue((sumRe_[0] + sumRe_[1]) + (sumRe_[2] + sumRe_[3]), (sumIm_[0] + sumIm_[1]) + (sumIm_[2] + sumIm_[3]),
                     out);
            sumRe_.fill(0);
            sumIm_.fill(0);
        }
    }
}

} // namespace tolvane::dsp
