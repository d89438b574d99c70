// SPDX-License-Identifier: MIT
// A book keyed into numbered files (--split-chapters, --split-minutes),
// streamed as a whole text is: read line by line where the chapters' first
// lines are looked for, and planned while the samples are counted (each
// part's header needs its count), so memory stays flat at any length.
// Each part is what send makes of its text alone: the white space at its
// edges left out, keyed from the settings the text's commands left.
#pragma once

#include <regex.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "morse_alphabets.h"
#include "send_text.h"

namespace tolvane::cli {

struct BookPart {
    int64_t firstEntry = -1; // its first entry of the keyed text; -1: none yet
    int64_t endEntry = 0;    // the entry after its last
    int64_t samples = 0;     // with the silence that ends it
    std::string chapter;     // the line that begins it, or "part N"
};

// "book.mp3" -> "book-002.mp3" for the second of twelve (three digits, or
// as many as `count` needs); a name without an extension gets none.
std::string PartName(const std::string &output, std::size_t index, std::size_t count);

// The text read into what it keys, a piece at a time (as ForEachKeyedPiece
// does). With a chapter pattern no piece spans two lines, and `chapter` is
// the line (without its line end or the blanks around it) when the piece
// begins one the pattern finds something in; a line too long for a heading
// is not tried.
class KeyedReader {
  public:
    using Piece = std::function<bool(const synth::KeyedText &keyed, const std::string *chapter)>;
    // `chapterPattern` empty: no chapters. One that does not compile was
    // refused with the options.
    KeyedReader(const std::string &chapterPattern, morse::Alphabet alphabet);
    ~KeyedReader();
    KeyedReader(const KeyedReader &) = delete;
    KeyedReader &operator=(const KeyedReader &) = delete;

    // False with text.error() set; `stopped` when `piece` returned false.
    bool Read(SendText &text, std::u32string &skipped, const Piece &piece, bool &stopped);

  private:
    std::optional<std::string> Heading(std::u32string_view line) const;

    regex_t pattern_{};
    bool chapters_ = false;
    morse::Alphabet alphabet_;
};

// Counts the samples (following the text's commands into `state`, as
// CountCharacters does) and plans the parts: a new one at each chapter, or
// at the first word gap once a part has `minutes` of audio.
class PartPlanner {
  public:
    PartPlanner(double minutes, double sampleRate);
    int64_t Count(synth::SynthState &state, const synth::KeyedText &keyed, const std::string *chapter);
    // After the last piece: the parts, at least one.
    std::vector<BookPart> Finish(const synth::SynthState &state);

  private:
    void Begin(const std::string &chapter);

    int64_t limit_; // samples of a part; 0: no limit
    int64_t entry_ = 0;
    int64_t position_ = 0;   // samples counted so far
    int64_t start_ = 0;      // where the current part's first entry begins
    int64_t endPosition_ = 0; // where its last entry so far ends
    int64_t endSilence_ = 0;  // the silence that ends it there
    std::vector<BookPart> parts_;
    synth::KeyedText unit_;
};

} // namespace tolvane::cli
