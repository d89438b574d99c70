// SPDX-License-Identifier: MIT
// Marking what a learner copied against the key, as a teacher marks a
// sheet: the two are aligned character by character (the fewest changes
// that turn the one into the other), and each difference is named.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::drills {

enum class MarkKind { kRight, kWrong, kMissed, kExtra };

// One step of the alignment. `sent` and `copied` are one character each
// (UTF-8; a prosign such as "<KN>" is one, a run of white space is " "),
// empty for the side that has none: a missed character was not copied, an
// extra one was not sent.
struct Mark {
    MarkKind kind;
    std::string sent;
    std::string copied;
};

struct MarkedCopy {
    std::vector<Mark> marks;
    int characters = 0; // in the key, not counting spaces
    int right = 0;      // of those, copied right
    int errors = 0;     // every mark that is not right, spaces too
};

// Letters are compared without case, white space as one space. nullopt
// when either text is not UTF-8, or the two are too long to align at once
// (their lengths' product above 10^8).
std::optional<MarkedCopy> MarkCopy(std::string_view key, std::string_view copy);

// The sheet: the key and the copy one above the other with a line of marks
// under them ('x' wrong, '-' missed, '+' extra), then each error by where
// it is in the key, then the score.
std::string FormatMarkedCopy(const MarkedCopy &marked);

} // namespace tolvane::drills
