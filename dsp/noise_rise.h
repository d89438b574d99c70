// SPDX-License-Identifier: MIT
// How far the broadband noise under each baseband value has risen over its
// level of the last seconds. A static crash heard behind a receiver's AGC
// is flattened to a few dB over the noise after its first milliseconds,
// too little for the noise blanker, yet it hides the tone far more than
// that: the AGC divides the tone and the crash by one gain, and the crash
// is broadband. The power of the audio outside the tone (the samples' mean
// square less the tone's share of it, 2 |baseband|^2) shows it whatever
// the key does, the tone taken out. Each value is given the share of its
// noise that is the slow level (1 where the noise has not risen): a
// decoder weighs it as a crash's tail, as heard through that much noise.
// After the crash the AGC has pulled the gain down some 30 dB and lets it
// back over a second: where the noise has fallen far under its slow level
// the value is scaled back up by the excess (the tone with the noise, by
// one gain as the AGC took it). Both only behind an AGC, told by those
// falls: without one, a crash is the noise blanker's.
// Audio whose noise is nothing beside its loudest (a clean signal) is
// heard in full.
// Until an AGC shows itself (the noise falling far and often, looked at
// in every few values) none of that work is done: the values of the first
// minute are kept, and once one shows itself they are gone through as
// they would have been, so that what follows is as if followed from the
// start (shown later than that, the levels start from the watch's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "demodulator.h"

namespace tolvane::dsp {

struct NoiseRiseSettings {
    double valueRate = 500; // baseband values per second
};

class NoiseRise {
  public:
    explicit NoiseRise(const NoiseRiseSettings &settings = {});

    const NoiseRiseSettings &settings() const { return settings_; }
    // The samples a block of baseband values was mixed from (the
    // demodulator's grid: Demodulator::kDecimation to a value, counted
    // from the start) and those values, each scaled by the gain an AGC
    // took from it where the noise has fallen far (see above); `filled`
    // (or none): per value,
    // whether it was made up rather than heard (a blank's fill), where the
    // noise level is kept as it was. `heard` gets per value the share of
    // its noise that is the slow level, at most 1. A block of samples that
    // ends part-way through a value keeps its part for the next; `values`
    // holds as many values as the samples complete.
    void Process(const float *samples, std::size_t count, Baseband *values, std::size_t valueCount,
                 const uint8_t *filled, float *heard);
    void Reset();
    // Whether an AGC has shown itself: until then each value is heard in
    // full and none is scaled.
    bool agc() const { return agc_; }

  private:
    float Take(Baseband &value, float sum, bool heard);
    std::size_t WatchAlone(const float *samples, std::size_t whole, Baseband *values, std::size_t valueCount,
                           const uint8_t *filled, float *heard);
    void Watch(const Baseband &value, double meanSquare, bool heard);
    void Begin();
    double Heard(const Baseband &value, double meanSquare, bool heard);
    double GainBack() const;

    NoiseRiseSettings settings_;
    double riseFollow_; // per value
    double fallFollow_;
    double dipFollow_;
    long riseValues_; // the first values, whose mean is the slow level
    double peakFall_;
    // The squares of the value being summed, in four parts (sample k into
    // part k % 4), the same however the input is cut.
    static constexpr std::size_t kParts = 4;
    std::array<float, kParts> parts_{}; // (four squares of at most 1 each)
    int summed_ = 0;
    // The noise power of the last values, and their median: a few
    // milliseconds' level that one loud value does not lift.
    static constexpr std::size_t kRecent = 7;
    std::array<double, kRecent> recent_{}; // in the order heard, a ring
    std::array<double, kRecent> sorted_{}; // the first held_ of them, sorted
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    std::size_t unmeasured_ = 0; // values in a row not measured
    double fast_ = 0;
    double slowLog_ = 0; // the log of the median, over seconds
    double slow_ = 1;    // and itself
    long count_ = 0;     // values heard
    double loudest_ = 0; // the samples' mean square, a slowly falling peak
    double dips_ = 0;    // the share of values lately far below the slow level

    // Until an AGC shows itself: every kWatchEvery-th value's noise,
    // followed over a few values and over seconds, and the share of
    // those looked at where the first is far under the second.
    static constexpr long kWatchEvery = 8;
    bool agc_ = false;
    long values_ = 0; // values completed
    double watchFast_ = 0;
    double watchSlow_ = 0;
    long watched_ = 0;
    double watchLoudest_ = 0;
    double watchDips_ = 0;
    double watchFastFollow_;
    double watchSlowFollow_;
    double watchDipFollow_;
    double watchPeakFall_;
    // The values of the first minute, while no AGC has shown itself: each
    // with its samples' sum of squares (negative: a blank's fill).
    struct Kept {
        Baseband value;
        float sum;
    };
    std::vector<Kept> kept_;
    bool keeping_ = true;
    std::size_t keptMost_;
};

} // namespace tolvane::dsp
