// SPDX-License-Identifier: MIT
#include "codepage.h"

#include <cstdint>

namespace tolvane {
namespace {

// Converts text between UTF-16, UTF-8, code points and Windows-1252. The two converters that read
// UTF-16 take it through NextCodePoint one character at a time and pass each result to a
// single-character encoder. Utf8ToUtf16 decodes to code points first, so all checking of UTF-8
// input sits in Utf8ToUtf32. Functions given a char buffer stay within its size; the others build
// a string.
constexpr char kReplacement = '?';

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Index = byte - 0x80;
// the five bytes Windows leaves undefined map to the C1 control of the same
// value, as the platform's own converter does.
constexpr char16_t kHighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The euro sign U+20AC is entry 0 of the table and so becomes byte 0x80. U+0080 itself has no
// entry and becomes '?', while U+0081 is listed and keeps its value.
char EncodeWindows1252(char32_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControlRange[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return kReplacement;
}

bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one code point at *p and advances past it. Returns U+FFFFFFFF for a
// lone surrogate, which no encoding here can represent.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The caller must have seen that *p is not the terminator. The pair D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600.
char32_t NextCodePoint(const char16_t *&p) noexcept {
    const char16_t u = *p++;
    // After a high surrogate at the end of the text, *p is the terminator, which is no low
    // surrogate, so p does not run past it.
    if (IsHighSurrogate(u) && IsLowSurrogate(*p)) {
        const char16_t low = *p++;
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
    }
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
        return kInvalid;
    }
    return u;
}

// Returns the number of bytes written, with no terminator. It does not check c, so callers must
// keep out surrogates and values past U+10FFFF. U+20AC gives E2 82 AC.
std::size_t EncodeUtf8(char32_t c, char out[4]) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

std::size_t Utf16ToWindows1252(const char16_t *src, char *dst, std::size_t dstSize) noexcept {
    std::size_t length = 0;
    for (const char16_t *p = src; *p != 0;) {
        const char32_t c = NextCodePoint(p);
        // One byte stays free for the terminator, and length counts on after the buffer is full.
        // "HELLO" with dstSize 4 stores "HEL" and returns 5.
        if (length + 1 < dstSize) {
            dst[length] = c == kInvalid ? kReplacement : EncodeWindows1252(c);
        }
        ++length;
    }
    if (dstSize > 0) {
        dst[length < dstSize ? length : dstSize - 1] = '\0';
    }
    return length;
}

bool Utf16ToUtf8(const char16_t *src, char *dst, std::size_t dstSize) noexcept {
    std::size_t length = 0;
    for (const char16_t *p = src; *p != 0;) {
        const char32_t c = NextCodePoint(p);
        if (c == kInvalid) {
            return false;
        }
        char bytes[4];
        const std::size_t n = EncodeUtf8(c, bytes);
        // Checked for the whole sequence plus the terminator before any byte is copied, so no
        // character is written in part.
        if (length + n + 1 > dstSize) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            dst[length++] = bytes[i];
        }
    }
    // Reached with dstSize 0 only when src is empty, since any character would have failed the
    // check above.
    if (dstSize == 0) {
        return false;
    }
    dst[length] = '\0';
    return true;
}

std::string Utf32ToUtf8(std::u32string_view src) {
    std::string dst;
    for (char32_t c : src) {
        // Replaced before encoding, because EncodeUtf8 would turn these values into malformed
        // bytes.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        char bytes[4];
        dst.append(bytes, EncodeUtf8(c, bytes));
    }
    return dst;
}

bool Utf8ToUtf32(std::string_view src, std::u32string &dst) {
    dst.clear();
    for (std::size_t i = 0; i < src.size();) {
        const auto lead = static_cast<unsigned char>(src[i]);
        std::size_t extra = 0;
        char32_t c = 0;
        // The smallest value that needs a sequence of this length. C0 80 decodes to 0, below 0x80,
        // and is refused as overlong.
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // i is below src.size(), so the subtraction cannot wrap, and the loop below can read its
        // bytes without a check of its own.
        if (extra > src.size() - i - 1) {
            return false; // truncated sequence
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(src[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        dst.push_back(c);
        i += extra + 1;
    }
    return true;
}

// The code points go to a local string first, so dst keeps its old content when src is malformed.
bool Utf8ToUtf16(std::string_view src, std::u16string &dst) {
    std::u32string code;
    if (!Utf8ToUtf32(src, code)) {
        return false;
    }
    dst.clear();
    for (const char32_t c : code) {
        // The reverse of NextCodePoint: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D
        // and lower ten bits DE00.
        if (c >= 0x10000) {
            dst.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            dst.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            dst.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

} // namespace tolvane
