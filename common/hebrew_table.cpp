// SPDX-License-Identifier: MIT
// Hebrew Morse: the 22 letters; the final forms key as their letters.
#include <iterator>

#include "morse_alphabets.h"

namespace tolvane::morse {
namespace {

constexpr ScriptLetter kLetters[] = {
    {U'\u05D0', "\u05D0", ".-"},   {U'\u05D1', "\u05D1", "-..."}, {U'\u05D2', "\u05D2", "--."},
    {U'\u05D3', "\u05D3", "-.."},  {U'\u05D4', "\u05D4", "---"},  {U'\u05D5', "\u05D5", "."},
    {U'\u05D6', "\u05D6", "--.."}, {U'\u05D7', "\u05D7", "...."}, {U'\u05D8', "\u05D8", "..-"},
    {U'\u05D9', "\u05D9", ".."},   {U'\u05DB', "\u05DB", "-.-"},  {U'\u05DC', "\u05DC", ".-.."},
    {U'\u05DE', "\u05DE", "--"},   {U'\u05E0', "\u05E0", "-."},   {U'\u05E1', "\u05E1", "-.-."},
    {U'\u05E2', "\u05E2", ".---"}, {U'\u05E4', "\u05E4", ".--."}, {U'\u05E6', "\u05E6", ".--"},
    {U'\u05E7', "\u05E7", "--.-"}, {U'\u05E8', "\u05E8", ".-."},  {U'\u05E9', "\u05E9", "..."},
    {U'\u05EA', "\u05EA", "-"},
};

// Final kaf, mem, nun, pe and tsadi sit just before their letters.
char32_t Fold(char32_t c) {
    return c == 0x05DA || c == 0x05DD || c == 0x05DF || c == 0x05E3 || c == 0x05E5 ? c + 1 : c;
}

} // namespace

const ScriptTable kHebrewTable = {kLetters, std::size(kLetters), Fold};

} // namespace tolvane::morse
