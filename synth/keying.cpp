// Morse keying: a text becomes a rhythm of keyed and silent segments.
#include "morse_table.h"
#include "synth_internal.h"

namespace tolvane::synth {
namespace {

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

// Only the Latin letters and digits are keyed; any other byte (punctuation,
// a letter with an accent) is only a character gap.
morse::Pattern PatternFor(signed char ch) noexcept {
    const bool keyed = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    return keyed ? morse::PatternFor(static_cast<char32_t>(ch)) : morse::Pattern{};
}

void SendChar(signed char ch) noexcept {
    for (const char symbol : PatternFor(ch)) {
        if (symbol == '.') {
            SendDit();
        } else {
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
