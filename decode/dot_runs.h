// SPDX-License-Identifier: MIT
// A skimmed signal's text, with the runs of dots noise gives. A decoder
// matched to a fast sender reads the noise after a weak one stops as
// blips no longer than his dits: "E I5H5 IH 55IE IEI", characters of dots
// alone, dozens of them. A sender's text has a dash every few characters
// ("5NN 599 TU", "HI HI K"): characters of dots are held until a
// character with a dash follows, and a run of more of them than a sender
// keys is noise, dropped. When the sender ends, what is held is his where
// it ends a word ("UA9ES"), and noise where it is words of its own ("E E").
// The characters of dots are the Latin table's (E I S H 5, <HH>); text in
// another table passes as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::decode {

class DotRuns {
  public:
    // More than this many characters of dots in a row are noise.
    static constexpr std::size_t kMostDotted = 4;

    // More of the signal's text (whole characters, spaces, prosigns in
    // <>): what of it, and of what was held, is given out now.
    std::string Pass(std::string_view text);
    // The sender has ended (paused, or the signal has): the end of his
    // last word if it was held; the rest held is dropped.
    std::string End();

  private:
    void Give(std::string_view text, std::string &out);

    std::string held_;        // characters of dots, and the spaces between
    std::size_t dotted_ = 0;  // characters in held_
    bool dropping_ = false;   // the run is noise: dropped until a dash
    bool spaced_ = true;      // what was given out ends a word (or nothing was)
    bool inWord_ = false;     // held_ goes on a word given out
};

} // namespace tolvane::decode
