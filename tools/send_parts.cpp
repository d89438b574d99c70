// SPDX-License-Identifier: MIT
#include "send_parts.h"

#include <algorithm>
#include <cmath>

namespace tolvane::cli {
namespace {

// A chapter's first line is short; longer lines are text.
constexpr std::size_t kLongestHeading = 1000;

void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string PartName(const std::string &output, std::size_t index, std::size_t count) {
    const std::size_t slash = output.rfind('/');
    std::size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        dot = output.size(); // no extension ("book", ".hidden")
    }
    std::string number = std::to_string(index + 1);
    const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
    number.insert(0, width - std::min(width, number.size()), '0');
    return output.substr(0, dot) + "-" + number + output.substr(dot);
}

KeyedReader::KeyedReader(const std::string &chapterPattern) {
    chapters_ = !chapterPattern.empty() && regcomp(&pattern_, chapterPattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
}

KeyedReader::~KeyedReader() {
    if (chapters_) {
        regfree(&pattern_);
    }
}

std::optional<std::string> KeyedReader::Heading(std::u32string_view line) const {
    while (!line.empty() && (line.back() == U'\n' || line.back() == U'\r')) {
        line.remove_suffix(1);
    }
    std::string utf8;
    for (const char32_t c : line) {
        AppendUtf8(utf8, c);
    }
    if (regexec(&pattern_, utf8.c_str(), 0, nullptr, 0) != 0) {
        return std::nullopt;
    }
    const std::size_t first = utf8.find_first_not_of(" \t");
    const std::size_t last = utf8.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : utf8.substr(first, last - first + 1);
}

bool KeyedReader::Read(SendText &text, std::u32string &skipped, const Piece &piece, bool &stopped) {
    std::u32string unread; // a prefix of a prosign cut by the end of a piece
    synth::KeyedText keyed;
    stopped = false;
    const auto key = [&](std::u32string_view more, bool last, const std::string *chapter) {
        unread.append(more);
        keyed.clear();
        unread.erase(0, synth::ReadTextPiece(unread, last, keyed, skipped));
        stopped = !piece(keyed, chapter);
        return !stopped;
    };
    if (!chapters_) {
        return text.Read([&](std::u32string_view more, bool last) { return key(more, last, nullptr); });
    }
    std::u32string line;   // the line so far
    bool longLine = false; // it was too long to be a heading, and handed on
    const auto keyLine = [&](bool last) {
        const auto heading = longLine ? std::nullopt : Heading(line);
        const bool going = key(line, last, heading ? &*heading : nullptr);
        line.clear();
        return going;
    };
    return text.Read([&](std::u32string_view more, bool last) {
        while (!more.empty()) {
            const std::size_t end = std::min(more.find(U'\n'), more.size() - 1) + 1;
            line.append(more.substr(0, end));
            more.remove_prefix(end);
            if (line.back() == U'\n') {
                if (!keyLine(false)) {
                    return false;
                }
                longLine = false;
            } else if (line.size() > kLongestHeading) {
                if (!key(line, false, nullptr)) {
                    return false;
                }
                line.clear();
                longLine = true;
            }
        }
        return !last || keyLine(true);
    });
}

PartPlanner::PartPlanner(double minutes, double sampleRate)
    : limit_(minutes > 0 ? std::max<int64_t>(1, std::llround(minutes * 60 * sampleRate)) : 0) {}

void PartPlanner::Cut(const Gap &at, const std::string &chapter) {
    BookPart &old = parts_.back();
    old.samples = at.position - old.start + at.end;
    BookPart next;
    next.firstEntry = at.entry;
    next.start = at.position;
    next.keyed = at.keyedAfter;
    next.chapter = chapter;
    parts_.push_back(next);
}

int64_t PartPlanner::Count(synth::SynthState &state, const synth::KeyedText &keyed, const std::string *chapter) {
    if (chapter != nullptr) {
        chapter_ = *chapter;
        chapterParts_ = 1;
        candidate_.reset();
        if (parts_.back().keyed) {
            Cut(Gap{entry_, position_, synth::EndSamples(state), true}, chapter_);
        } else {
            parts_.back().chapter = chapter_; // what came before keys nothing: the chapter takes it in
        }
    }
    const int64_t before = position_;
    for (std::size_t i = 0; i < keyed.size();) {
        // A stretch up to and with the next word gap (to the end without a limit).
        std::size_t j = i;
        bool characters = false;
        bool gap = false;
        while (j < keyed.size() && !gap) {
            if (keyed[j] >= synth::kCommand) {
                j += synth::kCommandEntries;
                continue;
            }
            gap = keyed[j] == synth::kWordSpace && limit_ > 0;
            characters = characters || keyed[j] != synth::kWordSpace;
            ++j;
        }
        stretch_.assign(keyed.begin() + static_cast<std::ptrdiff_t>(i), keyed.begin() + static_cast<std::ptrdiff_t>(j));
        position_ += synth::CountCharacters(state, stretch_);
        entry_ += static_cast<int64_t>(j - i);
        i = j;
        BookPart &part = parts_.back();
        part.keyed = part.keyed || characters;
        if (candidate_ && characters) {
            candidate_->keyedAfter = true;
        }
        if (!gap) {
            continue;
        }
        const Gap here{entry_, position_, synth::EndSamples(state), part.keyed};
        const int64_t length = position_ - part.start;
        if (length < limit_ || !part.keyed) {
            candidate_ = here;
            continue;
        }
        // The gap nearest the limit: this one, past it, or the one before, short of it.
        const bool earlier = candidate_ && candidate_->keyedBefore &&
                             limit_ - (candidate_->position - part.start) < length - limit_;
        ++chapterParts_;
        const std::string name = chapter_.empty() ? "" : chapter_ + " (" + std::to_string(chapterParts_) + ")";
        if (earlier) {
            const Gap at = *candidate_;
            Cut(at, name);
            candidate_ = Gap{here.entry, here.position, here.end, parts_.back().keyed};
        } else {
            Cut(here, name);
            candidate_.reset();
        }
    }
    return position_ - before;
}

std::vector<BookPart> PartPlanner::Finish(const synth::SynthState &state) {
    if (parts_.size() > 1 && !parts_.back().keyed) {
        parts_.pop_back(); // only silence after the last cut: it stays with the part before
    }
    BookPart &last = parts_.back();
    last.samples = position_ - last.start + synth::EndSamples(state);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i].chapter.empty()) {
            parts_[i].chapter = "part " + std::to_string(i + 1);
        }
    }
    return parts_;
}

} // namespace tolvane::cli
