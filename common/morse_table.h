// SPDX-License-Identifier: MIT
// The International Morse Code (ITU-R M.1677-1), in one place: letters,
// digits, punctuation, the accented letters in common use, and prosigns.
// The synthesiser keys from it and the decoder reads back through it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane::morse {

// A pattern written as dots and dashes, e.g. ".-" for A.
using Pattern = std::string_view;

// The longest pattern the table holds (SOS, ...---...).
constexpr int kMaxElements = 9;

// A pattern packed as bits, for lookups: a leading 1, then one bit per
// element from the first, 0 for a dot and 1 for a dash. ".-" is 0b101.
// 0 stands for "no pattern".
using PackedPattern = uint16_t;

constexpr PackedPattern kEmptyPacked = 1;

constexpr PackedPattern AddElement(PackedPattern packed, bool dash) noexcept {
    return static_cast<PackedPattern>((packed << 1) | (dash ? 1 : 0));
}

// The pattern of one character: letters in either case (a-z, and the
// accented ones of the table), digits and punctuation. Empty when the
// character has no code (a space, '#', ...).
Pattern PatternFor(char32_t character) noexcept;

// The pattern of a prosign's letters run together, e.g. "SK" gives
// "...-.-". False when a letter has no code or the whole is longer than
// kMaxElements; `packed` then holds nothing useful.
bool ProsignPattern(std::string_view letters, PackedPattern &packed) noexcept;

// What the decoder prints for a packed pattern, in UTF-8: "A", "7", "/",
// "É", or a prosign in angle brackets ("<SK>"). A prosign that has a mark of
// its own prints the mark: "=" for BT, "+" for AR, "(" for KN, "&" for AS.
// Empty for a pattern with no meaning.
std::string_view TextFor(PackedPattern packed) noexcept;

PackedPattern Pack(Pattern pattern) noexcept;

// The elements of a packed pattern, and whether the `index`th from the
// first is a dash.
constexpr int ElementCount(PackedPattern packed) noexcept {
    int count = -1;
    for (; packed != 0; packed = static_cast<PackedPattern>(packed >> 1)) {
        ++count;
    }
    return count;
}
constexpr bool IsDash(PackedPattern packed, int index) noexcept {
    return ((packed >> (ElementCount(packed) - 1 - index)) & 1U) != 0;
}

// Every pattern the decoder prints something for, each once.
const std::vector<PackedPattern> &AllPatterns();

} // namespace tolvane::morse
