// SPDX-License-Identifier: MIT
#include "timing_decoder.h"

#include "units.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tolvane::decode {
namespace {

// Marks held before the speed is judged: about three characters.
constexpr int kAcquireMarks = 12;
// Before the speed is known a glitch is anything shorter than a quarter
// of a dit at 60 wpm, the fastest speed read.
constexpr double kFirstGlitchSeconds = 0.005;
constexpr double kGlitchDits = 0.3;
// How fast the tracked lengths follow the sender.
constexpr double kMarkFollow = 0.2;
constexpr double kGapFollow = 0.1;
// Dots and dashes of 5 to 60 wpm, with room for weighting and jitter.
constexpr double kShortestDot = 0.012;
constexpr double kLongestDot = 0.4;
// Two groups of gaps closer than this are one group with some spread.
constexpr double kDistinctGroups = 1.45;
// A mark below this share of the median mark is noise, when judging speed.
constexpr double kNoiseMarkShare = 0.35;
// The most a word gap can be of a character gap (7/3, and jitter).
constexpr double kLongestWordToCharGap = 3.5;
// A gap this many word gaps long is a pause.
constexpr double kPauseWordGaps = 2;
// The word gap assumed while none has been measured.
constexpr double kAssumedWordGapDits = 7;
// A mark this near the dot/dash boundary (log ratio) may be turned to make
// sense of a pattern.
constexpr double kTurnableDoubt = 0.35;
// Gaps between characters seen before the spacing is taken as known even
// if they all look alike (until then the text is held, its spaces open).
constexpr std::size_t kGapsToKnowSpacing = 8;
// A character is read as two where it means nothing as one, at a gap
// this much longer than the gaps within characters.
constexpr double kSplitGapRatio = 1.4;
// The lengths followed move this far (of the log of the ratio) toward each
// character read whole of at least this many elements, at most this far
// for a stretch.
constexpr double kReadSpeedFollow = 0.2;
constexpr int kLeastElementsToTime = 2;
constexpr double kMostSpeedStep = 0.25;
constexpr double kReadAgainError = 0.05;
// Keying read whole is given out at word gaps, or where none comes for
// this long at gaps between characters that end this far back (the last
// marks read may still be read otherwise as more come).
constexpr double kLongestSequenceSeconds = 10.0;
constexpr double kSettledSeconds = 1.0;
// A character of one mark shorter than this share of a dot is noise.
constexpr double kShortestLoneDot = 0.5;
// Heavy weighting takes a character gap down to 2.6 dits, jitter a little
// further; shorter gaps are elements lost or found in noise.
constexpr double kShortestCharGapDits = 2.2;
// Character gaps of standard spacing (3 dits) with jitter stay below this.
constexpr double kLongestCharGapDits = 4.2;

double GeometricMean(double a, double b) { return std::sqrt(a * b); }

// Splits the values into a short and a long group where the spread of
// their logarithms within the groups is least (the best of all splits of
// the sorted values, which a handful allows); each group's centre is its
// median, which a stray value (a pause, a lost mark) does not move. With no
// split worth making both centres are the median of all.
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

} // namespace

TimingDecoder::TimingDecoder(double tickSeconds, double lockedWpm)
    : tick_(tickSeconds), lockedDit_(lockedWpm > 0 ? dsp::DitSeconds(lockedWpm) : 0) {
    Reset();
}

void TimingDecoder::AdoptSpeed(const TimingDecoder &other) {
    if (!other.acquired_ || lockedDit_ > 0) {
        return;
    }
    dit_ = other.dit_;
    dotMean_ = other.dotMean_;
    dashMean_ = other.dashMean_;
    elementGapMean_ = other.elementGapMean_;
    acquired_ = true;
    UpdateDit();
}

