// SPDX-License-Identifier: MIT
#include "copy_marking.h"

#include <cstdint>
#include <cstdio>

#include "codepage.h"

namespace tolvane::drills {
namespace {

// MarkCopy keeps one byte a cell for its way back, so this holds that table to about 100 MB. The
// empty starts count too: two texts of 9,999 characters each just fit.
constexpr std::size_t kMostCells = 100'000'000;
constexpr std::size_t kLongestProsign = 6; // "<" and at most five letters, ">"
constexpr std::size_t kSheetWidth = 64;    // characters of a row before it wraps at a space

bool IsWhiteSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'; }

// Latin (ASCII and Latin-1), Greek and Cyrillic lower case to upper case.
char32_t UpperCase(char32_t c) {
    // 0xF7 is the division sign, which would turn into the multiplication sign. The final sigma is
    // held back because 0x20 below it there is no letter; it gets the ordinary capital below.
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F)) {
        return c - 0x20;
    }
    if (c == 0x3C2) { // final sigma
        return 0x3A3;
    }
    // These Cyrillic letters, such as U+0451, lie 0x50 above their capitals, not 0x20 as the main
    // alphabet does.
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    return c;
}

// The characters of a text as they are compared: upper case, a prosign as
// one, white space runs as one space, none at either end.
std::optional<std::vector<std::string>> Characters(std::string_view utf8) {
    std::u32string text;
    if (!Utf8ToUtf32(utf8, text)) {
        return std::nullopt;
    }
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsWhiteSpace(text[i])) {
            // The first test drops leading white space, the second folds a run into one space.
            if (!characters.empty() && characters.back() != " ") {
                characters.emplace_back(" ");
            }
            continue;
        }
        std::size_t end = i + 1;
        if (text[i] == U'<') {
            const std::size_t close = text.find(U'>', i);
            // For "<KN>" the distance is 3 and all four code points become one character. A "<"
            // with no ">" after it, with nothing between the two or with the ">" too far off
            // stands as a character by itself.
            if (close != std::u32string::npos && close > i + 1 && close - i < kLongestProsign) {
                end = close + 1;
            }
        }
        std::u32string character;
        for (; i < end; ++i) {
            character += UpperCase(text[i]);
        }
        // The inner loop stops one past the character, and the outer loop steps on again; without
        // this the next character would be skipped.
        --i;
        characters.push_back(Utf32ToUtf8(character));
    }
    if (!characters.empty() && characters.back() == " ") {
        characters.pop_back();
    }
    return characters;
}

// Code points, for lining the rows up.
std::size_t Width(const std::string &utf8) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a two-byte letter
    // counts as 1.
    std::size_t width = 0;
    for (const char c : utf8) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

} // namespace

// Fills a table of the cheapest alignments of all beginnings of the two texts, then walks back
// from its far corner to name the changes, and counts them at the end.
std::optional<MarkedCopy> MarkCopy(std::string_view key, std::string_view copy) {
    const auto sent = Characters(key);
    const auto copied = Characters(copy);
    if (!sent || !copied) {
        return std::nullopt;
    }
    const std::size_t n = sent->size();
    const std::size_t m = copied->size();
    if ((n + 1) * (m + 1) > kMostCells) {
        return std::nullopt;
    }
    // cost[i][j]: the fewest changes from the first i sent characters to
    // the first j copied ones, a row at a time; step: the last change.
    enum Step : uint8_t { kDiagonal, kUp, kLeft };
    // The costs need only the last row and the present one, but the way back may cross any cell,
    // so the steps are all kept.
    std::vector<Step> steps((n + 1) * (m + 1));
    std::vector<uint32_t> previous(m + 1);
    std::vector<uint32_t> row(m + 1);
    // Against an empty key each copied character is an extra one, so the first j cost j.
    for (std::size_t j = 0; j <= m; ++j) {
        previous[j] = static_cast<uint32_t>(j);
        steps[j] = kLeft;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = static_cast<uint32_t>(i);
        steps[i * (m + 1)] = kUp;
        for (std::size_t j = 1; j <= m; ++j) {
            // A substitution is preferred, then a missed character, then an
            // extra one; a space is never taken for a character.
            const std::string &s = (*sent)[i - 1];
            const std::string &c = (*copied)[j - 1];
            // A space against a character costs 3 because missing the one and adding the other
            // costs 2 and so always wins. With "A B" copied as "AXB" the gap is marked missed and
            // the X extra, not one wrong for the other.
            const uint32_t diagonal = previous[j - 1] + (s == c ? 0 : (s == " ") != (c == " ") ? 3 : 1);
            const uint32_t up = previous[j] + 1;
            const uint32_t left = row[j - 1] + 1;
            Step step = kDiagonal;
            uint32_t best = diagonal;
            // Strictly less, here and below: on a tie the earlier choice stands, which is what
            // gives the order of preference.
            if (up < best) {
                step = kUp;
                best = up;
            }
            if (left < best) {
                step = kLeft;
                best = left;
            }
            row[j] = best;
            steps[i * (m + 1) + j] = step;
        }
        // The finished row becomes the previous one; the old one is written over from column 0 on
        // the next turn.
        std::swap(row, previous);
    }
    MarkedCopy marked;
    for (std::size_t i = n, j = m; i > 0 || j > 0;) {
        // At an edge only one text has characters left, so the step is forced and neither index
        // can fall below 0.
        const Step step = i == 0 ? kLeft : j == 0 ? kUp : steps[i * (m + 1) + j];
        if (step == kDiagonal) {
            const std::string &s = (*sent)[--i];
            const std::string &c = (*copied)[--j];
            marked.marks.push_back({s == c ? MarkKind::kRight : MarkKind::kWrong, s, c});
        } else if (step == kUp) {
            marked.marks.push_back({MarkKind::kMissed, (*sent)[--i], ""});
        } else {
            marked.marks.push_back({MarkKind::kExtra, "", (*copied)[--j]});
        }
    }
    // The walk ran from the end of the texts to their start.
    marked.marks = {marked.marks.rbegin(), marked.marks.rend()};
    for (const Mark &mark : marked.marks) {
        // An extra character has an empty `sent` and so leaves this count alone. A missed word gap
        // adds to the errors but not to the characters.
        marked.characters += !mark.sent.empty() && mark.sent != " " ? 1 : 0;
        marked.right += mark.kind == MarkKind::kRight && mark.sent != " " ? 1 : 0;
        marked.errors += mark.kind != MarkKind::kRight ? 1 : 0;
    }
    return marked;
}

