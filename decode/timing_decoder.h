// SPDX-License-Identifier: MIT
// Keying (key down / key up, one decision per tick) to text. The speed is
// found from the first marks and then tracked; marks are told apart as dots
// and dashes, and gaps as element, character and word gaps, against what
// this sender has been doing, so Farnsworth spacing, weighting, hand
// keying and both 5- and 7-dit word gaps read right.
//
// The rooms it joins: the runs of the key (glitch_runs.h), the sender's
// timing (sender_model.h), the text put together (text_assembler.h) and
// reading stretches whole in deep noise (whole_reading.h); what is here
// turns the marks between two character gaps into a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "glitch_runs.h"
#include "morse_table.h"
#include "sender_model.h"
#include "sequence_reader.h"
#include "text_assembler.h"
#include "whole_reading.h"

namespace tolvane::decode {

class TimingDecoder {
  public:
    // `tickSeconds`: how long one decision lasts. `lockedWpm` > 0 fixes the
    // speed instead of finding it. Characters are read in `alphabet`.
    TimingDecoder(double tickSeconds, double lockedWpm, morse::Alphabet alphabet = morse::Alphabet::kLatin);

    // One decision.
    void Tick(bool keyDown);
    // One decision with what the detector knows of it beyond up or down.
    // `readWhole`: the keying is better read whole from that (see
    // whole_reading.h) than from the lengths of its marks; taken at the
    // next word gap. `atOnce`: with readWhole, taken at once while no
    // character has been given out yet (static crashes heard from the
    // start: the first words read by their marks came out three times as
    // often wrong as the rest).
    void Tick(bool keyDown, const SoftDecision &soft, bool readWhole, bool atOnce = false);
    // Among static crashes the speed found is held (see SenderModel::Hold)
    // from when it is known, until `held` goes.
    void HoldSpeed(bool held) { sender_.Hold(held && speedKnown_); }
    // Many decisions of the same kind (a long silence, say) in one call.
    void TickRun(bool keyDown, int64_t ticks);
    // The input has ended: the last character and what is held for finding
    // the speed come out.
    void Flush();

    // Text decoded since the last call (UTF-8), taken out of the decoder,
    // with the tick each character's first mark began at (ticks counted
    // from the first this decoder was given).
    TimedText TakeText() { return text_.Take(); }
    // True once any character has been decoded.
    bool HasDecoded() const { return text_.HasDecoded(); }
    // The speed in wpm (of the characters), 0 while not yet known.
    double Wpm() const;
    // Starts over, as for a new sender (his text on a new line); text not
    // yet taken stays.
    void Reset();
    // Starts over on ticks that are to be given again (the same keying,
    // read at another speed or through another filter): the character in
    // progress ends, and where the spacing is known it is kept and the text
    // goes on on its line (otherwise as Reset).
    void Restart();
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
    // The last marks read fit neither a dot nor a dash at the speed
    // followed, nor at one of their own.
    bool LastMarksFitPoorly() const { return speedKnown_ && sender_.LastMarksFitPoorly(); }
    // The dit in seconds once known, 0 before.
    double DitSeconds() const { return speedKnown_ ? sender_.dit() : 0.0; }

  private:
    void Step(bool keyDown);
    double GlitchSeconds() const;
    void TakeRun(const Run &run);
    void FindSpeedFromHeldRuns();
    void Classify(const Run &run);
    void ClassifyMark(double seconds);
    void ClassifyGap(double seconds);
    void RememberGap(double dits);
    void WatchOngoingGap();
    void EndCharacter();
    void DropKeying();
    void EndWord();
    void ReadWhole(WholeReading::Commit commit);
    std::string_view NearestCharacter() const;
    std::pair<std::string_view, std::string_view> SplitAtLongestGap() const;

    double tick_;
    double lockedDit_;
    morse::Alphabet alphabet_;
    int64_t ticks_ = 0;
    GlitchRuns runs_;
    SenderModel sender_;
    TextAssembler text_;
    WholeReading whole_;

    // Finding the speed: the first runs are held until there are enough,
    // then classified (classifyingHeld_) once the speed is found from them.
    bool speedKnown_ = false;
    bool readByMarks_ = false; // a character given out as its marks were read
    std::vector<Run> held_;
    int heldMarks_ = 0;
    bool classifyingHeld_ = false;

    // The character being read: its pattern, how sure each element's call
    // was, and where its marks lie (in ticks, from charStart_).
    morse::PackedPattern pattern_ = morse::kEmptyPacked;
    std::array<double, morse::kMaxElements> doubt_{};
    // Which marks of the character are dashes, for two characters' worth
    // (where they lie is in charMarks_).
    static constexpr std::size_t kMostMarksRead = 2 * morse::kMaxElements;
    std::array<bool, kMostMarksRead> dashes_{};
    int64_t charStart_ = 0;
    int64_t charEnd_ = 0;
    std::vector<std::pair<int, int>> charMarks_;
    int elements_ = 0;
    bool overflow_ = false;
    bool charEnded_ = true;
    bool wordEnded_ = true;
    double gapBeforeDits_ = 0;
    double carriedGap_ = 0; // seconds of gap and noise before the gap in progress

    int64_t marksRead_ = 0;
    int64_t marksFitting_ = 0;
};

} // namespace tolvane::decode
