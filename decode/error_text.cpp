// SPDX-License-Identifier: MIT
// What each result code of the decoder library means, for people: the one
// table of these texts (the tool shows them too).
#include <cstdint>

#include "TolvaneMorseDecode.h"

namespace {

struct ResultText {
    int32_t result;
    const char *text;
};

constexpr ResultText kTexts[] = {
    {TOLVANE_MORSE_DECODE_OK, "done"},
    {TOLVANE_MORSE_DECODE_NULL_ARGUMENT, "a required pointer is null"},
    {TOLVANE_MORSE_DECODE_BAD_RATE, "the sample rate is outside 4000 to 192000 per second, or 8000 to 192000 for a skimmer"},
    {TOLVANE_MORSE_DECODE_BAD_OPTION, "a tone, speed, band or option value is out of its range"},
    {TOLVANE_MORSE_DECODE_NO_MEMORY, "out of memory"},
    {TOLVANE_MORSE_DECODE_MIXED_INPUT, "samples and keying decisions fed to one decoder"},
    {TOLVANE_MORSE_DECODE_BAD_COUNT, "a count is negative"},
    {TOLVANE_MORSE_DECODE_NO_ROOM, "the text buffer is too small for the next character"},
    {TOLVANE_MORSE_DECODE_BAD_SIZE, "a struct's size member is not set"},
    {TOLVANE_MORSE_DECODE_UNKNOWN_OPTION, "no option has that name"},
    {TOLVANE_MORSE_DECODE_ALREADY_STARTED, "options are set before the first input"},
};

} // namespace

extern "C" TOLVANE_MORSE_API const char *MorseDecodeErrorText(int32_t result) noexcept {
    // Calls that return a count return their failures negated (never "done").
    const int64_t code = result < 0 ? -static_cast<int64_t>(result) : result;
    for (const ResultText &row : kTexts) {
        if (row.result == code && !(result < 0 && code == TOLVANE_MORSE_DECODE_OK)) {
            return row.text;
        }
    }
    return "unknown result";
}