void TimingDecoder::Reset() {
    carriedGap_ = 0;
    current_ = {};
    previous_ = {};
    havePrevious_ = false;
    previousCommitted_ = false;
    started_ = false;
    held_.clear();
    heldMarks_ = 0;
    EndCharacter();
    ReadSequence(ticks_, Commit::kAll);
    if (!heldText_.empty()) {
        ReleaseHeldText();
    }
    spacingKnown_ = false;
    twoGapGroups_ = false;
    gapCount_ = 0;
    gapNext_ = 0;
    charGapDits_ = 3;
    wordGapDits_ = 0;
    acquired_ = lockedDit_ > 0;
    if (acquired_) {
        dit_ = lockedDit_;
        dotMean_ = lockedDit_;
        dashMean_ = 3 * lockedDit_;
        elementGapMean_ = lockedDit_;
    }
    UpdateBoundaries();
}

double TimingDecoder::GlitchSeconds() const { return acquired_ ? kGlitchDits * dit_ : kFirstGlitchSeconds; }

int64_t TimingDecoder::Fit() const { return 2 * marksFitting_ - marksRead_; }

double TimingDecoder::Consistency() const {
    return marksRead_ > 0 ? static_cast<double>(marksFitting_) / static_cast<double>(marksRead_) : 0.0;
}

double TimingDecoder::Wpm() const { return acquired_ && dit_ > 0 ? dsp::WpmOfDit(dit_) : 0.0; }

std::string TimingDecoder::TakeText() {
    std::string taken;
    taken.swap(text_);
    return taken;
}

void TimingDecoder::Tick(bool keyDown, const SoftDecision &soft, bool readWhole) {
    const bool first = soft_.empty();
    if (first) {
        soft_.assign(kSoftTicks, SoftDecision{});
        softFrom_ = ticks_;
    }
    wantWhole_ = readWhole;
    if (first || !acquired_) {
        readWhole_ = readWhole; // nothing has been read yet
    }
    soft_[static_cast<std::size_t>(ticks_) & (kSoftTicks - 1)] = soft;
    soft_[static_cast<std::size_t>(ticks_) & (kSoftTicks - 1)].keyDown = keyDown;
    Step(keyDown);
}

void TimingDecoder::Tick(bool keyDown) {
    softFrom_ = ticks_ + 1; // nothing more known of this tick
    Step(keyDown);
}

void TimingDecoder::Step(bool keyDown) {
    ++ticks_;
    if (!started_) {
        if (!keyDown) {
            return; // silence before the first mark means nothing
        }
        started_ = true;
        current_ = {true, 0, ticks_ - 1};
    }
    if (keyDown != current_.mark) {
        EndRun(keyDown, tick_);
    } else {
        current_.seconds += tick_;
    }
    if (havePrevious_ && !previousCommitted_ && current_.seconds >= GlitchSeconds()) {
        previousCommitted_ = true;
        CommitRun(previous_);
    }
    if (!current_.mark && (previousCommitted_ || !havePrevious_)) {
        WatchOngoingGap();
    }
}

void TimingDecoder::TickRun(bool keyDown, int64_t ticks) {
    if (ticks <= 0) {
        return;
    }
    const int64_t end = ticks_ + ticks;
    Tick(keyDown);
    if (started_ && current_.mark == keyDown && ticks > 1) {
        current_.seconds += static_cast<double>(ticks - 1) * tick_;
        Tick(keyDown); // one more, to run the checks on the new length
        current_.seconds -= tick_;
    }
    ticks_ = end;
    softFrom_ = end;
}

// The run in progress has ended. A run too short to be keying is a glitch:
// it joins the runs on either side into one.
void TimingDecoder::EndRun(bool nextKeyDown, double seconds) {
    if (current_.seconds < GlitchSeconds()) {
        if (havePrevious_ && !previousCommitted_) {
            current_ = {previous_.mark, previous_.seconds + current_.seconds + seconds, previous_.start};
            havePrevious_ = false;
            return;
        }
        if (!havePrevious_ && current_.mark) { // a first mark that was only noise
            started_ = false;
            current_ = {};
            return;
        }
    }
    previous_ = current_;
    havePrevious_ = true;
    previousCommitted_ = false;
    current_ = {nextKeyDown, seconds, ticks_ - 1};
}

