// SPDX-License-Identifier: MIT
// How `decode` prints text as it comes: a space is held back until more
// text follows it, so that the output never ends in one; lines begin with
// the time they were keyed, where asked; and, live, a status line on the
// terminal that never overwrites the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "TolvaneMorseDecode.h"

namespace tolvane::cli {

class TextOut {
  public:
    // `statusLine`: show Status() on standard error, which is a terminal.
    // When standard output is that terminal too, the text keeps the lines
    // above the status line (each one as wide as the terminal), and the
    // status line is redrawn without touching it.
    explicit TextOut(bool statusLine = false);

    // A line's time, from the position MorseDecoderReadTimed gives.
    using Stamp = std::function<std::string(int64_t position)>;

    // `stamp`: the time of the text, put before it with two spaces where it
    // begins a line; empty for none.
    void Print(const char *text, std::size_t length, const std::string &stamp = {});
    // From now on Drain begins each line with its time, as `stamp` gives it.
    void StampLines(Stamp stamp) { stamp_ = std::move(stamp); }
    // Prints all `decoder` has to give.
    void Drain(MorseDecoder *decoder);
    void Status(const std::string &status);
    // Ends the text with its line break, and takes the status line away.
    void End();

  private:
    void Redraw();

    bool statusLine_;
    bool sharedTerminal_ = false;
    std::size_t columns_ = 80;
    bool spacePending_ = false;
    bool printedAny_ = false;
    bool lineStart_ = true; // nothing printed yet on the line
    Stamp stamp_;
    std::string line_;     // the text line above the status line
    std::string status_;
    bool drawn_ = false;   // the text line and status line are on the screen
};

} // namespace tolvane::cli
