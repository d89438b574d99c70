// SPDX-License-Identifier: MIT
#include "send_parts.h"

#include <algorithm>
#include <cmath>

#include "codepage.h"
#include "send_paths.h"

namespace tolvane::cli {
namespace {

// A chapter's first line is short; longer lines are text.
constexpr std::size_t kLongestHeading = 1000;

} // namespace

// Puts the part's number, counted from 1, before the extension. It is padded to three digits, or
// to as many as `count` has, so that the names sort in order: index 4 of 12 gives book-005.mp3,
// and of 1200 book-0005.mp3. The inner min keeps the unsigned subtraction from wrapping when the
// number is wider than the padding.
std::string PartName(const std::string &output, std::size_t index, std::size_t count) {
    const std::size_t slash = output.rfind('/');
    std::size_t dot = output.rfind('.');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= name) {
        dot = output.size(); // no extension ("book", ".hidden", "a.d/book")
    }
    std::string number = std::to_string(index + 1);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
    number.insert(0, width - std::min(width, number.size()), '0');
    return output.substr(0, dot) + "-" + number + output.substr(dot);
}

KeyedReader::KeyedReader(const std::string &chapterPattern, morse::Alphabet alphabet) : alphabet_(alphabet) {
    // True only when the pattern compiled, which is also the destructor's condition for freeing
    // it. An empty pattern leaves Read in its plain mode, without chapters.
    chapters_ = !chapterPattern.empty() && regcomp(&pattern_, chapterPattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
}

KeyedReader::~KeyedReader() {
    if (chapters_) {
        regfree(&pattern_);
    }
}

// Needs a compiled pattern, so Read calls it in chapter mode only. A matching line comes back
// trimmed; one that matches but holds only blanks gives an empty string, which still starts a
// chapter, unlike nullopt.
std::optional<std::string> KeyedReader::Heading(std::u32string_view line) const {
    // The line end is removed first so that a `$` in the pattern can match at the end of the
    // visible text.
    while (!line.empty() && (line.back() == U'\n' || line.back() == U'\r')) {
        line.remove_suffix(1);
    }
    const std::string utf8 = Utf32ToUtf8(line);
    if (regexec(&pattern_, utf8.c_str(), 0, nullptr, 0) != 0) {
        return std::nullopt;
    }
    const std::size_t first = utf8.find_first_not_of(" \t\f\v");
    const std::size_t last = utf8.find_last_not_of(" \t\f\v");
    return first == std::string::npos ? std::string() : utf8.substr(first, last - first + 1);
}

bool KeyedReader::Read(SendText &text, std::u32string &skipped, const Piece &piece, bool &stopped) {
    if (!chapters_) {
        return ForEachKeyedPiece(
            text, alphabet_, skipped, [&](const synth::KeyedText &keyed) { return piece(keyed, nullptr); }, stopped);
    }
    std::u32string unread; // a prefix of a prosign cut by the end of a piece
    synth::KeyedText keyed;
    stopped = false;
    // ReadTextPiece returns how much it consumed; the rest stays in `unread` and is tried again
    // with the next text. False tells the loops below to stop.
    const auto key = [&](std::u32string_view more, bool last, const std::string *chapter) {
        unread.append(more);
        keyed.clear();
        unread.erase(0, synth::ReadTextPiece(unread, last, keyed, skipped, alphabet_));
        stopped = !piece(keyed, chapter);
        return !stopped;
    };
    std::u32string line;   // the line so far
    bool longLine = false; // it was too long to be a heading, and handed on
    const auto keyLine = [&](bool last) {
        const auto heading = longLine ? std::nullopt : Heading(line);
        const bool going = key(line, last, heading ? &*heading : nullptr);
        line.clear();
        longLine = false;
        return going;
    };
    return text.Read([&](std::u32string_view more, bool last) {
        while (!more.empty()) {
            // Takes text up to and including the newline, or all of it if there is none: "AB\nC"
            // gives 3, "AB" gives 2.
            const std::size_t end = std::min(more.find(U'\n'), more.size() - 1) + 1;
            line.append(more.substr(0, end));
            more.remove_prefix(end);
            if (line.back() == U'\n') {
                if (!keyLine(false)) {
                    return false;
                }
            } else if (line.size() > kLongestHeading) {
                // Handing on an overlong line in pieces bounds the memory held for a text without
                // newlines. The rest of that line is then not tested as a heading.
                const bool going = key(line, false, nullptr);
                line.clear();
                longLine = true;
                if (!going) {
                    return false;
                }
            }
        }
        // Called at the end even with an empty line, so that whatever is still in `unread` gets
        // keyed.
        return !last || keyLine(true);
    });
}

// Converts the limit to samples: 10 minutes at 8000 samples/s is 4800000. At least 1 is kept for a
// positive time, since 0 means no limit. Starting with one part makes parts_.back() valid
// throughout.
PartPlanner::PartPlanner(double minutes, double sampleRate)
    : limit_(minutes > 0 ? std::max<int64_t>(1, std::llround(minutes * 60 * sampleRate)) : 0), parts_(1) {}

// The closed part ends at its last keyed entry plus the closing silence, so the word gap at the
// cut belongs to neither part. start_ is set later, by the next part's first entry.
void PartPlanner::Begin(const std::string &chapter) {
    BookPart &old = parts_.back();
    old.samples = endPosition_ - start_ + endSilence_;
    parts_.emplace_back();
    parts_.back().chapter = chapter;
}

// Positions and entry numbers run on across calls, so pieces must come in order with the same
// `state`. Returns the samples this piece adds to the undivided text.
int64_t PartPlanner::Count(synth::SynthState &state, const synth::KeyedText &keyed, const std::string *chapter) {
    if (chapter != nullptr) {
        if (parts_.back().firstEntry >= 0) {
            Begin(*chapter);
        } else {
            parts_.back().chapter = *chapter; // only blanks came before: the chapter takes them in
        }
    }
    const int64_t before = position_;
    for (std::size_t i = 0; i < keyed.size();) {
        const bool command = keyed[i] >= synth::kCommand;
        // A command spans several entries, which have to be counted together and not cut apart.
        const std::size_t units = command ? synth::kCommandEntries : 1;
        unit_.assign(keyed.begin() + static_cast<std::ptrdiff_t>(i),
                     keyed.begin() + static_cast<std::ptrdiff_t>(std::min(keyed.size(), i + units)));
        BookPart &part = parts_.back();
        if (!command && keyed[i] == synth::kWordSpace) {
            position_ += synth::CountCharacters(state, unit_);
            // Cuts happen only at word gaps, and the gap itself counts towards the limit: with a
            // limit of 4800000, a word ending at 4799000 and a gap of 2400 reach 4801400 and cut
            // there.
            if (limit_ > 0 && part.firstEntry >= 0 && position_ - start_ >= limit_) {
                Begin("");
            }
        } else {
            if (part.firstEntry < 0) {
                part.firstEntry = entry_ + static_cast<int64_t>(i);
                start_ = position_;
            }
            position_ += synth::CountCharacters(state, unit_);
            part.endEntry = entry_ + static_cast<int64_t>(i + units);
            endPosition_ = position_;
            // Taken now because `state` moves on with the next entry, and this one may turn out to
            // be the part's last.
            endSilence_ = synth::EndSamples(state);
        }
        i += units;
    }
    entry_ += static_cast<int64_t>(keyed.size());
    return position_ - before;
}

std::vector<BookPart> PartPlanner::Finish(const synth::SynthState &state) {
    // Dropping the empty part leaves start_ and endPosition_ describing the one before it, as
    // blanks change neither, so the length computed below is still right.
    if (parts_.size() > 1 && parts_.back().firstEntry < 0) {
        parts_.pop_back(); // nothing but blanks after the last cut
    }
    BookPart &last = parts_.back();
    if (last.firstEntry < 0) { // a blank text: its silence alone
        last.firstEntry = 0;
        last.endEntry = 0;
        start_ = endPosition_ = 0;
        endSilence_ = synth::EndSamples(state);
    }
    last.samples = endPosition_ - start_ + endSilence_;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        // Numbered by place among all parts, so an untitled second part is "part 2" even after a
        // titled chapter.
        if (parts_[i].chapter.empty()) {
            parts_[i].chapter = "part " + std::to_string(i + 1);
        }
    }
    return parts_;
}

} // namespace tolvane::cli
