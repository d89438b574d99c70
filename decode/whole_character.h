// Reading a character as a whole from the detector's margins, for deep
// noise, where the key's hard up and down cut dashes and fill gaps.
//
// Every pattern of the table is laid over the margins of the span from the
// character's first mark to its last, each element free to run a little
// long or short of the sender's timing (the best fit found by dynamic
// programming), and the one the margins agree with best is read. The
// pattern may start and end up to a dot inside the span, which a burst of
// noise beside the character may have stretched. A span may also be two
// characters whose gap noise filled: it is tried split at each gap between
// its marks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "morse_table.h"

namespace tolvane::decode {

// The sender's lengths, in ticks.
struct SenderTiming {
    double dot = 1;
    double dash = 3;
    double gap = 1; // between the elements of a character
};

struct WholeReading {
    morse::PackedPattern first = 0;  // 0: nothing fits
    morse::PackedPattern second = 0; // 0 unless the span is two characters
    double score = 0;                // how well the margins agree, in ticks
};

class WholeCharacterReader {
  public:
    // `margins`: per tick of the span, how far the value stood above its
    // threshold in spans between noise and marks. `marks`: where the hard
    // reading put the marks, [start, end) ticks from the span's start.
    WholeReading Read(const std::vector<float> &margins, const SenderTiming &timing,
                      const std::vector<std::pair<int, int>> &marks);

  private:
    struct Fit {
        morse::PackedPattern pattern = 0;
        double score = 0;
    };
    // A dot, a dash or a gap as laid: its shortest length in cells, and the
    // cost of each length from there.
    struct Element {
        int shortest = 1;
        std::vector<double> costs;
    };
    Fit Best(int from, int to, const SenderTiming &timing);
    double Score(morse::PackedPattern pattern, int from, int to, const SenderTiming &timing);
    Element MakeElement(double ticks) const;

    int cellTicks_ = 1;
    Element dot_, dash_, gap_;
    std::vector<double> sums_; // running sums of the margins, per cell
    std::vector<double> previous_;
    std::vector<double> current_;
    std::vector<int> needed_;
};

} // namespace tolvane::decode
