// SPDX-License-Identifier: MIT
// How a text is read into the characters it keys.
#include <algorithm>

#include "engine.h"

namespace tolvane::synth {
namespace {

// From its '<' to its '>': "<" and at most five letters.
constexpr std::size_t kLongestProsign = 6;

bool IsLatinLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsWhiteSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'; }

void NoteSkipped(std::u32string &skipped, char32_t c) {
    if (skipped.find(c) == std::u32string::npos) {
        skipped += c;
    }
}

} // namespace

KeyedText ReadSystemText(const char *windows1252) {
    KeyedText keyed;
    for (const char *p = windows1252; *p != '\0'; ++p) {
        // Only the Latin letters and digits are keyed; any other byte
        // (punctuation, a letter with an accent) is only a character gap.
        keyed.push_back(IsLatinLetterOrDigit(*p) ? morse::Pack(morse::PatternFor(static_cast<unsigned char>(*p)))
                                                 : kWordSpace);
    }
    return keyed;
}

std::size_t ReadTextPiece(std::u32string_view text, bool last, KeyedText &keyed, std::u32string &skipped) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (IsWhiteSpace(c)) {
            keyed.push_back(kWordSpace);
            continue;
        }
        if (c == U'<') {
            // A prosign: its letters run together as one character.
            const std::size_t close = text.find(U'>', i);
            if (close == std::u32string_view::npos && !last && text.size() - i <= kLongestProsign) {
                return i; // its '>' may be in the next piece
            }
            if (close != std::u32string_view::npos && close > i + 1 && close - i <= kLongestProsign) {
                std::string letters;
                for (std::size_t j = i + 1; j < close; ++j) {
                    letters += text[j] < 0x80 ? static_cast<char>(text[j]) : '#';
                }
                morse::PackedPattern packed = 0;
                if (morse::ProsignPattern(letters, packed)) {
                    keyed.push_back(packed);
                    i = close;
                    continue;
                }
            }
        }
        const morse::Pattern pattern = morse::PatternFor(c);
        if (pattern.empty()) {
            NoteSkipped(skipped, c);
            continue;
        }
        keyed.push_back(morse::Pack(pattern));
    }
    return text.size();
}

KeyedText ReadText(std::u32string_view text, std::u32string &skipped) {
    KeyedText keyed;
    ReadTextPiece(text, true, keyed, skipped);
    return keyed;
}

} // namespace tolvane::synth
