// SPDX-License-Identifier: MIT
#include "sender_model.h"

#include <algorithm>
#include <cmath>

#include "units.h"

namespace tolvane::decode {
namespace {

// How fast the lengths followed move toward each mark or gap read.
constexpr double kMarkFollow = 0.2;
constexpr double kGapFollow = 0.1;
// A mark is learned from within these shares of its group's length, and
// fits the group (is counted as keying read at the right speed) within the
// narrower ones.
constexpr double kLearnedMarkFrom = 0.5;
constexpr double kLearnedMarkTo = 2.0;
constexpr double kFittingMarkFrom = 0.65;
constexpr double kFittingMarkTo = 1.5;
// Dots and dashes of 5 to 60 wpm, with room for weighting and jitter; a
// dash stays two to five dots long, so that a sender who sends only dots
// (or only dashes) for a while does not leave the other stale.
constexpr double kShortestDot = 0.012;
constexpr double kLongestDot = 0.4;
constexpr double kShortestDashDots = 2;
constexpr double kLongestDashDots = 5;
// The gap within a character stays within these shares of a dit.
constexpr double kShortestElementGapDits = 0.3;
constexpr double kLongestElementGapDits = 2;
// Among the first marks, two groups this far apart are dots and dashes;
// closer, they are one length of mark. Of the first gaps, those shorter
// than this many dits are within characters.
constexpr double kDotsAndDashes = 1.8;
constexpr double kFirstElementGapDits = 2;
// A mark below this share of the median mark is noise, when finding speed.
constexpr double kNoiseMarkShare = 0.35;
// Two groups of gaps closer than this are one group with some spread.
constexpr double kDistinctGroups = 1.45;
// The most a word gap can be of a character gap (7/3, and jitter).
constexpr double kLongestWordToCharGap = 3.5;
// A gap this many word gaps long is a pause.
constexpr double kPauseWordGaps = 2;
// Gaps between characters seen before the spacing is taken as known even
// if they all look alike.
constexpr std::size_t kGapsToKnowSpacing = 8;
// Gaps enough to tell a usual one, how near two pieces and a dot come to
// it (a share of it) for a gap split by a mark of noise, and the share of
// the gaps that must lie that near it (a steady sender's spacing).
constexpr std::size_t kLeastGapsForSplit = 4;
constexpr double kSplitGapTolerance = 0.15;
constexpr double kSteadyGapsShare = 2.0 / 3;
// Character gaps of standard spacing (3 dits) with jitter stay below this.
constexpr double kLongestCharGapDits = 4.2;
// The last marks looked at for a change of speed: where no more than
// kPoorLastFit of them fit, the speed they show is taken if at least
// kLeastLastFit of them fit it, kBetterLastFit more than fit the speed
// followed, and it is another speed (kOtherSpeed, the log of the ratio).
constexpr std::size_t kLastMarks = 6;
constexpr int kPoorLastFit = 4;
constexpr int kLeastLastFit = 5;
constexpr int kBetterLastFit = 2;
constexpr double kOtherSpeed = 0.26;
constexpr double kTightLastFit = 0.22; // of the log of the ratio: a quarter
// The most the lengths are scaled at once (of the log of the ratio).
constexpr double kMostSpeedStep = 0.25;

double GeometricMean(double a, double b) { return std::sqrt(a * b); }

} // namespace

// The best of all splits of the sorted values, which a handful allows; a
// median is a centre that a stray value (a pause, a lost mark) does not move.
void TwoGroups(std::vector<double> values, double &low, double &high) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    std::vector<double> sums(n + 1, 0.0);
    std::vector<double> squares(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::log(values[i]);
        sums[i + 1] = sums[i] + v;
        squares[i + 1] = squares[i] + v * v;
    }
    const auto spread = [&](std::size_t from, std::size_t to) { // sum of squared deviations
        const double count = static_cast<double>(to - from);
        const double sum = sums[to] - sums[from];
        return squares[to] - squares[from] - sum * sum / count;
    };
    std::size_t best = 0;
    double bestSpread = spread(0, n);
    for (std::size_t split = 1; split < n; ++split) {
        const double total = spread(0, split) + spread(split, n);
        if (total < bestSpread - 1e-12) {
            bestSpread = total;
            best = split;
        }
    }
    if (best == 0) {
        low = high = values[n / 2];
        return;
    }
    low = values[best / 2];
    high = values[best + (n - best) / 2];
}

