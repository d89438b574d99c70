// SPDX-License-Identifier: MIT
#include "morse_table.h"

#include <algorithm>
#include <array>

namespace tolvane::morse {
namespace {

// Maps characters to International Morse patterns and back from one list of entries. Keying
// searches the list by character. Reading goes through an array indexed by the packed pattern,
// built from the same list on the first call. Pack links the two forms, and its limit of
// kMaxElements is what keeps its results inside that array. The order of the entries matters,
// because it decides which text a shared pattern reads as.
struct Code {
    char32_t character; // upper case; 0 for a prosign without a mark
    const char *text;   // what the decoder prints (UTF-8)
    const char *pattern;
};

// Where two entries share a pattern the first is what the decoder prints.
constexpr Code kCodes[] = {
    {U'A', "A", ".-"}, {U'B', "B", "-..."}, {U'C', "C", "-.-."}, {U'D', "D", "-.."},
    {U'E', "E", "."}, {U'F', "F", "..-."}, {U'G', "G", "--."}, {U'H', "H", "...."},
    {U'I', "I", ".."}, {U'J', "J", ".---"}, {U'K', "K", "-.-"}, {U'L', "L", ".-.."},
    {U'M', "M", "--"}, {U'N', "N", "-."}, {U'O', "O", "---"}, {U'P', "P", ".--."},
    {U'Q', "Q", "--.-"}, {U'R', "R", ".-."}, {U'S', "S", "..."}, {U'T', "T", "-"},
    {U'U', "U", "..-"}, {U'V', "V", "...-"}, {U'W', "W", ".--"}, {U'X', "X", "-..-"},
    {U'Y', "Y", "-.--"}, {U'Z', "Z", "--.."},
    {U'0', "0", "-----"}, {U'1', "1", ".----"}, {U'2', "2", "..---"}, {U'3', "3", "...--"},
    {U'4', "4", "....-"}, {U'5', "5", "....."}, {U'6', "6", "-...."}, {U'7', "7", "--..."},
    {U'8', "8", "---.."}, {U'9', "9", "----."},
    {U'.', ".", ".-.-.-"}, {U',', ",", "--..--"}, {U'?', "?", "..--.."}, {U'\'', "'", ".----."},
    {U'!', "!", "-.-.--"}, {U'/', "/", "-..-."}, {U'(', "(", "-.--."}, {U')', ")", "-.--.-"},
    {U'&', "&", ".-..."}, {U':', ":", "---..."}, {U';', ";", "-.-.-."}, {U'=', "=", "-...-"},
    {U'+', "+", ".-.-."}, {U'-', "-", "-....-"}, {U'_', "_", "..--.-"}, {U'"', "\"", ".-..-."},
    {U'$', "$", "...-..-"}, {U'@', "@", ".--.-."},
    {U'\u00C4', "\u00C4", ".-.-"}, {U'\u00C5', "\u00C5", ".--.-"}, {U'\u00C0', "\u00C0", ".--.-"},
    {U'\u00C7', "\u00C7", "-.-.."}, {U'\u00C8', "\u00C8", ".-..-"}, {U'\u00C9', "\u00C9", "..-.."},
    {U'\u00D1', "\u00D1", "--.--"}, {U'\u00D6', "\u00D6", "---."}, {U'\u00DC', "\u00DC", "..--"},
    {0, "<SK>", "...-.-"}, {0, "<KA>", "-.-.-"}, {0, "<SN>", "...-."}, {0, "<SOS>", "...---..."},
    {0, "<HH>", "........"}, {0, "<BK>", "-...-.-"}, {0, "<CL>", "-.-..-.."}, {0, "<DO>", "-..---"},
};

// Latin-1 lower case letters sit 0x20 above their capitals (U+00F7 is ÷).
char32_t UpperCase(char32_t c) noexcept {
    // U+00E9 becomes U+00C9. U+00FF is left out because the character 0x20 below it, U+00DF, is
    // not its capital.
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    return c;
}

} // namespace

PackedPattern Pack(Pattern pattern) noexcept {
    // The length limit keeps the result below 2 << kMaxElements, the size of the lookup arrays. An
    // empty pattern gives 0, not kEmptyPacked.
    if (pattern.empty() || pattern.size() > kMaxElements) {
        return 0;
    }
    PackedPattern packed = kEmptyPacked;
    for (const char element : pattern) {
        if (element != '.' && element != '-') {
            return 0;
        }
        // For ".-" the value goes from 1 to 0b10 and then 0b101, which is 5.
        packed = AddElement(packed, element == '-');
    }
    return packed;
}

Pattern PatternFor(char32_t character) noexcept {
    const char32_t upper = UpperCase(character);
    for (const Code &code : kCodes) {
        // Prosigns without a mark have 0 as their character, so without the second test U+0000
        // would match the first of them.
        if (code.character == upper && upper != 0) {
            return code.pattern;
        }
    }
    return {};
}

bool ProsignPattern(std::string_view letters, PackedPattern &packed) noexcept {
    packed = kEmptyPacked;
    int elements = 0;
    for (const char letter : letters) {
        // The cast keeps a byte above 0x7F from turning negative where char is signed; it is
        // looked up as the Latin-1 character of that value.
        const Pattern pattern = PatternFor(static_cast<unsigned char>(letter));
        elements += static_cast<int>(pattern.size());
        // Tested before the letter's elements are added, so packed never takes more than
        // kMaxElements. "SK" adds "..." and "-.-" to give 0b1000101.
        if (pattern.empty() || elements > kMaxElements) {
            return false;
        }
        for (const char element : pattern) {
            packed = AddElement(packed, element == '-');
        }
    }
    // With no letters the loop does not run, and the result is false.
    return !letters.empty();
}

const std::vector<PackedPattern> &AllPatterns() {
    static const std::vector<PackedPattern> all = [] {
        std::vector<PackedPattern> patterns;
        for (const Code &code : kCodes) {
            const PackedPattern packed = Pack(code.pattern);
            // U+00C5 and U+00C0 share ".--.-", which goes in once. The list keeps the order of the
            // table.
            if (std::find(patterns.begin(), patterns.end(), packed) == patterns.end()) {
                patterns.push_back(packed);
            }
        }
        return patterns;
    }();
    return all;
}

std::string_view TextFor(PackedPattern packed) noexcept {
    // Looked up for every character read and for its near misses: a table
    // by pattern, filled once, the first entry of a pattern winning.
    static const auto byPattern = [] {
        // Nine dashes pack to 1023, the last index of these 1024 places.
        std::array<std::string_view, (2U << kMaxElements)> texts{};
        std::array<bool, texts.size()> taken{};
        for (const Code &code : kCodes) {
            const PackedPattern packed = Pack(code.pattern);
            // ".--.-" therefore reads as U+00C5; U+00C0 can be keyed but is not read back.
            if (!taken[packed]) {
                taken[packed] = true;
                texts[packed] = code.text;
            }
        }
        return texts;
    }();
    // A value of more than nine elements lies past the array and reads as empty, as do 0 and
    // kEmptyPacked, which no entry fills.
    return packed < byPattern.size() ? byPattern[packed] : std::string_view{};
}

} // namespace tolvane::morse
