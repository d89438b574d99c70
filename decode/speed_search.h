// SPDX-License-Identifier: MIT
// Finding a sender's speed on a stretch of baseband. The speed sets the
// detector's filter, and the filter the decisions the speed is judged
// from: each look reads the stretch through a probe detector and a timing
// decoder of its own, and judges a speed by how many of the marks it reads
// fall into dots and dashes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "demodulator.h"
#include "ring.h"
#include "timing_decoder.h"

namespace tolvane::decode {

// The detector's running mean for a dit of `ditSeconds` at `rate` values
// per second, in values.
int FilterLength(double ditSeconds, double rate);

class SpeedSearch {
  public:
    // `rate`: baseband values per second.
    explicit SpeedSearch(double rate) : rate_(rate) {}

    // The first speed of a channel, from its first seconds (which lose the
    // noise before the sender starts): a timing decoder that has found it,
    // or none where too few marks read clearly at any speed. Deep in noise,
    // where the marks read one by one fit noise's own fast speed best, it
    // is the speed that reads the seconds whole best (and they are kept
    // whole). `fewMarks`: the sender is known to be keying (a skimmer found
    // him), and fewer marks than otherwise, nearly all fitting, are enough.
    std::optional<TimingDecoder> FirstSpeed(std::vector<dsp::Baseband> &firstSeconds, bool fewMarks = false) const;
    // The filter to read with where no speed is known.
    int FastestFilter() const;
    // Drops the noise before the sender starts from `baseband`, up to a
    // little before the power of the tone first shows.
    void TrimLeadingNoise(std::vector<dsp::Baseband> &baseband) const;
    // The best of the speeds found from each starting filter, judged by how
    // well each reads the stretch; none (a dit of 0) where nothing is read
    // as keying at a plausible speed. `fit`, if given, takes how well the
    // one found reads it (FitAt).
    TimingDecoder Search(const std::vector<dsp::Baseband> &baseband, int64_t *fit = nullptr) const;
    // How well a speed reads a stretch: the marks that fit a dot or a dash
    // at it, less those that do not, read through its filter. `share`, if
    // given, takes the share of the marks read that fit.
    int64_t FitAt(const std::vector<dsp::Baseband> &baseband, double ditSeconds, double *share = nullptr) const;
    // The stretch read at a speed, through its filter: what FitAt judges.
    TimingDecoder ReadAt(const std::vector<dsp::Baseband> &baseband, double ditSeconds) const;
    // Another speed than `ditSeconds` that reads the stretch clearly better:
    // one found that is not within 30 % of it, fits at least `leastFit`
    // marks, and, each read at its own speed, fits `betterFit` more than it
    // (`byShare`: the marks that fit, each speed's weighed by the share of
    // its marks that fit, as the search weighs them).
    std::optional<TimingDecoder> OtherSpeed(const std::vector<dsp::Baseband> &baseband, double ditSeconds,
                                            int64_t leastFit, int64_t betterFit, bool byShare = false) const;

  private:
    // Deep in noise, the speed that reads a stretch whole (SequenceReader)
    // clearly better than noise of its power: a dit, or 0 where none does.
    double WholeSpeed(const std::vector<dsp::Baseband> &baseband) const;
    // How well a speed reads a stretch whole, through its filter
    // (SequenceReader::Score).
    double WholeScore(const std::vector<dsp::Baseband> &baseband, double ditSeconds) const;
    // The signal to noise the filter for `ditSeconds` shows at the end of a
    // stretch (KeyingDetector::SnrInFilter, primed on it and fed it).
    double SnrInFilter(const std::vector<dsp::Baseband> &baseband, double ditSeconds) const;

    // A speed found from one starting filter, with how well it reads the
    // stretch (FitAt).
    struct Found {
        TimingDecoder timing;
        int64_t fit;
        double share;
        // Weighed by the share of the marks that fit: noise read at too
        // fast a speed adds marks of its own, some of which fit by chance.
        double Judged() const { return static_cast<double>(fit) * share; }
    };
    // The speeds found from each starting filter, within the speeds read.
    std::vector<Found> Candidates(const std::vector<dsp::Baseband> &baseband) const;
    // The one judged best; none where there are none.
    static const Found *Best(const std::vector<Found> &candidates);
    TimingDecoder Refine(const std::vector<dsp::Baseband> &baseband, int length) const;
    TimingDecoder ReadThrough(const std::vector<dsp::Baseband> &baseband, int length, double wpm) const;

    double rate_;
};

// Checks the speed followed against the last seconds of baseband: where
// their marks mostly fit neither a dot nor a dash (a speed found on a
// stretch that was mostly noise, or a new sender on the channel), the
// speed is searched for afresh on them, and given where it reads them
// clearly better.
class SpeedCheck {
  public:
    explicit SpeedCheck(double rate);

    // One value, as the detector takes it, and the timing followed: a speed
    // to take instead, now and then.
    std::optional<TimingDecoder> Push(const dsp::Baseband &value, const TimingDecoder &followed);

  private:
    std::optional<TimingDecoder> Check(const TimingDecoder &followed);

    SpeedSearch search_;
    double rate_;
    // The last seconds of baseband.
    dsp::Ring<dsp::Baseband> recent_;
    int64_t sinceCheck_ = 0;
    // Values between checks, worked out again only when the dit followed
    // changes (it was a good part of a value's cost).
    double checkDit_ = -1;
    int64_t checkEvery_ = 0;
    int64_t checkedMarks_ = 0;
    int64_t checkedFitting_ = 0;
    int searchesToSkip_ = 0;
};

} // namespace tolvane::decode
