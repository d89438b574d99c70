// SPDX-License-Identifier: MIT
// Keying (key down / key up, one decision per tick) to text. The speed is
// found from the first marks and then tracked; marks are told apart as dots
// and dashes, and gaps as element, character and word gaps, against what
// this sender has been doing, so Farnsworth spacing, weighting, hand
// keying and both 5- and 7-dit word gaps read right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "morse_table.h"
#include "sequence_reader.h"

namespace tolvane::decode {

class TimingDecoder {
  public:
    // `tickSeconds`: how long one decision lasts. `lockedWpm` > 0 fixes the
    // speed instead of finding it.
    TimingDecoder(double tickSeconds, double lockedWpm);

    // One decision.
    void Tick(bool keyDown);
    // One decision with what the detector knows of it beyond up or down.
    // `readWhole`: the keying is better read whole from that (deep noise,
    // where hard decisions cut marks and fill gaps) than from the lengths of
    // its marks (a hand's timing, clear of noise); taken at the next word
    // gap.
    void Tick(bool keyDown, const SoftDecision &soft, bool readWhole);
    // Many decisions of the same kind (a long silence, say) in one call.
    void TickRun(bool keyDown, int64_t ticks);
    // The input has ended: the last character and what is held for finding
    // the speed come out.
    void Flush();

    // Text decoded since the last call (UTF-8), taken out of the decoder.
    std::string TakeText();
    // True once any character has been decoded.
    bool HasDecoded() const { return decodedAny_; }
    // The speed in wpm (of the characters), 0 while not yet known.
    double Wpm() const;
    // Starts over, as for a new sender; text not yet taken stays.
    void Reset();
    // Takes the speed `other` has found (from a look at the same sender),
    // instead of finding it again; the spacing is learned afresh.
    void AdoptSpeed(const TimingDecoder &other);
    // The marks read that were near the length of a dot or a dash, less
    // those that were not: high for keying read at the right speed, low
    // when noise is read as marks or marks are run together.
    int64_t Fit() const;
    // The share of the marks read that were near a dot's or a dash's length.
    double Consistency() const;
    int64_t MarksRead() const { return marksRead_; }
    int64_t MarksFitting() const { return marksFitting_; }
    // The dit in seconds once known, 0 before.
    double DitSeconds() const { return acquired_ ? dit_ : 0.0; }

  private:
    struct Run {
        bool mark = false;
        double seconds = 0;
        int64_t start = 0; // the tick it began on
    };

    void Step(bool keyDown);
    bool ReadsSequence(int64_t tick) const { return readWhole_ && !soft_.empty() && tick >= softFrom_; }
    void SwitchReading();
    enum class Commit { kAtWordGaps, kAtCharacterGaps, kAll };
    void ReadSequence(int64_t until, Commit commit);
    SequenceTiming ReaderTiming() const;
    std::size_t Settled(const std::vector<SequenceCharacter> &read, int64_t length, Commit commit, int64_t &resume) const;
    double ReadSpeedError(const std::vector<SequenceCharacter> &read, std::size_t count) const;
    void ScaleTiming(double logRatio);
    std::pair<std::string_view, std::string_view> SplitAtLongestGap() const;

    double GlitchSeconds() const;
    void EndRun(bool nextKeyDown, double seconds);
    void CommitRun(const Run &run);
    void Classify(const Run &run);
    void ClassifyMark(double seconds);
    void ClassifyGap(double seconds);
    void WatchOngoingGap();
    void Acquire();
    void EndCharacter();
    std::string_view NearestCharacter() const;
    bool IsPause(double dits) const;
    void Deliver(std::string_view text, double gapBeforeDits);
    void Output(std::string_view text, double gapBeforeDits);
    void EmitWordSpace();
    void ReleaseHeldText();
    void FlushRuns();
    void RememberGap(double dits);
    void UpdateGapGroups();
    void UpdateBoundaries();
    void UpdateDit();

    double tick_;
    double lockedDit_;
    // The run in progress and the finished one before it, held until the
    // current run proves to be more than a glitch.
    Run current_;
    Run previous_;
    bool havePrevious_ = false;
    bool previousCommitted_ = false;
    bool started_ = false; // the first mark has come

    // Finding the speed: the first runs are held until there are enough.
    bool acquired_ = false;
    std::vector<Run> held_;
    int heldMarks_ = 0;

    // What the sender does, in seconds.
    double dit_ = 0;
    double dotMean_ = 0;
    double dashMean_ = 0;
    double elementGapMean_ = 0;
    // Gaps between characters and words, in dits, the most recent last.
    std::array<double, 32> gaps_{};
    std::size_t gapCount_ = 0;
    std::size_t gapNext_ = 0;
    double charGapDits_ = 3;
    double wordGapDits_ = 0; // 0 while no word gap is told apart
    // Where the gap groups part, in seconds, from the figures above.
    double elementCharBoundary_ = 0;
    double charWordBoundary_ = 0;
    bool replaying_ = false; // classifying the runs held while finding the speed

    bool twoGapGroups_ = false;

    // Until the spacing is known (the first words of a text), decoded
    // characters wait with the gap before each, in dits.
    struct HeldCharacter {
        double gapBeforeDits;
        std::string text;
    };
    bool spacingKnown_ = false;
    std::vector<HeldCharacter> heldText_;
    // A lone mark after a pause, until the gap after it is known.
    bool lonePending_ = false;
    HeldCharacter lone_;
    bool spaceWritten_ = false; // the text given out ends in a space
    bool textWritten_ = false;  // any text given out
    double gapBeforeDits_ = 0;
    double carriedGap_ = 0; // seconds of gap and noise before the gap in progress

    // What the detector said of the last kSoftTicks ticks beyond up or down
    // (a ring), those from softFrom_ on given; the ticks of the character
    // being read.
    static constexpr std::size_t kSoftTicks = 1 << 14;
    std::vector<SoftDecision> soft_;
    int64_t ticks_ = 0;
    int64_t softFrom_ = 0;
    int64_t charStart_ = 0;
    int64_t charEnd_ = 0;
    std::vector<std::pair<int, int>> charMarks_; // from charStart_
    std::vector<SoftDecision> spanTicks_;
    // Reading stretches whole: where the stretch not yet read begins, and
    // where the last character read so ended, in ticks (-1: none yet).
    SequenceReader sequenceReader_;
    bool readWhole_ = false; // the way of reading now
    bool wantWhole_ = false; // the way the detector last asked for
    int64_t sequenceFrom_ = 0;
    int64_t sequenceEnd_ = -1;
    int64_t sequenceGap_ = -1; // the start of the last gap read at

    morse::PackedPattern pattern_ = morse::kEmptyPacked;
    std::array<double, morse::kMaxElements> doubt_{}; // per element of the character
    // Which marks of the character are dashes, for two characters' worth
    // (where they lie is in charMarks_).
    static constexpr std::size_t kMostMarksRead = 2 * morse::kMaxElements;
    std::array<bool, kMostMarksRead> dashes_{};
    int elements_ = 0;
    bool overflow_ = false;
    bool charEnded_ = true;
    bool wordEnded_ = true;
    bool decodedAny_ = false;
    int64_t marksRead_ = 0;
    int64_t marksFitting_ = 0;
    std::string text_;
};

} // namespace tolvane::decode