void SenderModel::FixSpeed(double ditSeconds) {
    fixed_ = true;
    dit_ = ditSeconds;
    dotMean_ = ditSeconds;
    dashMean_ = 3 * ditSeconds;
    elementGapMean_ = ditSeconds;
    UpdateBoundaries();
}

void SenderModel::Hold(bool held) {
    if (held && !held_ && !fixed_) {
        dotMean_ = dit_;
        dashMean_ = 3 * dit_;
        elementGapMean_ = dit_;
        UpdateDit();
    }
    held_ = held;
}

bool SenderModel::FindSpeed(std::vector<double> marks, const std::vector<double> &gaps) {
    // Marks far shorter than the typical one are noise that got through.
    if (!marks.empty()) {
        std::vector<double> sorted = marks;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double shortest = kNoiseMarkShare * sorted[sorted.size() / 2];
        marks.erase(std::remove_if(marks.begin(), marks.end(), [&](double m) { return m < shortest; }), marks.end());
    }
    if (marks.empty()) {
        return false;
    }
    double low = 0;
    double high = 0;
    TwoGroups(marks, low, high);
    if (high >= kDotsAndDashes * low) {
        dotMean_ = low;
        dashMean_ = high;
    } else {
        // One length of mark: dots or dashes, told by the gaps between
        // elements, which last a dit.
        const double mark = GeometricMean(low, high);
        double shortGap = mark;
        if (!gaps.empty()) {
            double longGap = 0;
            TwoGroups(gaps, shortGap, longGap);
        }
        const bool dashes = mark > 2 * shortGap;
        dotMean_ = dashes ? mark / 3 : mark;
        dashMean_ = dashes ? mark : 3 * mark;
    }
    ClampMarks();
    dit_ = (dotMean_ + dashMean_) / 4;
    const double elementLimit = kFirstElementGapDits * dit_;
    double elementSum = 0;
    int elementCount = 0;
    for (const double gap : gaps) {
        if (gap < elementLimit) {
            elementSum += gap;
            ++elementCount;
        }
    }
    elementGapMean_ = elementCount > 0 ? elementSum / elementCount : dit_;
    UpdateDit();
    return true;
}

void SenderModel::AdoptSpeed(const SenderModel &other) {
    if (fixed_) {
        return;
    }
    dit_ = other.dit_;
    dotMean_ = other.dotMean_;
    dashMean_ = other.dashMean_;
    elementGapMean_ = other.elementGapMean_;
    UpdateDit();
}

void SenderModel::ScaleSpeed(double logRatio) {
    if (fixed_) {
        return;
    }
    const double scale = std::exp(std::clamp(logRatio, -kMostSpeedStep, kMostSpeedStep));
    dotMean_ = std::clamp(dotMean_ * scale, kShortestDot, kLongestDot);
    dashMean_ = std::clamp(dashMean_ * scale, kShortestDashDots * dotMean_, kLongestDashDots * dotMean_);
    elementGapMean_ *= scale;
    UpdateDit();
}

bool SenderModel::IsDash(double markSeconds) const { return markSeconds > GeometricMean(dotMean_, dashMean_); }

bool SenderModel::Fits(double markSeconds, bool dash) const {
    const double expected = dash ? dashMean_ : dotMean_;
    return markSeconds > kFittingMarkFrom * expected && markSeconds < kFittingMarkTo * expected;
}

double SenderModel::Doubt(double markSeconds) const {
    return std::abs(std::log(markSeconds / GeometricMean(dotMean_, dashMean_)));
}

void SenderModel::LearnMark(double seconds, bool dash) {
    if (fixed_ || held_) {
        return;
    }
    double &mean = dash ? dashMean_ : dotMean_;
    if (seconds > kLearnedMarkFrom * mean && seconds < kLearnedMarkTo * mean) {
        mean += kMarkFollow * (seconds - mean);
    }
    ClampMarks();
    UpdateDit();
}

void SenderModel::LearnElementGap(double seconds) {
    if (fixed_ || held_) {
        return;
    }
    elementGapMean_ += kGapFollow * (seconds - elementGapMean_);
    elementGapMean_ = std::clamp(elementGapMean_, kShortestElementGapDits * dit_, kLongestElementGapDits * dit_);
    UpdateDit();
}

