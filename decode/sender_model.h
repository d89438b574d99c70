// SPDX-License-Identifier: MIT
// What one sender does: the lengths of the dot, the dash and the gap
// within a character (in seconds), followed as they are read, and the
// groups the gaps between characters and words fall into (in dits), with
// the boundaries between the kinds of gap that follow from both. A value:
// copied whole, and a speed found on one copy (a look at the same sender)
// is taken by another whole.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace tolvane::decode {

class SenderModel {
  public:
    // The word gap assumed while none has been measured, in dits.
    static constexpr double kAssumedWordGapDits = 7;
    // Heavy weighting takes a character gap down to 2.6 dits, jitter a
    // little further; shorter gaps are elements lost or found in noise.
    static constexpr double kShortestCharGapDits = 2.2;

    SenderModel() { UpdateBoundaries(); }

    // The speed is given: `ditSeconds`, standard weighting, never followed.
    void FixSpeed(double ditSeconds);
    // The speed from the first marks and gaps of a sender (seconds), read
    // before any is classified. False where nothing is left of the marks
    // once those far shorter than the typical one (noise) are set aside.
    bool FindSpeed(std::vector<double> marks, const std::vector<double> &gaps);
    // The element lengths of `other` (the spacing stays this one's).
    void AdoptSpeed(const SenderModel &other);
    // Every length followed, scaled by e^logRatio (within a step's limit).
    void ScaleSpeed(double logRatio);
    // While held, nothing is learned from the marks and gaps nor taken from
    // the last few, and a reading does not follow the speed (keying among
    // static crashes, whose blanks cut and fill marks: what was learned
    // there was the crashes' as much as the sender's). Held anew, the
    // lengths go to the standard weighting of the dit followed. A speed
    // adopted, found or scaled still counts.
    void Hold(bool held);
    bool held() const { return held_; }

    bool IsDash(double markSeconds) const;
    // Near the length of a dot or a dash (as `dash` says).
    bool Fits(double markSeconds, bool dash) const;
    // How far a mark is from the dot/dash boundary (the log of the ratio):
    // how sure its call was.
    double Doubt(double markSeconds) const;
    // A mark read as `dash`, or a gap within a character: the lengths
    // followed move toward it, unless it is far off (noise cut into a mark,
    // two marks run together).
    void LearnMark(double seconds, bool dash);
    void LearnElementGap(double seconds);

    // A mark or gap as read, for the look at the last few characters: where
    // their marks mostly fit neither a dot nor a dash (a sender who
    // changed speed, or another sender), the speed they show alone is taken
    // if it is another speed within 5 to 60 wpm and fits them clearly
    // better. True when it was taken.
    void NoteRun(bool mark, double seconds);
    bool TakeSpeedOfLastMarks();
    // The last marks looked at fit poorly, and no speed of theirs was taken.
    bool LastMarksFitPoorly() const { return lastFitPoorly_; }

    // A gap between characters or words, in dits: the gap groups follow.
    void RememberGap(double dits);
    // The last gap remembered was a piece of one (IsGapPiece): it goes.
    void ForgetLastGap();
    // The spacing is learned afresh (a new sender), and the last marks and
    // gaps read go: they were the last sender's, and the look at them would
    // take his speed back.
    void ForgetSpacing();
    // True once the gaps seen tell the character gaps from the word gaps,
    // or are enough to say they all look alike.
    bool SpacingKnown() const;

    bool IsElementGap(double seconds) const { return seconds < elementCharBoundary_; }
    bool IsWordGap(double seconds) const { return seconds >= charWordBoundary_; }
    // A gap this long says nothing of the spacing: the sender paused.
    bool IsPause(double dits) const;
    // A gap between characters this short (in dits) is no gap of this
    // sender's: his character gaps are stretched (Farnsworth) and most are
    // alike, so it is a piece of one that a mark of noise split.
    bool IsGapPiece(double dits) const;

    double dit() const { return dit_; }
    double dot() const { return dotMean_; }
    double dash() const { return dashMean_; }
    double elementGap() const { return elementGapMean_; }
    double charGapDits() const { return charGapDits_; }
    double elementCharBoundary() const { return elementCharBoundary_; }
    double charWordBoundary() const { return charWordBoundary_; }
    double wordBoundaryDits() const { return charWordBoundary_ / dit_; }

  private:
    void LastRuns(std::vector<double> &marks, std::vector<double> &gaps) const;
    int LastFitting(const std::vector<double> &marks) const;
    void ClampMarks();
    void UpdateDit();
    void UpdateGapGroups();
    void UpdateBoundaries();

    bool fixed_ = false; // the speed was given
    bool held_ = false;
    // The last marks and gaps read (a ring), for TakeSpeedOfLastMarks.
    struct Noted {
        bool mark;
        double seconds;
    };
    std::array<Noted, 16> lastRuns_{};
    std::size_t lastRunCount_ = 0;
    std::size_t lastRunNext_ = 0;
    bool lastFitPoorly_ = false;
    // What the sender does, in seconds.
    double dit_ = 0;
    double dotMean_ = 0;
    double dashMean_ = 0;
    double elementGapMean_ = 0;
    // Gaps between characters and words, in dits, the most recent last.
    std::array<double, 32> gaps_{};
    std::size_t gapCount_ = 0;
    std::size_t gapNext_ = 0;
    bool twoGapGroups_ = false;
    // Most gaps between characters alike (the usual one, their median, in
    // dits), and longer than standard spacing's.
    bool stretched_ = false;
    double usualGapDits_ = 0;
    double charGapDits_ = 3;
    double wordGapDits_ = 0; // 0 while no word gap is told apart
    // Where the gap groups part, in seconds, from the figures above.
    double elementCharBoundary_ = 0;
    double charWordBoundary_ = 0;
};

// Splits the values into a short and a long group where the spread of
// their logarithms within the groups is least; each group's centre is its
// median. With no split worth making both centres are the median of all.
void TwoGroups(std::vector<double> values, double &low, double &high);

} // namespace tolvane::decode
