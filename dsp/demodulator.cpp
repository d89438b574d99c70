// SPDX-License-Identifier: MIT
#include "demodulator.h"
#include "units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {

// Four doubles, or floats, side by side: one vector register where the
// processor has them (AVX), two or four otherwise, lane by lane the same
// sums either way.
using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));

} // namespace

// The sample k of the value goes into part k % 4: lane k % 4 of the sums,
// four samples at a time. Built twice, for processors with AVX2 and for
// the rest, and chosen as the library loads (no fused multiply-add in
// either: each product is rounded as the sample-by-sample sums round it).
__attribute__((target_clones("avx2", "default"))) void Demodulator::WholeValue(const float *samples,
                                                                                 std::vector<Baseband> &out) {
    const Doubles startRe = {startRe_, startRe_, startRe_, startRe_};
    const Doubles startIm = {startIm_, startIm_, startIm_, startIm_};
    Doubles sumRe = {0, 0, 0, 0};
    Doubles sumIm = {0, 0, 0, 0};
    for (std::size_t k = 0; k < kDecimation; k += kParts) {
        // Loaded by memcpy in here, not by a function: a vector argument
        // or result would be passed differently by the two builds.
        Doubles turnRe;
        Doubles turnIm;
        Floats samplesIn;
        std::memcpy(&turnRe, turnRe_.data() + k, sizeof turnRe);
        std::memcpy(&turnIm, turnIm_.data() + k, sizeof turnIm);
        std::memcpy(&samplesIn, samples + k, sizeof samplesIn);
        const Doubles re = startRe * turnRe - startIm * turnIm;
        const Doubles im = startRe * turnIm + startIm * turnRe;
        const Doubles x = __builtin_convertvector(samplesIn, Doubles);
        sumRe += x * re;
        sumIm += x * im;
    }
    EndValue((sumRe[0] + sumRe[1]) + (sumRe[2] + sumRe[3]), (sumIm[0] + sumIm[1]) + (sumIm[2] + sumIm[3]), out);
}

void Demodulator::Process(const float *samples, std::size_t count, std::vector<Baseband> &out) {
    out.clear();
    std::size_t i = 0;
    while (i < count) {
        if (summed_ == 0 && count - i >= static_cast<std::size_t>(kDecimation)) {
            // A whole value: the same sums as sample by sample below.
            WholeValue(samples + i, out);
            i += kDecimation;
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
