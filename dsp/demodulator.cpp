// SPDX-License-Identifier: MIT
#include "demodulator.h"
#include "lanes.h"
#include "units.h"

#include <algorithm>
#include <cmath>

namespace tolvane::dsp {
namespace {

// The phasor is advanced by multiplication; this often (in values) it is
// put back on the unit circle, before rounding can move it off.
constexpr int kNormaliseEvery = 64;

bool HasAvx2(); // the processor's, below

} // namespace

Demodulator::Demodulator(const DemodulatorSettings &settings) : settings_(settings), avx2_(HasAvx2()) {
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

namespace {

// A value's sum done: the value, and the tone's phasor (`re`, `im`) on to
// the next, turned by `turnRe`, `turnIm`.
[[gnu::always_inline]] inline void EndSum(double sumRe, double sumIm, Baseband &value) {
    value = {static_cast<float>(sumRe * (1.0 / Demodulator::kDecimation)),
             static_cast<float>(sumIm * (1.0 / Demodulator::kDecimation))};
}

[[gnu::always_inline]] inline void Advance(double turnRe, double turnIm, double &re, double &im, int &sinceNormalised) {
    const double nextRe = re * turnRe - im * turnIm;
    im = re * turnIm + im * turnRe;
    re = nextRe;
    if (++sinceNormalised == kNormaliseEvery) {
        sinceNormalised = 0;
        const double scale = 1.0 / std::sqrt(re * re + im * im);
        re *= scale;
        im *= scale;
    }
}

} // namespace

// A value's sum done, sample by sample: the value out, and the phasor on.
void Demodulator::EndValue(double sumRe, double sumIm, std::vector<Baseband> &out) {
    out.emplace_back();
    EndSum(sumRe, sumIm, out.back());
    summed_ = 0;
    Advance(valueTurnRe_, valueTurnIm_, startRe_, startIm_, sinceNormalised_);
}

namespace {

using lanes::Doubles;
using lanes::Floats;

// A whole value's sums: sample k of it into part k % 4, lane k % 4 of
// the sums, four samples at a time; `start`: the tone's phasor at its
// first sample, `turnRe`/`turnIm` its turn to each. Inlined into a build
// for AVX2 and one for the rest (no fused multiply-add in either: each
// product is rounded as the sample-by-sample sums round it). Every vector
// is loaded in here (lanes.h).
[[gnu::always_inline]] inline void SumValue(const float *samples, const double *turnRe, const double *turnIm,
                                            double startRe, double startIm, double *sumRe, double *sumIm) {
    const Doubles fromRe = {startRe, startRe, startRe, startRe};
    const Doubles fromIm = {startIm, startIm, startIm, startIm};
    Doubles partsRe = {0, 0, 0, 0};
    Doubles partsIm = {0, 0, 0, 0};
    for (std::size_t k = 0; k < static_cast<std::size_t>(Demodulator::kDecimation); k += 4) {
        Doubles tRe;
        Doubles tIm;
        Floats in;
        lanes::Load(turnRe + k, tRe);
        lanes::Load(turnIm + k, tIm);
        lanes::Load(samples + k, in);
        const Doubles re = fromRe * tRe - fromIm * tIm;
        const Doubles im = fromRe * tIm + fromIm * tRe;
        const Doubles x = __builtin_convertvector(in, Doubles);
        partsRe += x * re;
        partsIm += x * im;
    }
    *sumRe = (partsRe[0] + partsRe[1]) + (partsRe[2] + partsRe[3]);
    *sumIm = (partsIm[0] + partsIm[1]) + (partsIm[2] + partsIm[3]);
}

// A run of whole values, each as SumValue and EndValue make it, in one
// call: `phase` the tone's phasor and the values since it was put back on
// the unit circle, carried from value to value.
struct Phase {
    double re;
    double im;
    int sinceNormalised;
};

[[gnu::always_inline]] inline void SumValues(const float *samples, std::size_t values, const double *turnRe,
                                             const double *turnIm, const double *valueTurn, Phase &phase,
                                             Baseband *out) {
    double re = phase.re;
    double im = phase.im;
    int since = phase.sinceNormalised;
    for (std::size_t v = 0; v < values; ++v) {
        double sumRe = 0;
        double sumIm = 0;
        SumValue(samples + v * Demodulator::kDecimation, turnRe, turnIm, re, im, &sumRe, &sumIm);
        EndSum(sumRe, sumIm, out[v]);
        Advance(valueTurn[0], valueTurn[1], re, im, since);
    }
    phase = {re, im, since};
}

#if defined(__x86_64__) || defined(__i386__)
// Chosen at run time by the demodulator, not as the library loads (an
// ifunc resolver runs before ThreadSanitizer is ready, and crashes it).
[[gnu::target("avx2")]] void SumValuesAvx2(const float *samples, std::size_t values, const double *turnRe,
                                           const double *turnIm, const double *valueTurn, Phase &phase, Baseband *out) {
    SumValues(samples, values, turnRe, turnIm, valueTurn, phase, out);
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool HasAvx2() { return false; }
#endif

void SumValuesPlain(const float *samples, std::size_t values, const double *turnRe, const double *turnIm,
                    const double *valueTurn, Phase &phase, Baseband *out) {
    SumValues(samples, values, turnRe, turnIm, valueTurn, phase, out);
}

} // namespace

void Demodulator::WholeValues(const float *samples, std::size_t values, std::vector<Baseband> &out) {
    static_assert(kParts == 4, "a part a lane");
    const std::size_t first = out.size();
    out.resize(first + values);
    Phase phase{startRe_, startIm_, sinceNormalised_};
    const double valueTurn[2] = {valueTurnRe_, valueTurnIm_};
#if defined(__x86_64__) || defined(__i386__)
    if (avx2_) {
        SumValuesAvx2(samples, values, turnRe_.data(), turnIm_.data(), valueTurn, phase, out.data() + first);
    } else {
        SumValuesPlain(samples, values, turnRe_.data(), turnIm_.data(), valueTurn, phase, out.data() + first);
    }
#else
    SumValuesPlain(samples, values, turnRe_.data(), turnIm_.data(), valueTurn, phase, out.data() + first);
#endif
    startRe_ = phase.re;
    startIm_ = phase.im;
    sinceNormalised_ = phase.sinceNormalised;
}

void Demodulator::Process(const float *samples, std::size_t count, std::vector<Baseband> &out) {
    out.clear();
    std::size_t i = 0;
    while (i < count) {
        if (summed_ == 0 && count - i >= static_cast<std::size_t>(kDecimation)) {
            // Whole values: the same sums as sample by sample below.
            const std::size_t values = (count - i) / kDecimation;
            WholeValues(samples + i, values, out);
            i += values * kDecimation;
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
