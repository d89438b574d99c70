// Keying decisions back to text: the speed is found from the run lengths.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::decode {

// Decodes a sequence of decisions ('1' key down, '0' key up, one per block)
// into upper-case letters, digits, '?' for a pattern that is neither, and
// one space for each gap longer than a character gap. Leading and trailing
// silence is ignored; runs of one or two blocks are taken for noise.
std::string DecodeDecisions(std::string_view decisions);

} // namespace tolvane::decode
