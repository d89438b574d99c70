// SPDX-License-Identifier: MIT
#include "whole_reading.h"

#include <algorithm>
#include <cmath>

namespace tolvane::decode {
namespace {

// The lengths followed move this far (of the log of the ratio) toward each
// character read whole of at least this many elements; a stretch read at a
// speed off by more than this is read again at the speed it shows.
constexpr double kReadSpeedFollow = 0.2;
constexpr int kLeastElementsToTime = 2;
constexpr double kReadAgainError = 0.05;
// A stretch with no word gap is given out at character gaps once it is
// this long, up to gaps that end this far back (the last marks read may
// still be read otherwise as more come).
constexpr double kLongestStretchSeconds = 10.0;
constexpr double kSettledSeconds = 1.0;
// Within a stretch the reading says which gaps are between words: a gap it
// puts between characters is taken for just under the word boundary.
constexpr double kWithinWordShare = 0.99;

// A one-mark character heard less than this on the whole (a crash's tail
// lifted by the blanker's fill) where a crash, not a character, is what
// the keying shows: alone between word gaps (after the last word, the end
// of the input counts as one), or cut by the start of a stretch that
// resumes in the middle of a gap the last reading saw silent. A real
// E or T there (a word of one letter, or one at the end of a text) is
// heard in full; one within a word, beside its neighbours, stays however
// little it was heard.
constexpr double kLoneMarkHeard = 0.75;

double HeardShare(const std::vector<SoftDecision> &ticks, const SequenceCharacter &c) {
    double heard = 0;
    for (int64_t t = c.start; t < c.end; ++t) {
        heard += ticks[static_cast<std::size_t>(t)].heard;
    }
    return c.end > c.start ? heard / (static_cast<double>(c.end - c.start) * SoftDecision::kHeardInFull) : 1.0;
}

} // namespace

void WholeReading::Note(int64_t tick, bool keyDown, const SoftDecision &soft, bool readWhole, bool mayChangeNow) {
    const bool first = soft_.empty();
    if (first) {
        soft_.assign(kSoftTicks, SoftDecision{});
        softFrom_ = tick;
    }
    wantWhole_ = readWhole;
    if (first || mayChangeNow) {
        readWhole_ = readWhole;
    }
    // Field by field: `soft` was just written so, and read back whole (in
    // words that straddle its fields) it would stall on every tick.
    SoftDecision &noted = soft_[static_cast<std::size_t>(tick) & (kSoftTicks - 1)];
    noted.weighted = soft.weighted;
    noted.energy = soft.energy;
    noted.keyDown = keyDown;
    noted.faded = soft.faded;
    noted.heard = soft.heard;
}

void WholeReading::AtCharacterGap(int64_t now, SenderModel &sender, TextAssembler &text) {
    if (static_cast<double>(now - stretchFrom_) * tick_ >= kLongestStretchSeconds) {
        Read(now, Commit::kAtCharacterGaps, sender, text);
    }
}

void WholeReading::AtWordGap(int64_t gapStart, int64_t now, int64_t lastMarksEnd, SenderModel &sender,
                             TextAssembler &text) {
    if (wordGapAt_ == gapStart) {
        return;
    }
    wordGapAt_ = gapStart;
    if (readWhole_) {
        Read(now, wantWhole_ ? Commit::kAtWordGaps : Commit::kAll, sender, text);
    }
    if (readWhole_ != wantWhole_) {
        readWhole_ = wantWhole_;
        stretchFrom_ = now;
        lastEnd_ = lastMarksEnd;
    }
}

// The stretch from where the last one given out ended, where the detector
// said more of it than up or down (see sequence_reader.h); the rest is read
// again with what follows.
void WholeReading::Read(int64_t now, Commit commit, SenderModel &sender, TextAssembler &text) {
    const int64_t from = std::max({stretchFrom_, softFrom_, now - static_cast<int64_t>(kSoftTicks) + 1});
    if (!readWhole_ || soft_.empty() || now - from < 1) {
        return;
    }
    spanTicks_.resize(static_cast<std::size_t>(now - from));
    for (int64_t t = from; t < now; ++t) {
        spanTicks_[static_cast<std::size_t>(t - from)] = soft_[static_cast<std::size_t>(t) & (kSoftTicks - 1)];
    }
    const std::vector<SequenceCharacter> *reading = &reader_.Read(spanTicks_, ReaderTiming(sender));
    // Read at a speed well off (the first seconds', found from the key's
    // marks), the stretch is read again at the speed its characters show.
    if (const double error = ReadSpeedError(*reading, reading->size(), sender); std::abs(error) > kReadAgainError) {
        sender.ScaleSpeed(error);
        reading = &reader_.Read(spanTicks_, ReaderTiming(sender));
    }
    const std::vector<SequenceCharacter> &read = *reading;
    int64_t resume = 0;
    const std::size_t give = Settled(read, now - from, commit, sender, resume);
    const bool resumedInGap = from == stretchFrom_ && lastEnd_ >= 0;
    stretchFrom_ = from + resume;
    const double wordTicks = sender.charWordBoundary() / tick_;
    bool afterDropped = false; // the gap before this character held a lone crash, taken away
    for (std::size_t i = 0; i < give; ++i) {
        const int64_t start = from + read[i].start;
        // A word gap before it (for the first, the gap from the last
        // character given out) and after it (the end of the stretch, but
        // for one given out at character gaps).
        const bool gapBefore = i > 0 ? read[i].afterWordGap
                                     : lastEnd_ < 0 || static_cast<double>(start - lastEnd_) >= wordTicks;
        const bool gapAfter = i + 1 < read.size() ? read[i + 1].afterWordGap : commit != Commit::kAtCharacterGaps;
        const bool alone = (gapBefore && gapAfter) || (i == 0 && read[i].start == 0 && resumedInGap);
        if (alone && morse::ElementCount(read[i].pattern) == 1 && HeardShare(spanTicks_, read[i]) < kLoneMarkHeard) {
            afterDropped = true;
            continue;
        }
        double gapDits = lastEnd_ >= 0 ? static_cast<double>(start - lastEnd_) * tick_ / sender.dit()
                                       : SenderModel::kAssumedWordGapDits;
        if (i > 0 && !afterDropped) {
            const double wordDits = sender.wordBoundaryDits();
            gapDits = read[i].afterWordGap ? std::max(gapDits, wordDits) : std::min(gapDits, kWithinWordShare * wordDits);
        }
        afterDropped = false;
        lastEnd_ = from + read[i].end;
        text.AddCharacter(morse::TextFor(read[i].pattern, alphabet_), gapDits, start, sender);
    }
    // A speed held is not followed (a speed well off is still read again
    // above at the one the characters show).
    if (!sender.held()) {
        sender.ScaleSpeed(kReadSpeedFollow * ReadSpeedError(read, give, sender));
    }
}

SequenceTiming WholeReading::ReaderTiming(const SenderModel &sender) const {
    return {sender.dot() / tick_, sender.dash() / tick_, sender.elementGap() / tick_,
            sender.charGapDits() * sender.dit() / tick_, sender.charWordBoundary() / tick_};
}

// How many of the characters read in a stretch of `length` ticks are given
// out: those before a gap of the kind `commit` asks for. `resume`: where
// the next stretch begins, in the middle of that gap (or, where nothing
// was read, a word gap before the end).
std::size_t WholeReading::Settled(const std::vector<SequenceCharacter> &read, int64_t length, Commit commit,
                                  const SenderModel &sender, int64_t &resume) const {
    const double wordTicks = sender.charWordBoundary() / tick_;
    const double charTicks = SenderModel::kShortestCharGapDits * sender.dit() / tick_;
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
double WholeReading::ReadSpeedError(const std::vector<SequenceCharacter> &read, std::size_t count,
                                    const SenderModel &sender) const {
    double logSum = 0;
    int counted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int elements = morse::ElementCount(read[i].pattern);
        if (elements < kLeastElementsToTime) {
            continue;
        }
        double expected = (elements - 1) * sender.elementGap();
        for (int e = 0; e < elements; ++e) {
            expected += morse::IsDash(read[i].pattern, e) ? sender.dash() : sender.dot();
        }
        logSum += std::log(static_cast<double>(read[i].end - read[i].start) * tick_ / expected);
        ++counted;
    }
    return counted > 0 ? logSum / counted : 0.0;
}

} // namespace tolvane::decode