// One pass over the marks builds the three rows and the error list side by side; the rows go to
// the sheet whenever a line is full, the errors wait until all rows are out.
std::string FormatMarkedCopy(const MarkedCopy &marked) {
    std::string sheet;
    std::string sentRow = "sent:   ";
    std::string copiedRow = "copied: ";
    std::string marksRow = "        ";
    std::size_t column = 0;
    const auto endRows = [&] {
        // Trailing spaces go, then each row starts afresh with 8 blanks, the width of the labels
        // put over two of them. A label of another length would shift the columns.
        for (std::string *row : {&sentRow, &copiedRow, &marksRow}) {
            while (!row->empty() && row->back() == ' ') {
                row->pop_back();
            }
            sheet += *row + "\n";
            row->assign(8, ' ');
        }
        sentRow.replace(0, 8, "sent:   ");
        copiedRow.replace(0, 8, "copied: ");
        column = 0;
    };
    std::string errors;
    int word = 1;
    int character = 1;
    for (const Mark &mark : marked.marks) {
        const std::string sent = mark.sent.empty() ? "_" : mark.sent;
        const std::string copied = mark.copied.empty() ? "_" : mark.copied;
        // The wider side sets the column: "<KN>" copied as "K" takes four places, the K padded
        // with three spaces and marked "xxxx".
        const std::size_t width = std::max(Width(sent), Width(copied));
        const char symbol = mark.kind == MarkKind::kRight ? ' ' : mark.kind == MarkKind::kWrong ? 'x'
                                                          : mark.kind == MarkKind::kMissed  ? '-'
                                                                                            : '+';
        sentRow += sent + std::string(width - Width(sent), ' ');
        copiedRow += copied + std::string(width - Width(copied), ' ');
        marksRow += std::string(width, symbol);
        column += width;
        // Made before the counters move, so it names the place of this very mark. In the key "AB
        // C" a missed gap is at word 1, character 3; an extra character gets the number of the
        // next one sent.
        const std::string where = "  word " + std::to_string(word) + ", character " + std::to_string(character) + ": ";
        const auto named = [](const std::string &c) { return c == " " ? std::string("word gap") : c; };
        switch (mark.kind) {
        case MarkKind::kRight:
            break;
        case MarkKind::kWrong:
            errors += where + named(mark.sent) + " copied as " + named(mark.copied) + "\n";
            break;
        case MarkKind::kMissed:
            errors += where + named(mark.sent) + " missed\n";
            break;
        case MarkKind::kExtra:
            errors += where + "extra " + named(mark.copied) + "\n";
            break;
        }
        // Only what was sent moves the place on: extra characters, and extra spaces too, leave
        // both counters as they are.
        if (mark.sent == " ") {
            ++word;
            character = 1;
        } else if (!mark.sent.empty()) {
            ++character;
        }
        // A space on either side will do, so a missed or extra gap can also end the line. Text
        // with no gap runs on past the width.
        if (column >= kSheetWidth && (mark.sent == " " || mark.copied == " ")) {
            endRows();
        }
    }
    // Writes out the unfinished line; the second test gives an empty key and copy their labelled
    // rows as well.
    if (column > 0 || sheet.empty()) {
        endRows();
    }
    if (!errors.empty()) {
        sheet += "errors:\n" + errors;
    }
    char score[160];
    // A key without characters scores 0 instead of dividing by zero. Extras do not lower the
    // percentage: "AB" copied as "ABC" is 2 of 2, 100.0 %, with 1 error.
    const double percent = marked.characters > 0 ? 100.0 * marked.right / marked.characters : 0.0;
    std::snprintf(score, sizeof score, "score: %d of %d characters right (%.1f %%), %d error%s\n", marked.right,
                  marked.characters, percent, marked.errors, marked.errors == 1 ? "" : "s");
    return sheet + score;
}

} // namespace tolvane::drills