void SenderModel::ClampMarks() {
    dotMean_ = std::clamp(dotMean_, kShortestDot, kLongestDot);
    dashMean_ = std::clamp(dashMean_, kShortestDashDots * dotMean_, kLongestDashDots * dotMean_);
}

// A dot and the gap after it last two dits, a dash and its gap four,
// whatever the weighting (or a detector's bias) moves between marks and
// gaps.
void SenderModel::UpdateDit() {
    dit_ = elementGapMean_ > 0 ? (dotMean_ + dashMean_ + 2 * elementGapMean_) / 6 : (dotMean_ + dashMean_) / 4;
    UpdateBoundaries();
}

void SenderModel::NoteRun(bool mark, double seconds) {
    lastRuns_[lastRunNext_] = {mark, seconds};
    lastRunNext_ = (lastRunNext_ + 1) % lastRuns_.size();
    lastRunCount_ = std::min(lastRunCount_ + 1, lastRuns_.size());
}

// The runs back to the kLastMarks-th mark, the latest first.
void SenderModel::LastRuns(std::vector<double> &marks, std::vector<double> &gaps) const {
    for (std::size_t back = 1; back <= lastRunCount_ && marks.size() < kLastMarks; ++back) {
        const Noted &run = lastRuns_[(lastRunNext_ + lastRuns_.size() - back) % lastRuns_.size()];
        (run.mark ? marks : gaps).push_back(run.seconds);
    }
}

int SenderModel::LastFitting(const std::vector<double> &marks) const {
    return static_cast<int>(std::count_if(marks.begin(), marks.end(), [&](double m) { return Fits(m, IsDash(m)); }));
}

bool SenderModel::TakeSpeedOfLastMarks() {
    std::vector<double> marks;
    std::vector<double> gaps;
    marks.reserve(lastRuns_.size()); // room for all at once: a mark a call
    gaps.reserve(lastRuns_.size());
    LastRuns(marks, gaps);
    if (fixed_ || held_ || marks.size() < kLastMarks) {
        return false;
    }
    const int fitFollowed = LastFitting(marks);
    lastFitPoorly_ = fitFollowed <= kPoorLastFit;
    if (!lastFitPoorly_) {
        return false;
    }
    SenderModel last;
    if (!last.FindSpeed(marks, gaps) || last.dit_ < dsp::DitSeconds(dsp::kMaxWpm) ||
        last.dit_ > dsp::DitSeconds(dsp::kMinWpm) || std::abs(std::log(last.dit_ / dit_)) < kOtherSpeed) {
        return false;
    }
    const int fitLast = last.LastFitting(marks);
    if (fitLast < kLeastLastFit || fitLast < fitFollowed + kBetterLastFit) {
        return false;
    }
    // Keying: every mark near a dot or a dash of its own. Marks run together
    // by a filter too long for a sender who sped up fit a slower speed
    // loosely, at lengths of every kind.
    const bool tight = std::all_of(marks.begin(), marks.end(), [&](double m) {
        return std::abs(std::log(m / (last.IsDash(m) ? last.dashMean_ : last.dotMean_))) < kTightLastFit;
    });
    if (!tight) {
        return false;
    }
    AdoptSpeed(last);
    lastRunCount_ = 0;
    lastFitPoorly_ = false;
    return true;
}

void SenderModel::RememberGap(double dits) {
    if (twoGapGroups_ && dits > kPauseWordGaps * wordGapDits_) {
        return; // a pause, or marks lost to a fade: no measure of spacing
    }
    gaps_[gapNext_] = dits;
    gapNext_ = (gapNext_ + 1) % gaps_.size();
    gapCount_ = std::min(gapCount_ + 1, gaps_.size());
    UpdateGapGroups();
}

void SenderModel::ForgetSpacing() {
    lastRunCount_ = 0;
    lastFitPoorly_ = false;
    twoGapGroups_ = false;
    stretched_ = false;
    gapCount_ = 0;
    gapNext_ = 0;
    charGapDits_ = 3;
    wordGapDits_ = 0;
    UpdateBoundaries();
}

void SenderModel::ForgetLastGap() {
    if (gapCount_ == 0) {
        return;
    }
    gapNext_ = (gapNext_ + gaps_.size() - 1) % gaps_.size();
    --gapCount_;
    UpdateGapGroups();
}

bool SenderModel::IsGapPiece(double dits) const { return stretched_ && dits * kDistinctGroups < usualGapDits_; }

