// SPDX-License-Identifier: MIT
// Arabic Morse: the 28 letters and the hamza.
#include <iterator>

#include "morse_alphabets.h"

namespace tolvane::morse {
namespace {

constexpr ScriptLetter kLetters[] = {
    {U'\u0627', "\u0627", ".-"},    {U'\u0628', "\u0628", "-..."},  {U'\u062A', "\u062A", "-"},
    {U'\u062B', "\u062B", "-.-."},  {U'\u062C', "\u062C", ".---"},  {U'\u062D', "\u062D", "...."},
    {U'\u062E', "\u062E", "---"},   {U'\u062F', "\u062F", "-.."},   {U'\u0630', "\u0630", "--.."},
    {U'\u0631', "\u0631", ".-."},   {U'\u0632', "\u0632", "---."},  {U'\u0633', "\u0633", "..."},
    {U'\u0634', "\u0634", "----"},  {U'\u0635', "\u0635", "-..-"},  {U'\u0636', "\u0636", "...-"},
    {U'\u0637', "\u0637", "..-"},   {U'\u0638', "\u0638", "-.--"},  {U'\u0639', "\u0639", ".-.-"},
    {U'\u063A', "\u063A", "--."},   {U'\u0641', "\u0641", "..-."},  {U'\u0642', "\u0642", "--.-"},
    {U'\u0643', "\u0643", "-.-"},   {U'\u0644', "\u0644", ".-.."},  {U'\u0645', "\u0645", "--"},
    {U'\u0646', "\u0646", "-."},    {U'\u0647', "\u0647", "..-.."}, {U'\u0648', "\u0648", ".--"},
    {U'\u064A', "\u064A", ".."},    {U'\u0621', "\u0621", "."},
};

// The alef with a hamza or madda keys as alef, the alef maqsura as ya,
// the ta marbuta as ha.
char32_t Fold(char32_t c) {
    switch (c) {
    case 0x0622: case 0x0623: case 0x0625: return 0x0627;
    case 0x0649: return 0x064A;
    case 0x0629: return 0x0647;
    default: return c;
    }
}

} // namespace

const ScriptTable kArabicTable = {kLetters, std::size(kLetters), Fold};

} // namespace tolvane::morse
