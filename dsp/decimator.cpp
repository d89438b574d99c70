// SPDX-License-Identifier: MIT
#include "decimator.h"
#include "lanes.h"
#include "units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tolvane::dsp {
namespace {

// How far the band that folds is held down, in dB: a Kaiser window's
// design (its ripple in the pass band the same share, a few thousandths
// of a dB).
constexpr double kStopDb = 70;
// The taps of a phase go eight at a time, the lanes of one register with
// AVX and of two without (the same sums either way), two such runs a turn.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kTapsRound = 2 * kLanes;

bool Whole(double rate) { return rate >= 1 && rate <= 1e9 && rate == std::floor(rate); }

// The zeroth modified Bessel function of the first kind, by its series
// (the Kaiser window's; the terms fall fast for the betas used).
double BesselI0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

bool HasAvx2(); // the processor's, below

} // namespace

bool Decimator::Fits(const DecimatorSettings &settings) {
    if (!Whole(settings.inputRate) || !Whole(settings.outputRate) || settings.inputRate <= settings.outputRate ||
        !(settings.passHz > 0) || settings.passHz >= settings.outputRate / 2) {
        return false;
    }
    const auto in = static_cast<std::int64_t>(settings.inputRate);
    const auto out = static_cast<std::int64_t>(settings.outputRate);
    return out / std::gcd(in, out) <= kMostPhases;
}

Decimator::Decimator(const DecimatorSettings &settings) : settings_(settings), avx2_(HasAvx2()) {
    const auto in = static_cast<std::int64_t>(settings.inputRate);
    const auto out = static_cast<std::int64_t>(settings.outputRate);
    const std::int64_t common = std::gcd(in, out);
    up_ = out / common;
    down_ = in / common;
    // Kaiser's estimate of the length for the transition from passHz to
    // outputRate - passHz, counted at the input rate, per phase.
    const double transition = 2 * kPi * (settings.outputRate - 2 * settings.passHz) / settings.inputRate;
    const auto least = static_cast<std::size_t>(std::ceil((kStopDb - 8) / (2.285 * transition))) + 1;
    taps_ = (least + kTapsRound - 1) / kTapsRound * kTapsRound;
    const auto phases = static_cast<std::size_t>(up_);
    const std::size_t length = taps_ * phases; // of the prototype, at up_ times the input rate
    const double centre = (static_cast<double>(length) - 1) / 2;
    delay_ = static_cast<std::int64_t>(std::floor(centre + 0.5));
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double cutoff = settings.outputRate / 2 / (settings.inputRate * static_cast<double>(up_)); // cycles a tap
    std::vector<double> prototype(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double x = static_cast<double>(n) - centre;
        const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * x) / (kPi * x);
        const double r = x / (centre + 0.5);
        const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
        prototype[n] = sinc * window;
    }
    coefficients_.assign(length, 0);
    for (std::size_t p = 0; p < phases; ++p) {
        // Each phase sums to one: a steady level comes out the same
        // whatever phase makes it.
        double sum = 0;
        for (std::size_t k = 0; k < taps_; ++k) {
            sum += prototype[p + k * phases];
        }
        for (std::size_t k = 0; k < taps_; ++k) {
            coefficients_[p * taps_ + (taps_ - 1 - k)] = static_cast<float>(prototype[p + k * phases] / sum);
        }
    }
    Reset();
}

void Decimator::Reset() {
    // The taps before the first sample weigh silence.
    buffer_.assign(taps_ - 1, 0.0F);
    bufferStart_ = -static_cast<std::int64_t>(taps_ - 1);
    received_ = 0;
    made_ = 0;
}

// The outputs whose taps reach back before this block come from the
// samples kept and the block's first ones, joined; the rest straight from
// the block, which is not copied.
void Decimator::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.clear();
    const std::int64_t blockStart = received_;
    received_ += static_cast<std::int64_t>(count);
    const std::size_t head = std::min(count, taps_ - 1);
    seam_.assign(buffer_.begin(), buffer_.end());
    seam_.insert(seam_.end(), input, input + head);
    Make(seam_.data(), bufferStart_, blockStart + static_cast<std::int64_t>(head), output);
    Make(input, blockStart, received_, output);
    // What the next output needs stays: less than a phase's taps, within
    // the block unless the block was shorter than that.
    const std::int64_t keepFrom =
        std::max(bufferStart_, (made_ * down_ + delay_) / up_ - static_cast<std::int64_t>(taps_) + 1);
    if (keepFrom >= blockStart) {
        buffer_.assign(input + (keepFrom - blockStart), input + count);
    } else {
        buffer_.assign(seam_.begin() + (keepFrom - bufferStart_), seam_.end());
    }
    bufferStart_ = keepFrom;
}

