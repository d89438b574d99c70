// SPDX-License-Identifier: MIT
// The alphabets of other scripts: each table reads back what it keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "morse_alphabets.h"

namespace {

using tolvane::morse::Alphabet;
using tolvane::morse::Pack;
using tolvane::morse::PatternFor;
using tolvane::morse::TextFor;

const struct {
    Alphabet alphabet;
    const tolvane::morse::ScriptTable &table;
    std::size_t letters; // keyed as one character each
} kScripts[] = {
    {Alphabet::kCyrillic, tolvane::morse::kCyrillicTable, 32}, {Alphabet::kGreek, tolvane::morse::kGreekTable, 24},
    {Alphabet::kHebrew, tolvane::morse::kHebrewTable, 22},     {Alphabet::kArabic, tolvane::morse::kArabicTable, 29},
    {Alphabet::kWabun, tolvane::morse::kWabunTable, 55},
};

// No two letters of a table share a pattern (the decoder could not tell
// them apart), and each letter reads back as itself.
TEST(MorseAlphabetsTest, EveryLetterHasAPatternOfItsOwnAndReadsBack) {
    for (const auto &script : kScripts) {
        std::set<tolvane::morse::PackedPattern> seen;
        std::size_t single = 0;
        for (std::size_t i = 0; i < script.table.count; ++i) {
            const auto &letter = script.table.letters[i];
            const std::string pattern = PatternFor(letter.character, script.alphabet).data();
            EXPECT_EQ(pattern, letter.pattern);
            if (pattern.find(' ') != std::string::npos) {
                continue; // keyed as two characters
            }
            ++single;
            const auto packed = Pack(pattern);
            ASSERT_NE(packed, 0) << letter.text;
            EXPECT_TRUE(seen.insert(packed).second) << letter.text << " shares " << pattern;
            EXPECT_EQ(std::string(TextFor(packed, script.alphabet)), letter.text);
        }
        EXPECT_EQ(single, script.letters);
    }
}

TEST(MorseAlphabetsTest, FormsFoldAndTheInternationalCodeFillsIn) {
    const struct {
        char32_t character;
        Alphabet alphabet;
        const char *pattern;
    } cases[] = {
        {U'\u0448', Alphabet::kCyrillic, "----"},   // ш, lower case
        {U'\u0451', Alphabet::kCyrillic, "."},      // ё keys as Е
        {U'\u03C2', Alphabet::kGreek, "..."},       // final sigma
        {U'\u03CE', Alphabet::kGreek, ".--"},       // ώ
        {U'\u05DD', Alphabet::kHebrew, "--"},       // final mem
        {U'\u0623', Alphabet::kArabic, ".-"},       // alef with hamza
        {U'\u3044', Alphabet::kWabun, ".-"},        // hiragana い
        {U'\u30AC', Alphabet::kWabun, ".-.. .."},   // ガ: カ and the voicing mark
        {U'\u3071', Alphabet::kWabun, "-... ..--."}, // hiragana ぱ
        {U'7', Alphabet::kGreek, "--..."},          // digits, punctuation and
        {U'?', Alphabet::kHebrew, "..--.."},        // Latin letters as everywhere
        {U'Q', Alphabet::kCyrillic, "--.-"},
        {U'\u4E00', Alphabet::kWabun, ""},          // a kanji has none
    };
    for (const auto &c : cases) {
        EXPECT_EQ(std::string(PatternFor(c.character, c.alphabet)), c.pattern) << static_cast<uint32_t>(c.character);
    }
    // Read back, a pattern is the script's letter, or what the
    // international code has besides letters; never a Latin letter.
    EXPECT_EQ(std::string(TextFor(Pack("--.-"), Alphabet::kCyrillic)), "\u0429");
    EXPECT_EQ(std::string(TextFor(Pack("--.-"), Alphabet::kLatin)), "Q");
    EXPECT_EQ(std::string(TextFor(Pack("..--"), Alphabet::kGreek)), ""); // Ü in Latin
    EXPECT_EQ(std::string(TextFor(Pack("-...-"), Alphabet::kGreek)), "=");
    EXPECT_EQ(std::string(TextFor(Pack("...-.-"), Alphabet::kArabic)), "<SK>");
    EXPECT_EQ(std::string(TextFor(Pack("-...-"), Alphabet::kWabun)), "\u30E1"); // Wabun's own
    EXPECT_EQ(tolvane::morse::AllPatterns(Alphabet::kLatin), tolvane::morse::AllPatterns());
    for (const auto &script : kScripts) {
        for (const auto packed : tolvane::morse::AllPatterns(script.alphabet)) {
            EXPECT_FALSE(TextFor(packed, script.alphabet).empty());
        }
    }
    EXPECT_EQ(tolvane::morse::AlphabetNamed("wabun"), Alphabet::kWabun);
    EXPECT_EQ(tolvane::morse::AlphabetNamed("Cyrillic"), std::nullopt);
}

} // namespace