bool SenderModel::SpacingKnown() const { return twoGapGroups_ || gapCount_ >= kGapsToKnowSpacing; }

bool SenderModel::IsPause(double dits) const {
    return dits >= kPauseWordGaps * (wordGapDits_ > 0 ? wordGapDits_ : kAssumedWordGapDits);
}

// The groups of the gaps remembered: run when one is added, not per mark.
void SenderModel::UpdateGapGroups() {
    std::vector<double> ordered(gapCount_); // the oldest first
    for (std::size_t i = 0; i < gapCount_; ++i) {
        ordered[i] = gaps_[(gapNext_ + gaps_.size() - gapCount_ + i) % gaps_.size()];
    }
    // A mark that noise keyed into a gap splits it in two shorter ones in a
    // row, which with a dot between them make up a usual gap. Where most
    // gaps are that long (a Farnsworth sender's character gaps, which hold
    // such a mark now and then), the pieces, taken for his character gaps,
    // would make his character gaps word gaps and his word gaps pauses:
    // they say nothing of the spacing.
    std::vector<bool> split(gapCount_, false);
    stretched_ = false;
    if (gapCount_ >= kLeastGapsForSplit) {
        std::vector<double> sorted = ordered;
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        const double usual = *middle;
        const auto piece = [&](double gap) { return gap * kDistinctGroups < usual; };
        const auto steady = static_cast<std::size_t>(std::count_if(ordered.begin(), ordered.end(), [&](double gap) {
            return std::abs(gap - usual) <= kSplitGapTolerance * usual;
        }));
        stretched_ = usual >= kLongestCharGapDits &&
                     static_cast<double>(steady) >= kSteadyGapsShare * static_cast<double>(gapCount_);
        usualGapDits_ = usual;
        for (std::size_t i = 1; stretched_ && i < gapCount_; ++i) {
            if (!split[i - 1] && piece(ordered[i - 1]) && piece(ordered[i]) &&
                std::abs(ordered[i - 1] + 1 + ordered[i] - usual) <= kSplitGapTolerance * usual) {
                split[i - 1] = true;
                split[i] = true;
            }
        }
    }
    // Gaps split by noise (a lost element, a spurious one) come out shorter
    // than any sender's character gap; they say nothing of the spacing.
    std::vector<double> spacing;
    for (std::size_t i = 0; i < gapCount_; ++i) {
        if (ordered[i] >= kShortestCharGapDits && !split[i]) {
            spacing.push_back(ordered[i]);
        }
    }
    if (!spacing.empty()) {
        double low = 0;
        double high = 0;
        TwoGroups(spacing, low, high);
        // Word gaps are at most 7/3 of character gaps, Farnsworth or not
        // (with jitter, a little more): a longer group is of pauses, which
        // say nothing of the spacing.
        if (high > kLongestWordToCharGap * low) {
            spacing.erase(std::remove_if(spacing.begin(), spacing.end(),
                                         [&](double gap) { return gap > kLongestWordToCharGap * low; }),
                          spacing.end());
            TwoGroups(spacing, low, high);
        }
        const double centre = GeometricMean(low, high);
        twoGapGroups_ = high >= kDistinctGroups * low;
        if (twoGapGroups_) {
            charGapDits_ = low;
            wordGapDits_ = high;
        } else if (centre < kLongestCharGapDits) {
            // One group so far: the character gaps of a text's first word.
            charGapDits_ = centre;
            wordGapDits_ = 0;
        } else if (centre < kLongestWordToCharGap * kLongestCharGapDits) {
            // One group of long gaps: word gaps (5 or 7 dits) between
            // one-letter words, or Farnsworth's stretched character gaps;
            // taken for word gaps until shorter ones show up.
            charGapDits_ = 3;
            wordGapDits_ = centre;
        } else {
            charGapDits_ = 3; // longer still: pauses, which tell nothing
            wordGapDits_ = 0;
        }
    }
    UpdateBoundaries();
}

void SenderModel::UpdateBoundaries() {
    const double wordBoundaryDits = wordGapDits_ > 0 ? GeometricMean(charGapDits_, wordGapDits_)
                                                     : std::max(charGapDits_ * kDistinctGroups, kLongestCharGapDits);
    elementCharBoundary_ = GeometricMean(elementGapMean_, charGapDits_ * dit_);
    charWordBoundary_ = wordBoundaryDits * dit_;
}

} // namespace tolvane::decode
