// SPDX-License-Identifier: MIT
// The Morse alphabets of other scripts: Cyrillic (Russian), Greek, Hebrew,
// Arabic and Japanese Wabun, each in a table of its own next to the
// International (Latin) one. Each script's letters have their patterns;
// digits, punctuation and prosigns are the international ones in every
// alphabet.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "morse_table.h"

namespace tolvane::morse {

enum class Alphabet { kLatin, kCyrillic, kGreek, kHebrew, kArabic, kWabun };

// "latin", "cyrillic", "greek", "hebrew", "arabic", "wabun"; nullopt for
// any other name.
std::optional<Alphabet> AlphabetNamed(std::string_view name);
// Those names, comma-separated, for messages.
constexpr const char *kAlphabetNames = "latin, cyrillic, greek, hebrew, arabic, wabun";

// One letter of a script: the character, what the decoder prints (UTF-8)
// and its pattern. A pattern with spaces is keyed as several characters
// (a voiced kana is its kana and the voicing mark); it is never read back.
struct ScriptLetter {
    char32_t character;
    const char *text;
    const char *pattern;
};

struct ScriptTable {
    const ScriptLetter *letters;
    std::size_t count;
    // A form of a letter that keys as another: lower case, final forms,
    // accents, hiragana; the character itself when it has none.
    char32_t (*fold)(char32_t);
};

// Each in its own file.
extern const ScriptTable kCyrillicTable;
extern const ScriptTable kGreekTable;
extern const ScriptTable kHebrewTable;
extern const ScriptTable kArabicTable;
extern const ScriptTable kWabunTable;

// The pattern of a character in `alphabet`: a letter of its script, else
// the international table's (Latin letters included, so that a callsign
// keeps its code). Empty when there is none; spaces part the characters of
// a letter keyed as several.
Pattern PatternFor(char32_t character, Alphabet alphabet) noexcept;

// What a pattern reads as in `alphabet`: a letter of its script, else a
// digit, punctuation or prosign of the international table (never a Latin
// letter). Empty for a pattern with no meaning there.
std::string_view TextFor(PackedPattern packed, Alphabet alphabet) noexcept;

// Every pattern that reads as something in `alphabet`, each once.
const std::vector<PackedPattern> &AllPatterns(Alphabet alphabet);

} // namespace tolvane::morse
