// SPDX-License-Identifier: MIT
// The conversions between UTF-16, Windows-1252 and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "codepage.h"

namespace {

// Converts through a buffer prefilled with 0xFF, so a NUL found in it was written by the
// conversion. That NUL must stand at the returned length or, where the text is cut, in the last
// byte; room must be at least 1, or room - 1 wraps around.
std::string To1252(const std::u16string &text, std::size_t room = 64) {
    std::string out(room, '\xFF');
    const std::size_t length = tolvane::Utf16ToWindows1252(text.c_str(), out.data(), room);
    EXPECT_EQ(out.find('\0'), std::min(length, room - 1));
    return out.substr(0, out.find('\0'));
}

TEST(CodepageTest, Windows1252HasOneByteForEachCharacter) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"Paris 73", "Paris 73"},
        {u"\u00E9\u00FF\u00A0", "\xE9\xFF\xA0"},            // Latin-1 range
        {u"\u20AC\u2019\u0178\u017D", "\x80\x92\x9F\x8E"},    // the 0x80..0x9F block
        {u"\u0081\u008D\u009D", "\x81\x8D\x9D"},              // undefined bytes keep their C1 value
        {u"\u0080\u0100\u4E2D", "???"},                       // no byte in Windows-1252
        {u"a\U0001F600b", "a?b"},                             // a surrogate pair is one character
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"}, // lone surrogates too
        {std::u16string(1, char16_t(0xDC00)), "?"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(To1252(c.text), c.bytes);
    }
}

TEST(CodepageTest, Windows1252ReportsTheFullLengthWhenCut) {
    std::string out(4, 'x');
    EXPECT_EQ(tolvane::Utf16ToWindows1252(u"abcdef", out.data(), out.size()), 6U);
    // Four bytes hold three characters and the NUL, while the result above still counts all six.
    // The explicit 4 makes the comparison include the NUL.
    EXPECT_EQ(out, std::string("abc\0", 4));
    // With no buffer and no room, the call still gives the length.
    EXPECT_EQ(tolvane::Utf16ToWindows1252(u"abcdef", nullptr, 0), 6U);
}

TEST(CodepageTest, Utf8RoundTripsAndRejectsLoneSurrogates) {
    char buffer[16];
    ASSERT_TRUE(tolvane::Utf16ToUtf8(u"m\u00F6\u2713\U0001F600", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "m\xC3\xB6\xE2\x9C\x93\xF0\x9F\x98\x80");
    std::u16string back;
    ASSERT_TRUE(tolvane::Utf8ToUtf16(buffer, back));
    EXPECT_EQ(back, u"m\u00F6\u2713\U0001F600");

    // 0xDBFF opens a surrogate pair, but u'b' cannot close it.
    const char16_t lone[] = {u'a', 0xDBFF, u'b', 0};
    EXPECT_FALSE(tolvane::Utf16ToUtf8(lone, buffer, sizeof buffer));
    EXPECT_FALSE(tolvane::Utf16ToUtf8(u"0123456789abcdef", buffer, sizeof buffer)); // no room for NUL
    // Fifteen bytes and the NUL fill the 16 exactly; the sixteen characters above would need 17.
    EXPECT_TRUE(tolvane::Utf16ToUtf8(u"0123456789abcde", buffer, sizeof buffer));

    // Code points back to UTF-8, what is no code point replaced.
    std::u32string points;
    ASSERT_TRUE(tolvane::Utf8ToUtf32("m\xC3\xB6\xE2\x9C\x93\xF0\x9F\x98\x80", points));
    EXPECT_EQ(tolvane::Utf32ToUtf8(points), "m\xC3\xB6\xE2\x9C\x93\xF0\x9F\x98\x80");
    // 0xD800 is a surrogate and 0x110000 is one past the last code point, so each becomes U+FFFD,
    // the bytes EF BF BD. They are built as numbers because a literal may not name them.
    EXPECT_EQ(tolvane::Utf32ToUtf8(U"a" + std::u32string(1, 0xD800) + std::u32string(1, 0x110000)),
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CodepageTest, MalformedUtf8IsRejected) {
    // In order: a lone continuation byte, a lead byte with nothing after it, '/' overlong in two
    // and in three bytes, the surrogate U+D800, 0x110000, a five-byte form, and a character cut
    // short after good text.
    const char *cases[] = {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                           "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "ok\xE2\x9C"};
    for (const char *bytes : cases) {
        std::u16string out;
        EXPECT_FALSE(tolvane::Utf8ToUtf16(bytes, out)) << bytes;
    }
}

} // namespace
