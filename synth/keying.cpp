// Morse keying: a text becomes a rhythm of keyed and silent segments.
#include "synth_internal.h"

namespace tolvane::synth {
namespace {

// International Morse Code (ITU-R M.1677) for the Latin letters and digits.
struct MorsePatternTable {
    const char *letters[26];
    const char *digits[10];
};

constexpr MorsePatternTable kMorsePatternTable = {
    {".-", "-...", "-.-.", "-..", ".", "..-.", "--.", "....", "..", ".---", "-.-", ".-..", "--",
     "-.", "---", ".--.", "--.-", ".-.", "...", "-", "..-", "...-", ".--", "-..-", "-.--", "--.."},
    {"-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----."},
};

void SendDit() noexcept {
    EmitSegment(1);
    EmitSegment(0);
}

void SendDah() noexcept {
    EmitSegment(1);
    EmitSegment(1);
    EmitSegment(1);
    EmitSegment(0);
}

// With the element gap already sent this makes the 3-dit character gap.
void SendCharGap() noexcept {
    EmitSegment(0);
    EmitSegment(0);
}

void SendWordGap() noexcept {
    for (int i = 0; i < 4; ++i) {
        EmitSegment(0);
    }
}

const char *PatternFor(signed char ch) noexcept {
    if (ch >= 'a' && ch <= 'z') {
        return kMorsePatternTable.letters[ch - 'a'];
    }
    if (ch >= 'A' && ch <= 'Z') {
        return kMorsePatternTable.letters[ch - 'A'];
    }
    if (ch >= '0' && ch <= '9') {
        return kMorsePatternTable.digits[ch - '0'];
    }
    return ""; // a byte without a pattern is only a character gap
}

void SendChar(signed char ch) noexcept {
    for (const char *symbol = PatternFor(ch); *symbol != '\0'; ++symbol) {
        if (*symbol == '.') {
            SendDit();
        } else if (*symbol == '-') {
            SendDah();
        }
    }
    SendCharGap();
}

} // namespace

void SendText(const char *text) noexcept {
    for (const char *p = text; *p != '\0'; ++p) {
        SendChar(static_cast<signed char>(*p));
    }
    SendWordGap();
}

} // namespace tolvane::synth
