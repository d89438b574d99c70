// SPDX-License-Identifier: MIT
// The bridge from the timing decoder to the sequence reader.
//
// Words used here and in the timing decoder:
// - "read whole": the keying is read from what the detector knows of each
//   tick beyond up or down (SoftDecision), marks and gaps together, by the
//   sequence reader; the other way is to read the lengths of the key's
//   marks one by one. Whole pays in deep noise, where hard decisions cut
//   marks and fill gaps; the marks' own lengths pay clear of noise (a
//   hand's timing). The way changes only at a word gap.
// - a "stretch": the ticks from where the last reading's characters ended
//   up to now, read in one go, and read again with what follows until its
//   characters are given out.
// - "settled": the characters of a stretch that more ticks cannot read
//   otherwise: those before a word gap, or (for a stretch with no word gap
//   that has grown long) before a character gap well back from its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sender_model.h"
#include "sequence_reader.h"
#include "text_assembler.h"

namespace tolvane::decode {

class WholeReading {
  public:
    // Which characters a reading gives out: those before a word gap, those
    // settled at character gaps, or all of them (the way of reading
    // changes, or the input ends).
    enum class Commit { kAtWordGaps, kAtCharacterGaps, kAll };

    explicit WholeReading(double tickSeconds, morse::Alphabet alphabet = morse::Alphabet::kLatin)
        : tick_(tickSeconds), alphabet_(alphabet), reader_(alphabet) {}

    // What the detector says of tick `tick`, and which way it asks the
    // keying be read; `mayChangeNow`: nothing has been read yet, so the way
    // changes at once.
    void Note(int64_t tick, bool keyDown, const SoftDecision &soft, bool readWhole, bool mayChangeNow);
    // Nothing more than up or down is known of the ticks before `tick`.
    void KnownFrom(int64_t tick) { softFrom_ = tick; }
    // The character starting at `tick` is read with its stretch, not by
    // its marks.
    bool Reads(int64_t tick) const { return readWhole_ && !soft_.empty() && tick >= softFrom_; }

    // A character gap at `now`: a stretch that has grown long with no word
    // gap gives out what is settled.
    void AtCharacterGap(int64_t now, SenderModel &sender, TextAssembler &text);
    // The gap that began at `gapStart` has become a word gap at `now` (said
    // once a gap): the stretch is given out, and the way of reading changes
    // here if the detector asked for the other; `lastMarksEnd`: where the
    // last character read by its marks ended.
    void AtWordGap(int64_t gapStart, int64_t now, int64_t lastMarksEnd, SenderModel &sender, TextAssembler &text);
    // Reads the stretch up to `now` and gives out what `commit` allows
    // (nothing unless reading whole); the lengths followed move toward the
    // speed the characters show.
    void Read(int64_t now, Commit commit, SenderModel &sender, TextAssembler &text);

  private:
    SequenceTiming ReaderTiming(const SenderModel &sender) const;
    std::size_t Settled(const std::vector<SequenceCharacter> &read, int64_t length, Commit commit,
                        const SenderModel &sender, int64_t &resume) const;
    double ReadSpeedError(const std::vector<SequenceCharacter> &read, std::size_t count,
                          const SenderModel &sender) const;

    double tick_;
    morse::Alphabet alphabet_;
    // What the detector said of the last kSoftTicks ticks (a ring), those
    // from softFrom_ on given.
    static constexpr std::size_t kSoftTicks = 1 << 14;
    std::vector<SoftDecision> soft_;
    int64_t softFrom_ = 0;
    std::vector<SoftDecision> spanTicks_;
    SequenceReader reader_;
    bool readWhole_ = false; // the way of reading now
    bool wantWhole_ = false; // the way the detector last asked for
    // Where the stretch not yet read begins, and where the last character
    // read so ended, in ticks (-1: none yet).
    int64_t stretchFrom_ = 0;
    int64_t lastEnd_ = -1;
    int64_t wordGapAt_ = -1; // the start of the last gap read at
};

} // namespace tolvane::decode