void TimingDecoder::CommitRun(const Run &run) {
    if (acquired_) {
        Classify(run);
        return;
    }
    held_.push_back(run);
    if (run.mark && ++heldMarks_ >= kAcquireMarks) {
        Acquire();
    }
}

void TimingDecoder::Classify(const Run &run) {
    if (run.mark) {
        if (charEnded_) {
            charStart_ = run.start;
            charMarks_.clear();
        }
        charEnd_ = run.start + std::lround(run.seconds / tick_);
        if (charMarks_.size() < kMostMarksRead) {
            charMarks_.emplace_back(static_cast<int>(run.start - charStart_), static_cast<int>(charEnd_ - charStart_));
        }
        ClassifyMark(run.seconds);
    } else {
        ClassifyGap(run.seconds);
        // A stretch with no word gap in it is given out at gaps between
        // characters.
        if (run.seconds >= elementCharBoundary_ &&
            static_cast<double>(ticks_ - sequenceFrom_) * tick_ >= kLongestSequenceSeconds) {
            ReadSequence(ticks_, Commit::kAtCharacterGaps);
        }
    }
}

void TimingDecoder::ClassifyMark(double seconds) {
    if (charEnded_) {
        pattern_ = morse::kEmptyPacked;
        elements_ = 0;
        overflow_ = false;
        charEnded_ = false;
        wordEnded_ = false;
    }
    const bool dash = seconds > GeometricMean(dotMean_, dashMean_);
    ++marksRead_;
    const double expected = dash ? dashMean_ : dotMean_;
    if (seconds > 0.65 * expected && seconds < 1.5 * expected) {
        ++marksFitting_;
    }
    if (static_cast<std::size_t>(elements_) < kMostMarksRead) {
        dashes_[static_cast<std::size_t>(elements_)] = dash;
    }
    if (++elements_ > morse::kMaxElements) {
        overflow_ = true;
    } else {
        pattern_ = morse::AddElement(pattern_, dash);
        // How sure the call was: how far the mark is from the boundary.
        doubt_[static_cast<std::size_t>(elements_ - 1)] = std::abs(std::log(seconds / GeometricMean(dotMean_, dashMean_)));
    }
    if (lockedDit_ > 0) {
        return;
    }
    // A mark far off the group it falls in (noise cut into a mark, two
    // marks run together) is read, but not learned from.
    double &mean = dash ? dashMean_ : dotMean_;
    if (seconds > 0.5 * mean && seconds < 2 * mean) {
        mean += kMarkFollow * (seconds - mean);
    }
    dotMean_ = std::clamp(dotMean_, kShortestDot, kLongestDot);
    // A dash stays two to five dots long, so that a sender who sends only
    // dots (or only dashes) for a while does not leave the other stale.
    dashMean_ = std::clamp(dashMean_, 2 * dotMean_, 5 * dotMean_);
    UpdateDit();
}

// A dot and the gap after it last two dits, a dash and its gap four,
// whatever the weighting (or a detector's bias) moves between marks and
// gaps.
void TimingDecoder::UpdateDit() {
    dit_ = elementGapMean_ > 0 ? (dotMean_ + dashMean_ + 2 * elementGapMean_) / 6 : (dotMean_ + dashMean_) / 4;
    UpdateBoundaries();
}

void TimingDecoder::ClassifyGap(double seconds) {
    if (seconds < elementCharBoundary_) {
        if (lockedDit_ == 0) {
            elementGapMean_ += kGapFollow * (seconds - elementGapMean_);
            elementGapMean_ = std::clamp(elementGapMean_, 0.3 * dit_, 2 * dit_);
            UpdateDit();
        }
        return;
    }
    EndCharacter();
    seconds += carriedGap_;
    carriedGap_ = 0;
    gapBeforeDits_ = seconds / dit_;
    if (!replaying_) {
        RememberGap(gapBeforeDits_); // may settle the spacing, and let the held text go
    }
    if (seconds >= charWordBoundary_) {
        EmitWordSpace();
    }
}

