// SPDX-License-Identifier: MIT
// Text conversions between the UTF-16 of the public interface and the byte
// encodings the libraries work in: Windows-1252 for the keyed text, UTF-8 for
// file names and the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// Converts NUL-terminated UTF-16 to Windows-1252, one byte per character.
// A character Windows-1252 has no byte for (a surrogate pair counts as one
// character, a lone surrogate too) becomes '?'. Writes at most dstSize - 1
// bytes and a terminator (nothing if dstSize is 0). Returns the length the
// whole conversion has, so a result >= dstSize means the text was cut.
std::size_t Utf16ToWindows1252(const char16_t *src, char *dst, std::size_t dstSize) noexcept;

// Converts NUL-terminated UTF-16 to NUL-terminated UTF-8. Returns false, and
// leaves dst unspecified, when src holds a lone surrogate or the result and
// its terminator do not fit in dstSize bytes.
bool Utf16ToUtf8(const char16_t *src, char *dst, std::size_t dstSize) noexcept;

// Converts UTF-8 to UTF-16, or to code points. Returns false on malformed
// UTF-8 (overlong forms, surrogates, values past U+10FFFF, truncated
// sequences).
bool Utf8ToUtf16(std::string_view src, std::u16string &dst);
bool Utf8ToUtf32(std::string_view src, std::u32string &dst);

// Code points to UTF-8; a surrogate or a value past U+10FFFF (no code
// point) becomes U+FFFD.
std::string Utf32ToUtf8(std::u32string_view src);

} // namespace tolvane
