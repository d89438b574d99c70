// SPDX-License-Identifier: MIT
#include "noise_rise.h"
#include "lanes.h"

#include <algorithm>
#include <cmath>

namespace tolvane::dsp {
namespace {

// The slow level, the one a rise is judged against, follows the log of
// the median: up over this long, by at most this much (a log) at a time,
// and down over seconds (behind an AGC the noise falls after each crash
// and rises back over a second).
constexpr double kRiseSeconds = 2.0;
constexpr double kLargestStep = 1.4; // four times
constexpr double kFallSeconds = 3.0;
constexpr long kSlowEvery = 4; // values
// The loudest level falls by half over this long.
constexpr double kPeakHalfSeconds = 5.0;
// A value's own noise power past this many times the median's is a crash
// starting, before the median has seen it (steady noise measured over one
// value hardly ever reaches three times the median).
constexpr double kOnsetShare = 3;
// The tone's share of the mean square is taken as this much more than
// 2 |baseband|^2: over a value's few samples the mean also holds part of
// the tone at twice its frequency, a tenth or so of its power either way,
// which beside a strong mark is more than the noise.
constexpr double kToneMargin = 1.25;
// A value whose tone holds more than this share of its power is a mark
// standing out of the noise, however much noise seems to lie under it
// (the twice-the-tone part is the larger, the stronger the mark): a
// crash is broadband, and a filter the width of a value holds an eighth
// of it.
constexpr double kMostToneShare = 0.5;
// Behind an AGC the noise falls far below its slow level after every
// crash (the gain pulled down) and rises back; without one it comes back
// at once, and a crash there is the blanker's. Rises are only told where
// the median has lately been below this share of the slow level for
// this share of the time, followed over seconds.
constexpr double kDip = 0.25;
constexpr double kAgcDips = 0.1;
constexpr double kDipSeconds = 2.0;
// Noise fallen under the slow level by up to this factor is left as it
// is (behind an AGC each mark pulls the gain down a little too, and the
// keying detector follows that); past it, the excess is given back.
constexpr double kLeftFallen = 2.0;
// Noise less than this share of the loudest power: a clean signal.
constexpr double kCleanShare = 1e-6;
// Until an AGC shows itself, the noise of the values looked at is
// followed over this long (fast) and as the slow level falls (a mean over
// the first values, as that); a dip is the fast level under this share of
// the slow one, and an AGC has shown itself once dips are this share of
// the values looked at, followed as the dips above are. Looser than
// those, so that it shows itself before they would tell of it.
constexpr double kWatchFastSeconds = 0.02;
constexpr double kWatchDip = 0.35;
constexpr double kWatchDips = 0.03;
const double kWatchLargestStep = std::exp(kLargestStep);
// The values kept for going through once an AGC shows itself.
constexpr double kKeptSeconds = 60;

} // namespace

NoiseRise::NoiseRise(const NoiseRiseSettings &settings)
    : settings_(settings), riseFollow_(1 - std::exp(-1 / (kRiseSeconds * settings.valueRate))),
      fallFollow_(1 - std::exp(-1 / (kFallSeconds * settings.valueRate))),
      dipFollow_(1 - std::exp(-1 / (kDipSeconds * settings.valueRate))),
      riseValues_(static_cast<long>(kRiseSeconds * settings.valueRate)),
      peakFall_(std::exp(std::log(0.5) / (kPeakHalfSeconds * settings.valueRate))),
      watchFastFollow_(1 - std::exp(-kWatchEvery / (kWatchFastSeconds * settings.valueRate))),
      watchSlowFollow_(1 - std::exp(-kWatchEvery / (kFallSeconds * settings.valueRate))),
      watchDipFollow_(1 - std::exp(-kWatchEvery / (kDipSeconds * settings.valueRate))),
      watchPeakFall_(std::pow(peakFall_, kWatchEvery)),
      keptMost_(static_cast<std::size_t>(kKeptSeconds * settings.valueRate)) {}

void NoiseRise::Reset() { *this = NoiseRise(settings_); }

// Whether the noise of the values looked at falls far and often: an AGC.
void NoiseRise::Watch(const Baseband &value, double meanSquare, bool heard) {
    const double re = value.real();
    const double im = value.imag();
    const double tone = 2 * (re * re + im * im);
    watchLoudest_ = std::max(watchLoudest_ * watchPeakFall_, meanSquare);
    if (!heard || tone >= kMostToneShare * meanSquare) {
        return;
    }
    const double noise = std::max(0.0, meanSquare - kToneMargin * tone);
    ++watched_;
    // (the slow level lifted by a crash no more than by the largest step)
    const double lifting = watched_ == 1 ? noise : std::min(noise, kWatchLargestStep * watchSlow_);
    if (watched_ * kWatchEvery <= riseValues_) {
        watchSlow_ += (lifting - watchSlow_) / static_cast<double>(watched_);
        watchFast_ = watched_ == 1 ? noise : watchFast_ + watchFastFollow_ * (noise - watchFast_);
    } else {
        watchSlow_ += watchSlowFollow_ * (lifting - watchSlow_);
        watchFast_ += watchFastFollow_ * (noise - watchFast_);
    }
    const bool dip = watchFast_ > kCleanShare * watchLoudest_ && watchFast_ < kWatchDip * watchSlow_;
    watchDips_ += watchDipFollow_ * ((dip ? 1.0 : 0.0) - watchDips_);
    agc_ = watchDips_ >= kWatchDips;
}

// An AGC shown after the values kept: the levels followed from the
// watch's, past the mean over the first values (a crash's tail in it would
// pull it down), and the dips as many as tell of an AGC.
void NoiseRise::Begin() {
    slow_ = std::max(watchSlow_, 1e-30);
    slowLog_ = std::log(slow_);
    count_ = riseValues_;
    loudest_ = watchLoudest_;
    dips_ = kAgcDips;
}

// One value, its samples' sum of squares `sum`: followed in full once an
// AGC has shown itself, else watched for one.
float NoiseRise::Take(Baseband &value, float sum, bool heard) {
    const double meanSquare = static_cast<double>(sum) / Demodulator::kDecimation;
    if (agc_) {
        const auto share = static_cast<float>(Heard(value, meanSquare, heard));
        value *= static_cast<float>(GainBack());
        return share;
    }
    if (keeping_) {
        kept_.push_back({value, heard ? sum : -sum});
    }
    if (values_ % kWatchEvery == 0) {
        Watch(value, meanSquare, heard);
    }
    if (agc_) {
        // The values kept gone through, this one the last (heard in full
        // here still): the levels as if followed from the start.
        if (keeping_) {
            for (const Kept &k : kept_) {
                Heard(k.value, static_cast<double>(std::abs(k.sum)) / Demodulator::kDecimation, !std::signbit(k.sum));
            }
        } else {
            Begin();
            Heard(value, meanSquare, heard);
        }
        keeping_ = false;
        std::vector<Kept>().swap(kept_);
    } else if (keeping_ && kept_.size() >= keptMost_) {
        keeping_ = false;
        std::vector<Kept>().swap(kept_);
    }
    return 1;
}

double NoiseRise::Heard(const Baseband &value, double meanSquare, bool heard) {
    const double re = value.real();
    const double im = value.imag();
    const double tone = 2 * (re * re + im * im);
    const double noise = std::max(0.0, meanSquare - kToneMargin * tone);
    loudest_ = std::max(loudest_ * peakFall_, meanSquare);
    // Under a mark standing out of the noise, or a blank's fill, the
    // noise is not measured: the levels stay as they were.
    const bool broadband = tone < kMostToneShare * meanSquare;
    if (!heard || !broadband) {
        // As many values not measured as the median is taken over (a
        // mark): those it holds are of a time gone, and it starts afresh.
        if (++unmeasured_ >= kRecent) {
            held_ = 0;
            next_ = 0;
        }
        return 1;
    }
    unmeasured_ = 0;
    // The window kept sorted as well: the value leaving taken out, the
    // new one put in its place among the rest.
    std::size_t at = held_;
    if (held_ == recent_.size()) {
        at = static_cast<std::size_t>(std::find(sorted_.begin(), sorted_.end(), recent_[next_]) - sorted_.begin());
        for (; at + 1 < held_; ++at) {
            sorted_[at] = sorted_[at + 1];
        }
    } else {
        ++held_;
    }
    for (; at > 0 && sorted_[at - 1] > noise; --at) {
        sorted_[at] = sorted_[at - 1];
    }
    sorted_[at] = noise;
    recent_[next_] = noise;
    next_ = next_ + 1 == recent_.size() ? 0 : next_ + 1;
    fast_ = held_ < 3 ? sorted_[0] : sorted_[held_ / 2]; // two values: the lower
    const double floor = kCleanShare * loudest_;
    // The slow level moves over seconds: followed every few values (the
    // log and its inverse are the dearest part of a value's work).
    ++count_;
    if (count_ <= riseValues_ || count_ % kSlowEvery == 0) {
        const double fastLog = std::log(std::max(fast_, floor) + 1e-30);
        // A mean over all values so far, until there are seconds of them;
        // then rising faster than falling, by little at a time (a crash's
        // burst lifts it little, the noise rising for good is soon taken).
        if (count_ <= riseValues_) {
            slowLog_ += (fastLog - slowLog_) / static_cast<double>(count_);
        } else if (fastLog > slowLog_) {
            slowLog_ += kSlowEvery * riseFollow_ * std::min(fastLog - slowLog_, kLargestStep);
        } else {
            slowLog_ += kSlowEvery * fallFollow_ * (fastLog - slowLog_);
        }
        slow_ = std::exp(slowLog_);
    }
    const double slow = slow_;
    // The share of dips; noise at the clean floor (the silence between a
    // clean signal's marks) is none.
    const bool dip = fast_ > floor && fast_ < kDip * slow;
    dips_ += dipFollow_ * ((dip ? 1.0 : 0.0) - dips_);
    const double level = std::max(fast_, noise / kOnsetShare);
    if (slow < floor || level <= slow || dips_ < kAgcDips) {
        return 1;
    }
    return slow / level;
}

// Behind an AGC, the noise fallen far under its slow level is the gain
// pulled down: the excess is given back. Not once a mark has gone on for
// longer than the median's values: the AGC's gain there is the mark's own
// (given back so, long marks read worse).
double NoiseRise::GainBack() const {
    if (held_ == 0 || dips_ < kAgcDips) {
        return 1;
    }
    const double slow = slow_;
    const double floor = kCleanShare * loudest_;
    if (slow < floor || fast_ <= floor) {
        return 1;
    }
    const double fallen = slow / std::max(fast_, floor);
    return fallen > kLeftFallen ? std::sqrt(fallen / kLeftFallen) : 1;
}

namespace {

// The squares of a whole value's samples summed in four parts (sample k
// into part k % 4), as sample by sample.
float SumOfSquares(const float *samples) {
    static_assert(Demodulator::kDecimation == 16, "four parts of four samples");
    lanes::Floats parts;
    lanes::Floats four;
    lanes::Load(samples, four);
    parts = four * four;
    lanes::Load(samples + 4, four);
    parts += four * four;
    lanes::Load(samples + 8, four);
    parts += four * four;
    lanes::Load(samples + 12, four);
    parts += four * four;
    return (parts[0] + parts[1]) + (parts[2] + parts[3]);
}

} // namespace

// `whole` whole values' samples, while no AGC has shown itself and the
// first values are no longer kept: only every kWatchEvery-th value is
// looked at. Gives the values done: all, or up to the one an AGC showed
// itself at.
std::size_t NoiseRise::WatchAlone(const float *samples, std::size_t whole, Baseband *values,
                                  std::size_t valueCount, const uint8_t *filled, float *heard) {
    constexpr auto kValue = static_cast<std::size_t>(Demodulator::kDecimation);
    const std::size_t given = std::min(valueCount, whole);
    std::fill(heard, heard + given, 1.0f);
    auto w = static_cast<std::size_t>((kWatchEvery - values_ % kWatchEvery) % kWatchEvery);
    for (; w < given; w += kWatchEvery) {
        const double meanSquare = static_cast<double>(SumOfSquares(samples + w * kValue)) / kValue;
        const bool measured = filled == nullptr || filled[w] == 0;
        Watch(values[w], meanSquare, measured);
        if (agc_) {
            Begin();
            Heard(values[w], meanSquare, measured); // followed from here on
            values_ += static_cast<long>(w + 1);
            return w + 1;
        }
    }
    values_ += static_cast<long>(whole);
    return whole;
}

void NoiseRise::Process(const float *samples, std::size_t count, Baseband *values, std::size_t valueCount,
                        const uint8_t *filled, float *heard) {
    std::size_t v = 0;
    constexpr auto kValue = static_cast<std::size_t>(Demodulator::kDecimation);
    for (std::size_t i = 0; i < count;) {
        if (summed_ == 0 && count - i >= kValue && !agc_ && !keeping_) {
            const std::size_t done =
                WatchAlone(samples + i, (count - i) / kValue, values + v, valueCount - std::min(v, valueCount),
                           filled == nullptr ? nullptr : filled + v, heard + v);
            i += done * kValue;
            v += done;
            continue;
        }
        if (summed_ == 0 && count - i >= kValue) {
            // A whole value at once: the same sums as sample by sample below.
            const float sum = SumOfSquares(samples + i);
            i += kValue;
            if (v < valueCount) {
                heard[v] = Take(values[v], sum, filled == nullptr || filled[v] == 0);
                ++v;
            }
            ++values_;
            continue;
        }
        parts_[static_cast<std::size_t>(summed_) % kParts] += samples[i] * samples[i];
        ++summed_;
        ++i;
        if (summed_ == Demodulator::kDecimation) {
            const float sum = (parts_[0] + parts_[1]) + (parts_[2] + parts_[3]);
            parts_.fill(0);
            summed_ = 0;
            if (v < valueCount) {
                heard[v] = Take(values[v], sum, filled == nullptr || filled[v] == 0);
                ++v;
            }
            ++values_;
        }
    }
}

} // namespace tolvane::dsp
