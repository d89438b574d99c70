// SPDX-License-Identifier: MIT
// The one Morse table: what each character keys as, and what the decoder
// prints for each pattern.
#include <gtest/gtest.h>

#include <string>

#include "morse_table.h"

namespace {

using tolvane::morse::Pack;
using tolvane::morse::PatternFor;
using tolvane::morse::TextFor;

// Each case looks one character up by its code point. Upper and lower case both find a code, some
// accented letters have codes of their own, and an empty pattern means the character has none, as
// for the space, '#' or a Chinese character.
TEST(MorseTableTest, CharactersKeyAsTheInternationalCode) {
    const struct {
        char32_t character;
        const char *pattern;
    } cases[] = {
        {U'A', ".-"},        {U'z', "--.."},      {U'0', "-----"},     {U'9', "----."},
        {U'/', "-..-."},     {U'?', "..--.."},    {U'.', ".-.-.-"},    {U',', "--..--"},
        {U'=', "-...-"},     {U'+', ".-.-."},     {U'@', ".--.-."},    {U'$', "...-..-"},
        {U'"', ".-..-."},    {U'_', "..--.-"},    {U'\u00E9', "..-.."}, {U'\u00C4', ".-.-"},
        {U'\u00F6', "---."}, {U'\u00FC', "..--"}, {U'\u00F1', "--.--"}, {U' ', ""},
        {U'#', ""},          {U'%', ""},          {U'\u00F7', ""},      {U'\u4E2D', ""},
    };
    for (const auto &c : cases) {
        // Wrapping the result in std::string compares the text, not addresses; the cast prints a
        // failing character as its number.
        EXPECT_EQ(std::string(PatternFor(c.character)), c.pattern) << static_cast<uint32_t>(c.character);
    }
}

// The other direction: Pack turns the written pattern into the value TextFor looks up. Some
// patterns print as a prosign in angle brackets, and one that stands for nothing gives empty text.
TEST(MorseTableTest, PatternsReadBackAsTheDecoderPrintsThem) {
    const struct {
        const char *pattern;
        const char *text;
    } cases[] = {
        {".-", "A"},       {"-.--.", "("},     {"-...-", "="},      {".-.-.", "+"},
        {".-...", "&"},    {"...-.-", "<SK>"}, {"-.-.-", "<KA>"},   {"...---...", "<SOS>"},
        {"........", "<HH>"}, {"..-..", "\u00C9"}, {".--.-", "\u00C5"}, {"..--..", "?"},
        {"......", ""},    {"--.---", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(std::string(TextFor(Pack(c.pattern))), c.text) << c.pattern;
    }
    // Every character with a code reads back as itself.
    const std::string printable = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?'!/()&:;=+-_\"$@";
    for (const char c : printable) {
        // The cast to unsigned char keeps the value from going negative before it widens to a code
        // point.
        EXPECT_EQ(std::string(TextFor(Pack(PatternFor(static_cast<unsigned char>(c))))), std::string(1, c)) << c;
    }
}

TEST(MorseTableTest, ProsignsRunTheirLettersTogether) {
    tolvane::morse::PackedPattern packed = 0;
    // The pattern comes back through the second argument, so a failed call has to end the test
    // before the comparison. SK is "..." and "-.-" with no gap between them: "...-.-".
    ASSERT_TRUE(tolvane::morse::ProsignPattern("SK", packed));
    EXPECT_EQ(packed, Pack("...-.-"));
    ASSERT_TRUE(tolvane::morse::ProsignPattern("SOS", packed));
    EXPECT_EQ(packed, Pack("...---..."));
    EXPECT_FALSE(tolvane::morse::ProsignPattern("", packed));
    // '#' has no code, so one such character refuses the whole name.
    EXPECT_FALSE(tolvane::morse::ProsignPattern("S#", packed));
    EXPECT_FALSE(tolvane::morse::ProsignPattern("0000", packed)); // 20 elements
    // Zero is the answer for no usable pattern: nothing in it, or a sign other than dot and dash.
    EXPECT_EQ(Pack(""), 0);
    EXPECT_EQ(Pack(".x"), 0);
    EXPECT_EQ(Pack("----------"), 0); // longer than any pattern
}

} // namespace