void TimingDecoder::WatchOngoingGap() {
    if (!acquired_ || (charEnded_ && wordEnded_)) {
        return;
    }
    if (current_.seconds >= elementCharBoundary_) {
        EndCharacter();
    }
    if (current_.seconds + carriedGap_ >= charWordBoundary_) {
        if (sequenceGap_ != current_.start) {
            sequenceGap_ = current_.start; // once a gap
            SwitchReading();
        }
        EmitWordSpace();
    }
    if (lonePending_ && decodedAny_ && IsPause(current_.seconds / dit_)) {
        lonePending_ = false; // a pause after it too: noise
    }
}

void TimingDecoder::Acquire() {
    std::vector<double> marks;
    std::vector<double> gaps;
    for (const Run &run : held_) {
        (run.mark ? marks : gaps).push_back(run.seconds);
    }
    // Marks far shorter than the typical one are noise that got through.
    if (!marks.empty()) {
        std::vector<double> sorted = marks;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double shortest = kNoiseMarkShare * sorted[sorted.size() / 2];
        marks.erase(std::remove_if(marks.begin(), marks.end(), [&](double m) { return m < shortest; }), marks.end());
    }
    if (marks.empty()) {
        held_.clear();
        return;
    }
    double low = 0;
    double high = 0;
    TwoGroups(marks, low, high);
    if (high >= 1.8 * low) {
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
    dotMean_ = std::clamp(dotMean_, kShortestDot, kLongestDot);
    dashMean_ = std::clamp(dashMean_, 2 * dotMean_, 5 * dotMean_);
    dit_ = (dotMean_ + dashMean_) / 4;
    const double elementLimit = 2 * dit_;
    double elementSum = 0;
    int elementCount = 0;
    for (const double gap : gaps) {
        if (gap < elementLimit) {
            elementSum += gap;
            ++elementCount;
        }
    }
    elementGapMean_ = elementCount > 0 ? elementSum / elementCount : dit_;
    acquired_ = true;
    UpdateDit();
    // The gaps held tell the character and word spacing before any of them
    // is classified.
    for (const double gap : gaps) {
        if (gap >= elementCharBoundary_) {
            RememberGap(gap / dit_);
        }
    }
    replaying_ = true;
    for (const Run &run : held_) {
        Classify(run);
    }
    replaying_ = false;
    held_.clear();
    heldMarks_ = 0;
}

void TimingDecoder::RememberGap(double dits) {
    if (twoGapGroups_ && dits > kPauseWordGaps * wordGapDits_) {
        return; // a pause, or marks lost to a fade: no measure of spacing
    }
    gaps_[gapNext_] = dits;
    gapNext_ = (gapNext_ + 1) % gaps_.size();
    gapCount_ = std::min(gapCount_ + 1, gaps_.size());
    UpdateGapGroups();
    if (!spacingKnown_ && (twoGapGroups_ || gapCount_ >= kGapsToKnowSpacing)) {
        ReleaseHeldText();
    }
}

// The groups of the gaps remembered: run when one is added, not per mark.
void TimingDecoder::UpdateGapGroups() {
    // Gaps split by noise (a lost element, a spurious one) come out shorter
    // than any sender's character gap; they say nothing of the spacing.
    std::vector<double> spacing;
    for (std::size_t i = 0; i < gapCount_; ++i) {
        if (gaps_[i] >= kShortestCharGapDits) {
            spacing.push_back(gaps_[i]);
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

void TimingDecoder::UpdateBoundaries() {
    const double wordBoundaryDits = wordGapDits_ > 0 ? GeometricMean(charGapDits_, wordGapDits_)
                                                     : std::max(charGapDits_ * kDistinctGroups, kLongestCharGapDits);
    elementCharBoundary_ = GeometricMean(elementGapMean_, charGapDits_ * dit_);
    charWordBoundary_ = wordBoundaryDits * dit_;
}

void TimingDecoder::EndCharacter() {
    if (charEnded_) {
        return;
    }
    charEnded_ = true;
    if (elements_ == 0) {
        return;
    }
    // A lone mark well short of a dot, between gaps longer than those within
    // characters, is a burst of noise that just got past the glitch length.
    // The gaps on either side are one gap.
    const double seconds = static_cast<double>(charEnd_ - charStart_) * tick_;
    if (elements_ == 1 && seconds < kShortestLoneDot * dotMean_) {
        carriedGap_ = gapBeforeDits_ * dit_ + seconds;
        return;
    }
    if (ReadsSequence(charStart_)) {
        return; // read with its stretch
    }
    std::string_view text = overflow_ ? std::string_view{} : morse::TextFor(pattern_);
    if (text.empty() && !overflow_) {
        text = NearestCharacter();
    }
    if (text.empty()) {
        if (const auto [first, second] = SplitAtLongestGap(); !first.empty()) {
            Deliver(first, gapBeforeDits_);
            Deliver(second, charGapDits_);
            return;
        }
    }
    Deliver(text.empty() ? std::string_view("*") : text, gapBeforeDits_);
}

bool TimingDecoder::IsPause(double dits) const {
    return dits >= kPauseWordGaps * (wordGapDits_ > 0 ? wordGapDits_ : kAssumedWordGapDits);
}

// A lone mark (E or T) with a pause on either side is a burst of noise: one
// that comes after a pause waits until the gap after it is known.
void TimingDecoder::Deliver(std::string_view text, double gapBeforeDits) {
    if (lonePending_) {
        lonePending_ = false;
        if (!IsPause(gapBeforeDits)) {
            Output(lone_.text, lone_.gapBeforeDits);
        }
    }
    const bool afterPause = !decodedAny_ || IsPause(gapBeforeDits);
    if (afterPause && (text == "E" || text == "T")) {
        lonePending_ = true;
        lone_ = {gapBeforeDits, std::string(text)};
        return;
    }
    Output(text, gapBeforeDits);
}

void TimingDecoder::Output(std::string_view text, double gapBeforeDits) {
    if (!spacingKnown_) {
        heldText_.push_back({gapBeforeDits, std::string(text)});
    } else {
        if (decodedAny_ && !spaceWritten_ && gapBeforeDits * dit_ >= charWordBoundary_) {
            text_ += ' ';
        }
        text_ += text;
        spaceWritten_ = false;
        textWritten_ = true;
    }
    decodedAny_ = true;
}

// A pattern that means nothing most often has one mark read wrongly (a
// dot stretched by hand keying or noise past the dash boundary): the
// character it spells with the least certain mark turned, if any does.
std::string_view TimingDecoder::NearestCharacter() const {
    bool tried[morse::kMaxElements] = {};
    for (int round = 0; round < elements_; ++round) {
        int least = -1; // the least certain mark not tried yet
        for (int i = 0; i < elements_; ++i) {
            if (!tried[i] && (least < 0 || doubt_[static_cast<std::size_t>(i)] < doubt_[static_cast<std::size_t>(least)])) {
                least = i;
            }
        }
        if (doubt_[static_cast<std::size_t>(least)] > kTurnableDoubt) {
            break;
        }
        tried[least] = true;
        const int bit = elements_ - 1 - least; // the first element is the highest bit
        const std::string_view text = morse::TextFor(static_cast<morse::PackedPattern>(pattern_ ^ (1U << bit)));
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

// At a word gap: the stretch read whole so far is given out, and the way
// of reading changes here if the detector has asked for the other since.
void TimingDecoder::SwitchReading() {
    if (readWhole_) {
        ReadSequence(ticks_, wantWhole_ ? Commit::kAtWordGaps : Commit::kAll);
    }
    if (readWhole_ != wantWhole_) {
        readWhole_ = wantWhole_;
        sequenceFrom_ = ticks_;
        sequenceEnd_ = charEnd_; // the last character the marks alone gave
    }
}

// Reads the keying from where the last stretch given out ended up to
// `until` whole, where the detector said more of it than up or down (see
// sequence_reader.h), and gives out the characters `commit` allows; the
// rest is read again with what follows.
void TimingDecoder::ReadSequence(int64_t until, Commit commit) {
    const int64_t from = std::max({sequenceFrom_, softFrom_, ticks_ - static_cast<int64_t>(kSoftTicks) + 1});
    if (!readWhole_ || !acquired_ || soft_.empty() || until - from < 1) {
        return;
    }
    spanTicks_.resize(static_cast<std::size_t>(until - from));
    for (int64_t t = from; t < until; ++t) {
        spanTicks_[static_cast<std::size_t>(t - from)] = soft_[static_cast<std::size_t>(t) & (kSoftTicks - 1)];
    }
    const std::vector<SequenceCharacter> *reading = &sequenceReader_.Read(spanTicks_, ReaderTiming());
    // Read at a speed well off (the first seconds', found from the key's
    // marks), the stretch is read again at the speed its characters show.
    if (const double error = ReadSpeedError(*reading, reading->size()); std::abs(error) > kReadAgainError) {
        ScaleTiming(error);
        reading = &sequenceReader_.Read(spanTicks_, ReaderTiming());
    }
    const std::vector<SequenceCharacter> &read = *reading;
    int64_t resume = 0;
    const std::size_t give = Settled(read, until - from, commit, resume);
    sequenceFrom_ = from + resume;
    for (std::size_t i = 0; i < give; ++i) {
        const int64_t start = from + read[i].start;
        double gapDits = sequenceEnd_ >= 0 ? static_cast<double>(start - sequenceEnd_) * tick_ / dit_ : kAssumedWordGapDits;
        if (i > 0) {
            // Within the stretch the reading says which gaps are between words.
            const double wordDits = charWordBoundary_ / dit_;
            gapDits = read[i].afterWordGap ? std::max(gapDits, wordDits) : std::min(gapDits, 0.99 * wordDits);
        }
        sequenceEnd_ = from + read[i].end;
        Deliver(morse::TextFor(read[i].pattern), gapDits);
    }
    ScaleTiming(kReadSpeedFollow * ReadSpeedError(read, give));
}

SequenceTiming TimingDecoder::ReaderTiming() const {
    return {dotMean_ / tick_, dashMean_ / tick_, elementGapMean_ / tick_, charGapDits_ * dit_ / tick_,
            charWordBoundary_ / tick_};
}

// How many of the characters read in a stretch of `length` ticks are given
// out: those before a gap of the kind `commit` asks for. `resume`: where
// the next stretch begins, in the middle of that gap (or, where nothing
// was read, a word gap before the end).
std::size_t TimingDecoder::Settled(const std::vector<SequenceCharacter> &read, int64_t length, Commit commit,
                                   int64_t &resume) const {
    const double wordTicks = charWordBoundary_ / tick_;
    const double charTicks = kShortestCharGapDits * dit_ / tick_;
    const auto settled = static_cast<int64_t>(kSettledSeconds / tick_);
    std::size_t give = 0;
    resume = read.empty() ? std::max<int64_t>(0, length - static_cast<int64_t>(wordTicks)) : 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const int64_t next = i + 1 < read.size() ? read[i + 1].start : length;
        const auto gap = static_cast<double>(next - read[i].end);
        const bool ends = commit == Commit::kAll ||
                          (commit == Commit::kAtWordGaps ? gap >= wordTicks
                                                         : gap >= charTicks && read[i].end <= length - settled);
        if (ends) {
            give = i + 1;
            resume = commit == Commit::kAll ? length : read[i].end + (next - read[i].end) / 2;
        }
    }
    return give;
}

// The characters read whole say how fast the sender is more surely than
// the key's marks in deep noise: the mean log of the ratio of their lengths
// to what the lengths followed would make them, over those of at least
// kLeastElementsToTime elements (0 if none).
double TimingDecoder::ReadSpeedError(const std::vector<SequenceCharacter> &read, std::size_t count) const {
    double logSum = 0;
    int counted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int elements = morse::ElementCount(read[i].pattern);
        if (elements < kLeastElementsToTime) {
            continue;
        }
        double expected = (elements - 1) * elementGapMean_;
        for (int e = 0; e < elements; ++e) {
            expected += morse::IsDash(read[i].pattern, e) ? dashMean_ : dotMean_;
        }
        logSum += std::log(static_cast<double>(read[i].end - read[i].start) * tick_ / expected);
        ++counted;
    }
    return counted > 0 ? logSum / counted : 0.0;
}

// Every length followed, scaled by e^logRatio (within kMostSpeedStep).
void TimingDecoder::ScaleTiming(double logRatio) {
    if (lockedDit_ > 0) {
        return;
    }
    const double scale = std::exp(std::clamp(logRatio, -kMostSpeedStep, kMostSpeedStep));
    dotMean_ = std::clamp(dotMean_ * scale, kShortestDot, kLongestDot);
    dashMean_ = std::clamp(dashMean_ * scale, 2 * dotMean_, 5 * dotMean_);
    elementGapMean_ *= scale;
    UpdateDit();
}

// A pattern that means nothing, even with a mark turned, may be two
// characters whose gap a hurried hand (or noise) left short: read at the
// longest gap between its marks that leaves two characters.
std::pair<std::string_view, std::string_view> TimingDecoder::SplitAtLongestGap() const {
    const auto elements = static_cast<std::size_t>(elements_);
    std::pair<std::string_view, std::string_view> best;
    if (elements > kMostMarksRead) {
        return best;
    }
    // A gap no longer than those within characters is no sign of two.
    double longest = kSplitGapRatio * elementGapMean_;
    for (std::size_t split = 1; split < elements; ++split) {
        const double gap = static_cast<double>(charMarks_[split].first - charMarks_[split - 1].second) * tick_;
        if (gap <= longest || split > morse::kMaxElements || elements - split > morse::kMaxElements) {
            continue;
        }
        morse::PackedPattern first = morse::kEmptyPacked;
        morse::PackedPattern second = morse::kEmptyPacked;
        for (std::size_t i = 0; i < elements; ++i) {
            morse::PackedPattern &half = i < split ? first : second;
            half = morse::AddElement(half, dashes_[i]);
        }
        const std::string_view a = morse::TextFor(first);
        const std::string_view b = morse::TextFor(second);
        if (!a.empty() && !b.empty()) {
            longest = gap;
            best = {a, b};
        }
    }
    return best;
}

void TimingDecoder::EmitWordSpace() {
    if (wordEnded_ || !spacingKnown_ || lonePending_) {
        return; // the gap is kept with the next character
    }
    wordEnded_ = true;
    // Keying read whole has its word gaps found with its characters.
    if (decodedAny_ && !spaceWritten_ && !ReadsSequence(charStart_)) {
        text_ += ' ';
        spaceWritten_ = true;
    }
}

// The characters held while the spacing was unknown come out, a space
// before each that followed a word gap.
void TimingDecoder::ReleaseHeldText() {
    spacingKnown_ = true;
    const double wordBoundaryDits = charWordBoundary_ / dit_;
    bool first = !textWritten_;
    for (const HeldCharacter &held : heldText_) {
        if (!first && !spaceWritten_ && held.gapBeforeDits >= wordBoundaryDits) {
            text_ += ' ';
        }
        text_ += held.text;
        spaceWritten_ = false;
        first = false;
    }
    textWritten_ = textWritten_ || !heldText_.empty();
    heldText_.clear();
}

void TimingDecoder::Flush() {
    FlushRuns();
    EndCharacter();
    ReadSequence(ticks_, Commit::kAll);
    if (lonePending_) {
        // Nothing followed it: noise, unless it is all there was (a text of
        // one E is kept).
        lonePending_ = false;
        if (!decodedAny_) {
            Output(lone_.text, lone_.gapBeforeDits);
        }
    }
    if (!spacingKnown_) {
        ReleaseHeldText();
    }
}

void TimingDecoder::FlushRuns() {
    if (started_) {
        if (havePrevious_ && !previousCommitted_) {
            CommitRun(previous_);
        }
        if (current_.mark && current_.seconds >= GlitchSeconds()) {
            CommitRun(current_);
        }
    }
    if (!acquired_ && !held_.empty()) {
        Acquire();
    }
    started_ = false;
    havePrevious_ = false;
    previousCommitted_ = false;
    current_ = {};
}

} // namespace tolvane::decode
