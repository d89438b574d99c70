// SPDX-License-Identifier: MIT
// A book keyed into numbered files: the text read line by line where the
// chapters' first lines are to be found, and the plan of the parts (where
// each begins in the keyed text and how many samples it has), made while
// the samples are counted so that each part's header can be written first.
#pragma once

#include <regex.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "send_text.h"

namespace tolvane::cli {

struct BookPart {
    int64_t firstEntry = 0; // where it begins in the keyed text
    int64_t samples = 0;    // with the silence that ends it
    std::string chapter;    // the line that begins it, or "part N"
    int64_t start = 0;      // its first sample in the whole book
    bool keyed = false;     // whether it keys a character at all
};

// "book.mp3" -> "book-002.mp3" for the second of twelve (three digits, or
// as many as `count` needs); a name without an extension gets none.
std::string PartName(const std::string &output, std::size_t index, std::size_t count);

// The text read into what it keys, a piece at a time. With a chapter
// pattern no piece spans two lines, and `chapter` is the line (without its
// line end) when the piece begins one that matches; lines longer than a
// heading can be are not matched. Stops early when `piece` returns false
// (`stopped` set).
class KeyedReader {
  public:
    using Piece = std::function<bool(const synth::KeyedText &keyed, const std::string *chapter)>;
    // `chapterPattern` empty: no chapters. A pattern that does not compile
    // was refused with the options.
    explicit KeyedReader(const std::string &chapterPattern);
    ~KeyedReader();
    KeyedReader(const KeyedReader &) = delete;
    KeyedReader &operator=(const KeyedReader &) = delete;

    bool Read(SendText &text, std::u32string &skipped, const Piece &piece, bool &stopped);

  private:
    std::optional<std::string> Heading(std::u32string_view line) const;

    regex_t pattern_{};
    bool chapters_ = false;
};

// Counts the samples (as CountCharacters does, following the text's
// commands into `state`) and cuts the book: at each chapter, and with
// `minutes`, at the word gap nearest each M minutes of a part.
class PartPlanner {
  public:
    PartPlanner(double minutes, double sampleRate);
    int64_t Count(synth::SynthState &state, const synth::KeyedText &keyed, const std::string *chapter);
    // After the last piece: the parts (a single one when nothing cut).
    std::vector<BookPart> Finish(const synth::SynthState &state);

  private:
    struct Gap {
        int64_t entry;    // the first entry after it
        int64_t position; // the sample after it
        int64_t end;      // the silence that would end a part there
        bool keyedBefore; // whether the part keys a character before it
        bool keyedAfter = false;
    };
    void Cut(const Gap &at, const std::string &chapter);

    int64_t limit_; // samples of a part, 0: no limit
    int64_t entry_ = 0;
    int64_t position_ = 0;
    std::vector<BookPart> parts_{BookPart{}};
    std::optional<Gap> candidate_;
    int chapterParts_ = 1; // the parts the current chapter has so far
    std::string chapter_;
    synth::KeyedText stretch_;
};

} // namespace tolvane::cli
