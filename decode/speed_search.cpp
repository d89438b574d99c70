// SPDX-License-Identifier: MIT
#include "speed_search.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "keying_detector.h"
#include "sequence_reader.h"
#include "units.h"

namespace tolvane::decode {
namespace {

// The running mean spans this share of a dit: near the matched filter's
// gain, with room for a sender who speeds up.
constexpr double kFilterDits = 0.8;
// Filters to start finding the speed from: matched to 60, 30, 15 and 7
// wpm; each refined this many times at most (the speed read through one
// sets the next).
constexpr double kFirstFilterSeconds[] = {0.020, 0.040, 0.080, 0.160};
constexpr int kRefineRounds = 4;
// Faster than any speed read is noise read as keying; slower, marks run
// together by too long a filter.
constexpr double kShortestDitSeconds = 0.018; // 66 wpm
constexpr double kLongestDitSeconds = 0.3;    // 4 wpm
// A first speed is found where enough of the marks read at it fit a dot or
// a dash: noise read as fast keying fits about half.
constexpr int64_t kLeastFirstMarks = 12;
constexpr int64_t kLeastFirstFit = 4;
constexpr double kLeastFirstConsistency = 0.6;
// A sender known to be keying (a skimmer found him) is taken on fewer
// marks where nearly all of them fit: at 12-15 wpm twelve marks take 5 s.
constexpr int64_t kLeastKnownMarks = 8;
constexpr double kKnownConsistency = 0.95;
// Where fewer than this share of the marks read at the speed judged best
// fit, another speed found that misfits at most this share as many of its
// marks may be taken instead (FirstSpeed).
constexpr double kNoisyShare = 0.8;
constexpr double kFewerMisfits = 0.5;
// Noise read through the shortest starting filter comes out near the speed
// it is matched to (48 wpm): faster than this.
constexpr double kNoiseDitSeconds = 0.03; // 40 wpm
// A speed of the ladder below (kWholeStep) read at fixed speed is taken
// over the one found where it is judged this many marks better (FirstSpeed).
constexpr int64_t kLadderBetterFit = 4;
// Deep in noise (below this signal to noise through the filter, a power
// ratio: about +12 dB, -6 dB in 500 Hz at 20 wpm) the marks read one by one
// fit noise read as fast keying as well as the sender: where the speed
// judged best so is that fast, the speed is taken from the stretch read
// whole at each of a ladder of speeds, a step of kWholeStep from
// kWholeSlowestWpm to kWholeFastestWpm, the one that reads it best above
// what the same values with their phases scattered (noise of their power,
// which reads as fast keying just as well) read at it.
constexpr double kDeepSnrInFilter = 16;
constexpr double kWholeSlowestWpm = 10;
constexpr double kWholeFastestWpm = 50;
constexpr double kWholeStep = 1.1;
// The sender starts where the power through a filter this long, over a
// window this long, first stands this far above the noise's; the stretch
// kept starts this long before.
constexpr double kOnsetFilterSeconds = 0.160;
constexpr double kOnsetWindowSeconds = 0.5;
constexpr double kOnsetPowerRatio = 3.0;
constexpr double kBeforeOnsetSeconds = 0.5;
// Through the filter the noise's power is exponential: its tenth
// percentile is this share of its mean.
constexpr double kNoiseTenthPercentile = 0.105;
// Where the quietest single values (summed over the filter) say the noise
// is below this share of what the quietest filtered power says, they are
// taken: keying with no noise at all.
constexpr double kQuietValuesShare = 0.1;
// The speed is checked over the last seconds (more for a slow sender, up
// to the longest) where at least kCheckMarks were read in them and fewer
// than kPoorFit of those fit a dot or a dash. A speed found there is taken
// if it is another speed (kSameSpeed, the log of the ratio: 30 %), fits at
// least kLeastFit marks, and, each read at its own speed, fits kBetterFit
// more than the speed followed. Searches that find nothing better skip
// the next checks, up to kMostSearchesSkipped.
constexpr double kCheckSeconds = 5.0;
constexpr double kCheckDits = 40;
constexpr double kCheckLongestSeconds = 12.0;
constexpr int64_t kCheckMarks = 8;
constexpr double kPoorFit = 0.6;
constexpr double kSameSpeed = 0.26;
constexpr int64_t kLeastFit = 8;
constexpr int64_t kBetterFit = 4;
constexpr int kMostSearchesSkipped = 15;

} // namespace

int FilterLength(double ditSeconds, double rate) {
    return std::clamp(static_cast<int>(std::lround(kFilterDits * ditSeconds * rate)), 2,
                      dsp::KeyingDetector::kMaxLength);
}

std::optional<TimingDecoder> SpeedSearch::FirstSpeed(std::vector<dsp::Baseband> &firstSeconds, bool fewMarks) const {
    // Deep in noise the onset is lost in it: what is trimmed may hold the
    // sender's first seconds.
    const std::vector<dsp::Baseband> heard = firstSeconds;
    TrimLeadingNoise(firstSeconds);
    const std::vector<Found> candidates = Candidates(firstSeconds);
    const Found *best = Best(candidates);
    if (best == nullptr) {
        return std::nullopt;
    }
    // Deep in noise the shortest filter reads noise as keying near its own
    // speed, far faster than a slow sender's: it splits his marks and adds
    // marks of its own, enough of them fitting by chance (his dots as its
    // dashes) to outweigh his few. The longer filters refine to his speed,
    // at which clearly fewer of the marks misfit. Where the best judged is
    // that fast and misfits many, a speed found from more of the starting
    // filters that misfits far fewer is taken; it must then show enough
    // marks of its own, or more seconds are waited for. A fast sender read
    // through too long a filter is found so from that filter alone, and
    // one slower than noise reads keeps his speed. So is a speed found from
    // one starting filter alone, however few it misfits, where another
    // found from more misfits half as many: a 12 wpm sender's dots read
    // through the 30 wpm filter as a 33 wpm sender's dashes fit 14 marks,
    // 82 % of those read, beside his own speed's 11 of 92 %, and read so
    // his first words came out as garbage until the timing decoder had
    // slowed to him, fifteen seconds on (the speed check saw no poor fit
    // to look again for).
    const auto foundFrom = [&](const Found &one) {
        return std::count_if(candidates.begin(), candidates.end(), [&](const Found &other) {
            return std::abs(std::log(other.timing.DitSeconds() / one.timing.DitSeconds())) < kSameSpeed;
        });
    };
    const auto fastAndNoisy = [](const Found &one) {
        return one.share < kNoisyShare && one.timing.DitSeconds() < kNoiseDitSeconds;
    };
    if (fastAndNoisy(*best) || foundFrom(*best) == 1) {
        const Found *clear = nullptr;
        for (const Found &candidate : candidates) {
            if (1 - candidate.share <= kFewerMisfits * (1 - best->share) && candidate.fit >= kLeastFirstFit &&
                foundFrom(candidate) > foundFrom(*best) && (clear == nullptr || candidate.Judged() > clear->Judged())) {
                clear = &candidate;
            }
        }
        best = clear != nullptr ? clear : best;
    }
    // Among static crashes every starting filter may refine to noise's
    // speed (the crashes' blanks cut each of the sender's marks in pieces):
    // his own speed is then none of those found. Where the best judged is
    // that fast and misfits many, the stretch is read at each of the
    // ladder's speeds, and one taken that misfits half as many and is
    // judged kLadderBetterFit above it (an 18.5 wpm sender among crashes at
    // +6 dB, read at 48 wpm from all four filters, 71 % fitting: at 17.7
    // wpm 89 %, judged 13.4 against 8.6).
    if (fastAndNoisy(*best)) { // the best now, perhaps the clearer one
        std::optional<Found> stepped;
        for (double wpm = kWholeSlowestWpm; wpm <= kWholeFastestWpm; wpm *= kWholeStep) {
            Found read{ReadAt(firstSeconds, dsp::DitSeconds(wpm)), 0, 0};
            read.fit = read.timing.Fit();
            read.share = read.timing.Consistency();
            if (1 - read.share <= kFewerMisfits * (1 - best->share) &&
                read.Judged() >= best->Judged() + static_cast<double>(kLadderBetterFit) &&
                (!stepped || read.Judged() > stepped->Judged())) {
                stepped = std::move(read);
            }
        }
        if (stepped) {
            return stepped->timing;
        }
    }
    if (best->timing.DitSeconds() < kNoiseDitSeconds && SnrInFilter(heard, best->timing.DitSeconds()) < kDeepSnrInFilter) {
        if (const double dit = WholeSpeed(heard); dit > 0) {
            firstSeconds = heard;
            return ReadAt(firstSeconds, dit);
        }
    }
    const TimingDecoder &found = best->timing;
    if (found.MarksRead() >= kLeastFirstMarks && found.Fit() >= kLeastFirstFit &&
        found.Consistency() >= kLeastFirstConsistency) {
        return found;
    }
    if (fewMarks && found.MarksRead() >= kLeastKnownMarks && found.Consistency() >= kKnownConsistency) {
        return found;
    }
    return std::nullopt;
}

int SpeedSearch::FastestFilter() const { return FilterLength(kFirstFilterSeconds[0] / kFilterDits, rate_); }

// The probe: the stretch through a detector with a filter of `length`,
// timed at `wpm` (0: found).
TimingDecoder SpeedSearch::ReadThrough(const std::vector<dsp::Baseband> &baseband, int length, double wpm) const {
    dsp::KeyingDetector probe({rate_, length});
    probe.Prime(baseband.data(), baseband.size());
    TimingDecoder timing(1.0 / rate_, wpm);
    std::vector<dsp::KeyingDecision> decisions;
    probe.Process(baseband.data(), baseband.size(), decisions);
    for (const dsp::KeyingDecision &decision : decisions) {
        timing.Tick(decision.keyDown);
    }
    timing.Flush();
    return timing;
}

// From a starting filter, the filter and the speed read through it are
// refined in turn: in deep noise a short filter reads noise as fast
// keying; too long a filter runs marks together.
TimingDecoder SpeedSearch::Refine(const std::vector<dsp::Baseband> &baseband, int length) const {
    TimingDecoder found(1.0 / rate_, 0);
    for (int round = 0; round < kRefineRounds; ++round) {
        const TimingDecoder timing = ReadThrough(baseband, length, 0);
        if (timing.DitSeconds() <= 0) {
            break;
        }
        found = timing;
        const int refined = FilterLength(timing.DitSeconds(), rate_);
        if (refined == length) {
            break;
        }
        length = refined;
    }
    return found;
}

std::vector<SpeedSearch::Found> SpeedSearch::Candidates(const std::vector<dsp::Baseband> &baseband) const {
    std::vector<Found> candidates;
    for (const double seconds : kFirstFilterSeconds) {
        Found candidate{Refine(baseband, FilterLength(seconds / kFilterDits, rate_)), 0, 0};
        const double dit = candidate.timing.DitSeconds();
        if (dit < kShortestDitSeconds || dit > kLongestDitSeconds) {
            continue;
        }
        candidate.fit = FitAt(baseband, dit, &candidate.share);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

const SpeedSearch::Found *SpeedSearch::Best(const std::vector<Found> &candidates) {
    const Found *best = nullptr;
    for (const Found &candidate : candidates) {
        if (best == nullptr || candidate.Judged() > best->Judged()) {
            best = &candidate;
        }
    }
    return best;
}

TimingDecoder SpeedSearch::Search(const std::vector<dsp::Baseband> &baseband, int64_t *fit) const {
    const std::vector<Found> candidates = Candidates(baseband);
    const Found *best = Best(candidates);
    if (fit != nullptr) {
        *fit = best != nullptr ? best->fit : 0;
    }
    return best != nullptr ? best->timing : TimingDecoder(1.0 / rate_, 0);
}

// Power over a window half a second long, so that a burst of noise does
// not count; through a filter long enough that keying at any speed shows,
// however deep in noise. The noise's level is taken from the low powers
// (most of the first seconds being noise where there is any before the
// sender).
void SpeedSearch::TrimLeadingNoise(std::vector<dsp::Baseband> &baseband) const {
    const auto filter = static_cast<std::size_t>(kOnsetFilterSeconds * rate_);
    if (baseband.size() <= filter) {
        return;
    }
    std::vector<double> power;
    power.reserve(baseband.size() - filter);
    std::complex<double> sum{0, 0};
    for (std::size_t i = 0; i < baseband.size(); ++i) {
        sum += std::complex<double>(baseband[i]);
        if (i >= filter) {
            sum -= std::complex<double>(baseband[i - filter]);
            power.push_back(std::norm(sum));
        }
    }
    const auto tenthOf = [](std::vector<double> values) {
        const auto tenth = static_cast<std::ptrdiff_t>(values.size() / 10);
        std::nth_element(values.begin(), values.begin() + tenth, values.end());
        return values[static_cast<std::size_t>(tenth)];
    };
    // Keying with little or no noise fills the filter most of the time, and
    // its gaps show only value by value.
    std::vector<double> single(baseband.size());
    std::transform(baseband.begin(), baseband.end(), single.begin(),
                   [](dsp::Baseband v) { return static_cast<double>(std::norm(v)); });
    const double filtered = tenthOf(power);
    const double valueByValue = tenthOf(std::move(single)) * static_cast<double>(filter);
    const double noise = (valueByValue < kQuietValuesShare * filtered ? valueByValue : filtered) / kNoiseTenthPercentile;
    const auto window = static_cast<std::size_t>(kOnsetWindowSeconds * rate_);
    double windowSum = 0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        windowSum += power[i];
        if (i >= window) {
            windowSum -= power[i - window];
        }
        if (i + 1 >= window && windowSum > kOnsetPowerRatio * noise * static_cast<double>(window)) {
            const std::size_t onset = i + 1 - window; // where the window begins, in the filter's output
            const auto keep = static_cast<std::size_t>(kBeforeOnsetSeconds * rate_);
            if (onset > keep) {
                baseband.erase(baseband.begin(), baseband.begin() + static_cast<std::ptrdiff_t>(onset - keep));
            }
            return;
        }
    }
}

TimingDecoder SpeedSearch::ReadAt(const std::vector<dsp::Baseband> &baseband, double ditSeconds) const {
    return ReadThrough(baseband, FilterLength(ditSeconds, rate_), dsp::WpmOfDit(ditSeconds));
}

int64_t SpeedSearch::FitAt(const std::vector<dsp::Baseband> &baseband, double ditSeconds, double *share) const {
    const TimingDecoder timing = ReadAt(baseband, ditSeconds);
    if (share != nullptr) {
        *share = timing.Consistency();
    }
    return timing.Fit();
}

std::optional<TimingDecoder> SpeedSearch::OtherSpeed(const std::vector<dsp::Baseband> &baseband, double ditSeconds,
                                                     int64_t leastFit, int64_t betterFit, bool byShare) const {
    int64_t fitFound = 0;
    TimingDecoder found = Search(baseband, &fitFound);
    // A few marks (of a slow sender, or noise) say too little.
    if (found.DitSeconds() <= 0 || found.Fit() < leastFit || ditSeconds <= 0 ||
        std::abs(std::log(found.DitSeconds() / ditSeconds)) < kSameSpeed) {
        return std::nullopt;
    }
    if (byShare) {
        double shareFound = 0;
        double shareFollowed = 0;
        const double judgedFound = static_cast<double>(FitAt(baseband, found.DitSeconds(), &shareFound)) * shareFound;
        const double judgedFollowed = static_cast<double>(FitAt(baseband, ditSeconds, &shareFollowed)) * shareFollowed;
        if (judgedFound < judgedFollowed + static_cast<double>(betterFit)) {
            return std::nullopt;
        }
    } else if (fitFound < FitAt(baseband, ditSeconds) + betterFit) {
        return std::nullopt;
    }
    return found;
}

double SpeedSearch::SnrInFilter(const std::vector<dsp::Baseband> &baseband, double ditSeconds) const {
    dsp::KeyingDetector probe({rate_, FilterLength(ditSeconds, rate_)});
    probe.Prime(baseband.data(), baseband.size());
    for (const dsp::Baseband &value : baseband) {
        probe.Step(value);
    }
    return probe.SnrInFilter();
}

double SpeedSearch::WholeScore(const std::vector<dsp::Baseband> &baseband, double ditSeconds) const {
    dsp::KeyingDetector probe({rate_, FilterLength(ditSeconds, rate_)});
    probe.Prime(baseband.data(), baseband.size());
    std::vector<SoftDecision> ticks(baseband.size());
    for (std::size_t i = 0; i < baseband.size(); ++i) {
        const dsp::KeyingDecision decision = probe.Step(baseband[i]);
        ticks[i] = WeighedTick(decision.value, decision.mark, decision.noiseVariance, decision.heard, decision.keyDown);
    }
    const double dot = ditSeconds * rate_;
    SequenceReader reader;
    reader.Read(ticks, {dot, 3 * dot, dot, 3 * dot, 5 * dot});
    return reader.Score();
}

double SpeedSearch::WholeSpeed(const std::vector<dsp::Baseband> &baseband) const {
    // The phases scattered by a fixed sequence (a linear congruential
    // generator's, its top 24 bits a turn): the same on every run.
    std::vector<dsp::Baseband> scattered = baseband;
    uint32_t state = 12345;
    for (dsp::Baseband &value : scattered) {
        state = state * 1664525U + 1013904223U;
        const double turn = static_cast<double>(state >> 8) * (2 * dsp::kPi / (1 << 24));
        value *= dsp::Baseband(static_cast<float>(std::cos(turn)), static_cast<float>(std::sin(turn)));
    }
    double bestGain = 0;
    double bestDit = 0;
    for (double wpm = kWholeSlowestWpm; wpm <= kWholeFastestWpm; wpm *= kWholeStep) {
        const double dit = dsp::DitSeconds(wpm);
        const double gain = WholeScore(baseband, dit) - WholeScore(scattered, dit);
        if (gain > bestGain) {
            bestGain = gain;
            bestDit = dit;
        }
    }
    return bestDit;
}

SpeedCheck::SpeedCheck(double rate) : search_(rate), rate_(rate) {}

std::optional<TimingDecoder> SpeedCheck::Push(const dsp::Baseband &value, const TimingDecoder &followed) {
    if (recent_.capacity() == 0) {
        recent_ = dsp::Ring<dsp::Baseband>(static_cast<std::size_t>(kCheckLongestSeconds * rate_), {0, 0});
    }
    recent_.Push(value);
    // Long enough for a slow sender's marks to say something.
    if (const double dit = followed.DitSeconds(); dit != checkDit_) {
        checkDit_ = dit;
        checkEvery_ = static_cast<int64_t>(std::clamp(kCheckDits * dit, kCheckSeconds, kCheckLongestSeconds) * rate_);
    }
    if (++sinceCheck_ < checkEvery_) {
        return std::nullopt;
    }
    std::optional<TimingDecoder> found = Check(followed);
    sinceCheck_ = 0;
    return found;
}

std::optional<TimingDecoder> SpeedCheck::Check(const TimingDecoder &followed) {
    const int64_t marks = followed.MarksRead() - checkedMarks_;
    const int64_t fitting = followed.MarksFitting() - checkedFitting_;
    checkedMarks_ = followed.MarksRead();
    checkedFitting_ = followed.MarksFitting();
    if (marks < kCheckMarks || fitting >= kPoorFit * static_cast<double>(marks)) {
        return std::nullopt;
    }
    if (searchesToSkip_ > 0) {
        --searchesToSkip_;
        return std::nullopt;
    }
    searchesToSkip_ = std::min(2 * searchesToSkip_ + 1, kMostSearchesSkipped);
    const std::size_t span = std::min(recent_.size(), static_cast<std::size_t>(sinceCheck_));
    std::vector<dsp::Baseband> recent(span);
    for (std::size_t i = 0; i < span; ++i) {
        recent[i] = recent_.Newest(span - 1 - i);
    }
    // Judged by share: the speed followed fits poorly here, and one far too
    // fast (noise read as its dots, the sender's marks as its dashes) fits
    // as many marks as the sender's own among many more that do not.
    std::optional<TimingDecoder> found =
        search_.OtherSpeed(recent, followed.DitSeconds(), kLeastFit, kBetterFit, true);
    if (!found) {
        return std::nullopt;
    }
    searchesToSkip_ = 0;
    return found;
}

} // namespace tolvane::decode
