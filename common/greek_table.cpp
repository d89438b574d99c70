// SPDX-License-Identifier: MIT
// Greek Morse: the 24 letters.
#include <iterator>

#include "morse_alphabets.h"

namespace tolvane::morse {
namespace {

// Holds the Greek letters as capitals with their patterns, and a Fold that brings other forms of a
// letter to those capitals. Both leave through kGreekTable: a lookup folds the character first and
// then searches the letters for an exact match, so Fold has to return a character listed here.
constexpr ScriptLetter kLetters[] = {
    {U'\u0391', "\u0391", ".-"},   {U'\u0392', "\u0392", "-..."}, {U'\u0393', "\u0393", "--."},
    {U'\u0394', "\u0394", "-.."},  {U'\u0395', "\u0395", "."},    {U'\u0396', "\u0396", "--.."},
    {U'\u0397', "\u0397", "...."}, {U'\u0398', "\u0398", "-.-."}, {U'\u0399', "\u0399", ".."},
    {U'\u039A', "\u039A", "-.-"},  {U'\u039B', "\u039B", ".-.."}, {U'\u039C', "\u039C", "--"},
    {U'\u039D', "\u039D", "-."},   {U'\u039E', "\u039E", "-..-"}, {U'\u039F', "\u039F", "---"},
    {U'\u03A0', "\u03A0", ".--."}, {U'\u03A1', "\u03A1", ".-."},  {U'\u03A3', "\u03A3", "..."},
    {U'\u03A4', "\u03A4", "-"},    {U'\u03A5', "\u03A5", "-.--"}, {U'\u03A6', "\u03A6", "..-."},
    {U'\u03A7', "\u03A7", "----"}, {U'\u03A8', "\u03A8", "--.-"}, {U'\u03A9', "\u03A9", ".--"},
};

// Lower case, final sigma and the letters with a tonos or dialytika key
// as their capitals.
char32_t Fold(char32_t c) {
    // These go before the range test below. Final sigma would otherwise become 0x03C2 - 0x20 =
    // 0x03A2, which has no entry.
    switch (c) {
    case 0x0386: case 0x03AC: return 0x0391;
    case 0x0388: case 0x03AD: return 0x0395;
    case 0x0389: case 0x03AE: return 0x0397;
    case 0x038A: case 0x03AF: case 0x03AA: case 0x03CA: case 0x0390: return 0x0399;
    case 0x038C: case 0x03CC: return 0x039F;
    case 0x038E: case 0x03CD: case 0x03AB: case 0x03CB: case 0x03B0: return 0x03A5;
    case 0x038F: case 0x03CE: return 0x03A9;
    case 0x03C2: return 0x03A3;
    default: break;
    }
    // Small alpha 0x03B1 becomes 0x0391. Capitals and characters of other scripts come back
    // unchanged.
    return c >= 0x03B1 && c <= 0x03C9 ? c - 0x20 : c;
}

} // namespace

// The count is taken from the array, so it follows when letters are added.
const ScriptTable kGreekTable = {kLetters, std::size(kLetters), Fold};

} // namespace tolvane::morse
