// SPDX-License-Identifier: MIT
// Wabun, the Japanese Morse code: the katakana (hiragana key as their
// katakana), the voicing marks and the punctuation of its table. A voiced
// kana is keyed as its kana followed by the mark, as it is sent.
#include <iterator>

#include "morse_alphabets.h"

namespace tolvane::morse {
namespace {

// Each row pairs a character, as a code point and as text, with its keying, where a space parts
// two characters sent in turn. A voiced row repeats its base row's pattern: U+30AC is ".-.. ..",
// the ".-.." of U+30AB and then the ".." of U+309B, while U+30D1 ends in the "..--." of U+309C. A
// change to a base pattern or to a mark must therefore be made in its voiced rows as well.
// Hiragana have no rows and rely on Fold to reach one.
constexpr ScriptLetter kLetters[] = {
    {U'\u30A2', "\u30A2", "--.--"},
    {U'\u30A4', "\u30A4", ".-"},
    {U'\u30A6', "\u30A6", "..-"},
    {U'\u30A8', "\u30A8", "-.---"},
    {U'\u30AA', "\u30AA", ".-..."},
    {U'\u30AB', "\u30AB", ".-.."},
    {U'\u30AD', "\u30AD", "-.-.."},
    {U'\u30AF', "\u30AF", "...-"},
    {U'\u30B1', "\u30B1", "-.--"},
    {U'\u30B3', "\u30B3", "----"},
    {U'\u30B5', "\u30B5", "-.-.-"},
    {U'\u30B7', "\u30B7", "--.-."},
    {U'\u30B9', "\u30B9", "---.-"},
    {U'\u30BB', "\u30BB", ".---."},
    {U'\u30BD', "\u30BD", "---."},
    {U'\u30BF', "\u30BF", "-."},
    {U'\u30C1', "\u30C1", "..-."},
    {U'\u30C4', "\u30C4", ".--."},
    {U'\u30C6', "\u30C6", ".-.--"},
    {U'\u30C8', "\u30C8", "..-.."},
    {U'\u30CA', "\u30CA", ".-."},
    {U'\u30CB', "\u30CB", "-.-."},
    {U'\u30CC', "\u30CC", "...."},
    {U'\u30CD', "\u30CD", "--.-"},
    {U'\u30CE', "\u30CE", "..--"},
    {U'\u30CF', "\u30CF", "-..."},
    {U'\u30D2', "\u30D2", "--..-"},
    {U'\u30D5', "\u30D5", "--.."},
    {U'\u30D8', "\u30D8", "."},
    {U'\u30DB', "\u30DB", "-.."},
    {U'\u30DE', "\u30DE", "-..-"},
    {U'\u30DF', "\u30DF", "..-.-"},
    {U'\u30E0', "\u30E0", "-"},
    {U'\u30E1', "\u30E1", "-...-"},
    {U'\u30E2', "\u30E2", "-..-."},
    {U'\u30E4', "\u30E4", ".--"},
    {U'\u30E6', "\u30E6", "-..--"},
    {U'\u30E8', "\u30E8", "--"},
    {U'\u30E9', "\u30E9", "..."},
    {U'\u30EA', "\u30EA", "--."},
    {U'\u30EB', "\u30EB", "-.--."},
    {U'\u30EC', "\u30EC", "---"},
    {U'\u30ED', "\u30ED", ".-.-"},
    {U'\u30EF', "\u30EF", "-.-"},
    {U'\u30F0', "\u30F0", ".-..-"},
    {U'\u30F1', "\u30F1", ".--.."},
    {U'\u30F2', "\u30F2", ".---"},
    {U'\u30F3', "\u30F3", ".-.-."},
    {U'\u309B', "\u309B", ".."},
    {U'\u309C', "\u309C", "..--."},
    {U'\u30FC', "\u30FC", ".--.-"},
    {U'\u3001', "\u3001", ".-.-.-"},
    {U'\u300D', "\u300D", ".-.-.."},
    {U'\uFF08', "\uFF08", "-.--.-"},
    {U'\uFF09', "\uFF09", ".-..-."},
    // Voiced and half-voiced: two characters each.
    {U'\u30AC', "\u30AC", ".-.. .."},
    {U'\u30AE', "\u30AE", "-.-.. .."},
    {U'\u30B0', "\u30B0", "...- .."},
    {U'\u30B2', "\u30B2", "-.-- .."},
    {U'\u30B4', "\u30B4", "---- .."},
    {U'\u30B6', "\u30B6", "-.-.- .."},
    {U'\u30B8', "\u30B8", "--.-. .."},
    {U'\u30BA', "\u30BA", "---.- .."},
    {U'\u30BC', "\u30BC", ".---. .."},
    {U'\u30BE', "\u30BE", "---. .."},
    {U'\u30C0', "\u30C0", "-. .."},
    {U'\u30C2', "\u30C2", "..-. .."},
    {U'\u30C5', "\u30C5", ".--. .."},
    {U'\u30C7', "\u30C7", ".-.-- .."},
    {U'\u30C9', "\u30C9", "..-.. .."},
    {U'\u30D0', "\u30D0", "-... .."},
    {U'\u30D3', "\u30D3", "--..- .."},
    {U'\u30D6', "\u30D6", "--.. .."},
    {U'\u30D9', "\u30D9", ". .."},
    {U'\u30DC', "\u30DC", "-.. .."},
    {U'\u30D1', "\u30D1", "-... ..--."},
    {U'\u30D4', "\u30D4", "--..- ..--."},
    {U'\u30D7', "\u30D7", "--.. ..--."},
    {U'\u30DA', "\u30DA", ". ..--."},
    {U'\u30DD', "\u30DD", "-.. ..--."},
    {U'\u30F4', "\u30F4", "..- .."},
};

// Hiragana to katakana, the small kana to the full ones, the combining
// voicing marks to the marks standing alone.
char32_t Fold(char32_t c) {
    // The two kana blocks run in the same order 0x60 apart, so U+304C becomes U+30AC and finds the
    // voiced row directly. The range stops short of the combining marks at U+3099 and U+309A,
    // which the shift would spoil.
    if (c >= 0x3041 && c <= 0x3096) {
        c += 0x60;
    }
    // This comes after the shift so that small hiragana take both steps: U+3063 becomes U+30C3
    // above, then U+30C4 here.
    switch (c) {
    case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3: case 0x30E3: case 0x30E5:
    case 0x30E7: case 0x30EE:
        // Unicode places each of these small kana just before its full-sized one.
        return c + 1;
    case 0x3099: return 0x309B;
    case 0x309A: return 0x309C;
    // Characters without a row also come back unchanged, so a result from Fold does not prove that
    // the table holds it.
    default: return c;
    }
}

} // namespace

// The row count is taken from the array itself, so rows can be added without a number to keep in
// step.
const ScriptTable kWabunTable = {kLetters, std::size(kLetters), Fold};

} // namespace tolvane::morse
