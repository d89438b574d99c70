// SPDX-License-Identifier: MIT
#include "morse_alphabets.h"

#include <algorithm>
#include <array>

namespace tolvane::morse {
namespace {

// Finds patterns and texts for a chosen alphabet by putting a script's own table in front of the
// international one. A null table here means Latin, and the lookups then go straight to the
// international functions. From text to pattern, the script's letters are searched one by one;
// from pattern to text, arrays indexed by packed pattern are built on first use and kept.
// AllPatterns is derived from those texts, so the two agree.
const ScriptTable *TableOf(Alphabet alphabet) noexcept {
    switch (alphabet) {
    case Alphabet::kLatin:
        return nullptr;
    case Alphabet::kCyrillic:
        return &kCyrillicTable;
    case Alphabet::kGreek:
        return &kGreekTable;
    case Alphabet::kHebrew:
        return &kHebrewTable;
    case Alphabet::kArabic:
        return &kArabicTable;
    case Alphabet::kWabun:
        return &kWabunTable;
    }
    return nullptr;
}

// A Latin letter (plain or accented) of the international table's output.
bool IsLatinLetter(std::string_view text) {
    // A byte from 0x80 up begins a multi-byte UTF-8 character, which in the international table is
    // an accented letter. So "É" counts, while "7" and "<SK>" do not.
    return !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || static_cast<unsigned char>(text[0]) >= 0x80);
}

} // namespace

std::optional<Alphabet> AlphabetNamed(std::string_view name) {
    constexpr std::pair<const char *, Alphabet> kNames[] = {
        {"latin", Alphabet::kLatin}, {"cyrillic", Alphabet::kCyrillic}, {"greek", Alphabet::kGreek},
        {"hebrew", Alphabet::kHebrew}, {"arabic", Alphabet::kArabic}, {"wabun", Alphabet::kWabun},
    };
    // The match is exact, so "Greek" with a capital finds nothing.
    for (const auto &[known, alphabet] : kNames) {
        if (name == known) {
            return alphabet;
        }
    }
    return std::nullopt;
}

Pattern PatternFor(char32_t character, Alphabet alphabet) noexcept {
    if (const ScriptTable *table = TableOf(alphabet)) {
        const char32_t folded = table->fold(character);
        for (std::size_t i = 0; i < table->count; ++i) {
            if (table->letters[i].character == folded) {
                return table->letters[i].pattern;
            }
        }
    }
    // The unfolded character is passed on. In Greek, 'k' is not in the script's table and gets
    // "-.-" here.
    return PatternFor(character);
}

std::string_view TextFor(PackedPattern packed, Alphabet alphabet) noexcept {
    if (TableOf(alphabet) == nullptr) {
        return TextFor(packed);
    }
    // A table by pattern per script, filled once: the script's first letter
    // of a pattern, else the international table's text where it is no
    // Latin letter.
    constexpr std::size_t kPatterns = 2U << kMaxElements;
    using Texts = std::array<std::string_view, kPatterns>;
    static const auto byPattern = [] {
        // Indexed by the value of Alphabet, so the size must grow with the enum. The Latin slot
        // stays empty, as that case has returned above.
        std::array<Texts, 6> scripts{};
        for (std::size_t a = 0; a < scripts.size(); ++a) {
            const ScriptTable *table = TableOf(static_cast<Alphabet>(a));
            if (table == nullptr) {
                continue;
            }
            Texts &texts = scripts[a];
            std::array<bool, kPatterns> taken{};
            for (std::size_t i = 0; i < table->count; ++i) {
                const PackedPattern own = Pack(table->letters[i].pattern);
                if (!taken[own]) {
                    taken[own] = true;
                    texts[own] = table->letters[i].text;
                }
            }
            for (std::size_t p = 0; p < texts.size(); ++p) {
                // This overload fills a static of its own, so the call does not re-enter the
                // initialiser that is running.
                const std::string_view international = TextFor(static_cast<PackedPattern>(p));
                // In Greek, "-----" is free and reads "0", "--.." is already zeta, and "...-"
                // stays empty because its international text is the Latin V.
                if (!taken[p] && !IsLatinLetter(international)) {
                    texts[p] = international;
                }
            }
        }
        return scripts;
    }();
    const Texts &texts = byPattern[static_cast<std::size_t>(alphabet)];
    // A PackedPattern can hold values past the end of the array; these read as empty.
    return packed < texts.size() ? texts[packed] : std::string_view{};
}

const std::vector<PackedPattern> &AllPatterns(Alphabet alphabet) {
    static const auto all = [] {
        std::array<std::vector<PackedPattern>, 6> lists;
        for (std::size_t a = 0; a < lists.size(); ++a) {
            // Starts at 2, the single dot, passing over "no pattern" and the empty pattern, and
            // ends at 1023, nine dashes. The lists therefore run from short patterns to long ones.
            for (int packed = kEmptyPacked + 1; packed < (2 << kMaxElements); ++packed) {
                if (!TextFor(static_cast<PackedPattern>(packed), static_cast<Alphabet>(a)).empty()) {
                    lists[a].push_back(static_cast<PackedPattern>(packed));
                }
            }
        }
        return lists;
    }();
    return alphabet == Alphabet::kLatin ? AllPatterns() : all[static_cast<std::size_t>(alphabet)];
}

} // namespace tolvane::morse
