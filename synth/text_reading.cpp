// SPDX-License-Identifier: MIT
// How a text is read into the characters it keys.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine.h"

namespace tolvane::synth {
namespace {

// From its '<' to its '>': "<" and at most five letters.
constexpr std::size_t kLongestProsign = 6;

bool IsLatinLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsWhiteSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'; }

// "|w25", "|e12.5", "|f600", "|p1500": the letter, then a number.
constexpr std::size_t kLongestCommand = 12;

// The command at text[i] ('|'), if it is one: its length, and its entries
// appended to `keyed`. 0 when it is none; npos when the piece may end
// inside it.
std::size_t ReadCommand(std::u32string_view text, std::size_t i, bool last, KeyedText &keyed) {
    const std::size_t end = std::min(text.size(), i + kLongestCommand);
    if (i + 1 >= end) {
        return last ? 0 : std::u32string_view::npos;
    }
    TextCommand command;
    switch (text[i + 1]) {
    case U'w':
        command = TextCommand::kWpm;
        break;
    case U'e':
        command = TextCommand::kFarnsworth;
        break;
    case U'f':
        command = TextCommand::kTone;
        break;
    case U'p':
        command = TextCommand::kPause;
        break;
    default:
        return 0;
    }
    std::string number;
    std::size_t j = i + 2;
    for (; j < end && ((text[j] >= U'0' && text[j] <= U'9') || (text[j] == U'.' && number.find('.') == std::string::npos)); ++j) {
        number += static_cast<char>(text[j]);
    }
    if (j == text.size() && !last) {
        return std::u32string_view::npos; // the number may go on in the next piece
    }
    if (number.empty() || number == "." || (j < text.size() && text[j] >= U'0' && text[j] <= U'9')) {
        return 0;
    }
    const double value = std::strtod(number.c_str(), nullptr);
    if (value <= 0 && command != TextCommand::kFarnsworth) {
        return 0;
    }
    AppendCommand(keyed, command, value);
    return j - i;
}

void NoteSkipped(std::u32string &skipped, char32_t c) {
    if (skipped.find(c) == std::u32string::npos) {
        skipped += c;
    }
}

} // namespace

KeyedText ReadLibraryText(const char *windows1252) {
    KeyedText keyed;
    for (const char *p = windows1252; *p != '\0'; ++p) {
        // Only the Latin letters and digits are keyed; any other byte
        // (punctuation, a letter with an accent) is only a character gap.
        keyed.push_back(IsLatinLetterOrDigit(*p) ? morse::Pack(morse::PatternFor(static_cast<unsigned char>(*p)))
                                                 : kWordSpace);
    }
    return keyed;
}

std::size_t ReadTextPiece(std::u32string_view text, bool last, KeyedText &keyed, std::u32string &skipped,
                          morse::Alphabet alphabet) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (IsWhiteSpace(c)) {
            keyed.push_back(kWordSpace);
            continue;
        }
        if (c == U'|') {
            const std::size_t length = ReadCommand(text, i, last, keyed);
            if (length == std::u32string_view::npos) {
                return i;
            }
            if (length > 0) {
                // A command takes no room: of the spaces around it, one
                // is a word's gap.
                const bool spaceBefore = i == 0 || IsWhiteSpace(text[i - 1]);
                i += length - 1;
                if (spaceBefore && i + 1 < text.size() && IsWhiteSpace(text[i + 1])) {
                    ++i;
                }
                continue;
            }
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
        morse::Pattern pattern = morse::PatternFor(c, alphabet);
        if (pattern.empty()) {
            NoteSkipped(skipped, c);
            continue;
        }
        // A letter keyed as several characters has their patterns spaced.
        for (std::size_t space; (space = pattern.find(' ')) != morse::Pattern::npos; pattern.remove_prefix(space + 1)) {
            keyed.push_back(morse::Pack(pattern.substr(0, space)));
        }
        keyed.push_back(morse::Pack(pattern));
    }
    return text.size();
}

KeyedText ReadText(std::u32string_view text, std::u32string &skipped, morse::Alphabet alphabet) {
    KeyedText keyed;
    ReadTextPiece(text, true, keyed, skipped, alphabet);
    return keyed;
}

} // namespace tolvane::synth