void Decimator::Flush(std::vector<float> &output) {
    // As many outputs as the input spans, the last ones over silence.
    const std::int64_t end = received_;
    const std::vector<float> silence(taps_ + 1, 0.0F);
    Process(silence.data(), silence.size(), output);
    const std::int64_t wanted = (end * up_ + down_ - 1) / down_;
    const std::int64_t over = std::clamp<std::int64_t>(made_ - wanted, 0, static_cast<std::int64_t>(output.size()));
    output.resize(output.size() - static_cast<std::size_t>(over));
    Reset();
}

namespace {

// Where the next output stands: the newest input sample it weighs, and
// its phase.
struct Position {
    std::int64_t newest;
    std::int64_t phase;
};

// `count` outputs from `position` on, each the dot product of its phase's
// taps with the samples up to its newest; `samples` is the buffer, from
// absolute sample `start`. The steps from output to output: `whole`
// samples and `part` phases of `up`.
[[gnu::always_inline]] inline void MakeOutputs(const float *coefficients, std::size_t taps, const float *samples,
                                               std::int64_t start, std::int64_t up, std::int64_t whole,
                                               std::int64_t part, Position &position, std::size_t count, float *out) {
    std::int64_t newest = position.newest;
    std::int64_t phase = position.phase;
    for (std::size_t m = 0; m < count; ++m) {
        const float *c = coefficients + static_cast<std::size_t>(phase) * taps;
        const float *x = samples + (newest - static_cast<std::int64_t>(taps) + 1 - start);
        // Two runs of eight a turn, into sums of their own.
        lanes::EightFloats sums[2] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
        for (std::size_t k = 0; k < taps; k += 2 * kLanes) {
            for (std::size_t run = 0; run < 2; ++run) {
                lanes::EightFloats weights;
                lanes::EightFloats values;
                lanes::Load(c + k + run * kLanes, weights);
                lanes::Load(x + k + run * kLanes, values);
                sums[run] += weights * values;
            }
        }
        // The eight lanes folded in halves: four, two, one.
        const lanes::EightFloats sum = sums[0] + sums[1];
        lanes::Floats low;
        lanes::Floats high;
        std::memcpy(&low, &sum, sizeof low);
        std::memcpy(&high, reinterpret_cast<const char *>(&sum) + sizeof low, sizeof high);
        const lanes::Floats four = low + high;
        out[m] = (four[0] + four[2]) + (four[1] + four[3]);
        newest += whole;
        phase += part;
        if (phase >= up) {
            phase -= up;
            ++newest;
        }
    }
    position = {newest, phase};
}

#if defined(__x86_64__) || defined(__i386__)
// Chosen at run time (as the demodulator's, not as the library loads).
[[gnu::target("avx2")]] void MakeOutputsAvx2(const float *coefficients, std::size_t taps, const float *samples,
                                             std::int64_t start, std::int64_t up, std::int64_t whole,
                                             std::int64_t part, Position &position, std::size_t count, float *out) {
    MakeOutputs(coefficients, taps, samples, start, up, whole, part, position, count, out);
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool HasAvx2() { return false; }
#endif

void MakeOutputsPlain(const float *coefficients, std::size_t taps, const float *samples, std::int64_t start,
                      std::int64_t up, std::int64_t whole, std::int64_t part, Position &position, std::size_t count,
                      float *out) {
    MakeOutputs(coefficients, taps, samples, start, up, whole, part, position, count, out);
}

} // namespace

// Output m lies at m * down_ + delay_ on the prototype's grid (the delay
// taken out), in phase (that mod up_) after input sample (that / up_).
// Those whose newest sample is below `upTo` are made, from `samples`,
// which begin at absolute sample `start`.
void Decimator::Make(const float *samples, std::int64_t start, std::int64_t upTo, std::vector<float> &output) {
    // m * down_ + delay_ < upTo * up_
    const std::int64_t end = upTo * up_ - delay_ <= 0 ? 0 : (upTo * up_ - delay_ + down_ - 1) / down_;
    if (end <= made_) {
        return;
    }
    const auto count = static_cast<std::size_t>(end - made_);
    const std::size_t first = output.size();
    output.resize(first + count);
    const std::int64_t at = made_ * down_ + delay_;
    Position position{at / up_, at % up_};
    const std::int64_t whole = down_ / up_;
    const std::int64_t part = down_ % up_;
#if defined(__x86_64__) || defined(__i386__)
    if (avx2_) {
        MakeOutputsAvx2(coefficients_.data(), taps_, samples, start, up_, whole, part, position, count,
                        output.data() + first);
    } else {
        MakeOutputsPlain(coefficients_.data(), taps_, samples, start, up_, whole, part, position, count,
                         output.data() + first);
    }
#else
    MakeOutputsPlain(coefficients_.data(), taps_, samples, start, up_, whole, part, position, count,
                     output.data() + first);
#endif
    made_ = end;
}

} // namespace tolvane::dsp
