// SPDX-License-Identifier: MIT
// The text decoded, put together from the characters read and the gaps
// before them. Two things are held back: every character while the
// sender's spacing is not yet known (the first words of a text: which
// gaps are between words is not yet told), and a lone E or T after a
// pause, which is a burst of noise unless something follows it closely.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sender_model.h"
#include "timed_text.h"

namespace tolvane::decode {

class TextAssembler {
  public:
    // A character read, `gapBeforeDits` after the one before, its first
    // mark at tick `at`: screened for a lone mark after a pause, then placed.
    void AddCharacter(std::string_view text, double gapBeforeDits, int64_t at, const SenderModel &sender);
    // The gap in progress has lasted `dits`: a lone mark waiting with a
    // pause on this side too is dropped.
    void GapLasts(double dits, const SenderModel &sender);
    // A space may be written at a word gap now: the spacing is known and no
    // lone mark waits (until then the gap is kept with the next character).
    bool MayEndWord() const { return spacingKnown_ && !lonePending_; }
    // A space after the text given out, unless it ends in one.
    void WriteWordSpace();
    // The spacing is known: the characters held come out, a space before
    // each that followed a word gap.
    void ReleaseHeldCharacters(const SenderModel &sender);
    bool spacingKnown() const { return spacingKnown_; }
    // A new sender: what is held comes out, the spacing is learned again,
    // and his text starts a new line.
    void StartOver(const SenderModel &sender);
    // The input has ended: a lone mark still waiting is noise, unless it is
    // all there was; what is held comes out.
    void Flush(const SenderModel &sender);

    // The text given out since the last call (UTF-8), with the tick each
    // character's first mark began at.
    TimedText Take();
    bool HasDecoded() const { return decodedAny_; }

  private:
    void PlaceCharacter(std::string_view text, double gapBeforeDits, int64_t at, const SenderModel &sender);

    struct HeldCharacter {
        double gapBeforeDits;
        int64_t at;
        std::string text;
    };
    bool spacingKnown_ = false;
    std::vector<HeldCharacter> held_;
    // A lone mark after a pause, until the gap after it is known.
    bool lonePending_ = false;
    HeldCharacter lone_;
    bool spaceWritten_ = false; // the text given out ends in a space (or a new line)
    bool lineStarted_ = false;  // it ends in a new line
    bool textWritten_ = false;  // any text given out
    bool decodedAny_ = false;
    TimedText text_;
};

} // namespace tolvane::decode
