// SPDX-License-Identifier: MIT
#include "dot_runs.h"

namespace tolvane::decode {
namespace {

// The characters keyed as dots alone (a prosign's letters are keyed as one
// character: <HH> is eight dots, <SK> has dashes).
bool Dotted(std::string_view character) {
    if (character.size() > 2 && character.front() == '<' && character.back() == '>') {
        return character == "<HH>";
    }
    return character == "E" || character == "I" || character == "S" || character == "H" || character == "5";
}

} // namespace

std::string DotRuns::Pass(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // One character: a prosign in <>, or one letter (a multi-byte one whole).
        std::size_t to = at + 1;
        if (text[at] == '<') {
            const std::size_t close = text.find('>', at);
            to = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) {
                ++to;
            }
        }
        const std::string_view character = text.substr(at, to - at);
        at = to;
        if (character == " ") {
            if (dotted_ > 0 || dropping_) {
                held_ += ' ';
            } else {
                Give(" ", out);
            }
        } else if (Dotted(character)) {
            if (dotted_ == 0 && !dropping_) {
                inWord_ = !spaced_;
            }
            held_ += character;
            if (++dotted_ > kMostDotted) {
                dropping_ = true;
            }
            if (dropping_) {
                held_.clear();
            }
        } else {
            // A dash: what was held was his, unless it was noise's run.
            if (!dropping_) {
                Give(held_, out);
            } else if (!held_.empty() && held_.back() == ' ' && !spaced_) {
                Give(" ", out); // the word after the noise stays a word
            }
            held_.clear();
            dotted_ = 0;
            dropping_ = false;
            Give(character, out);
        }
    }
    return out;
}

void DotRuns::Give(std::string_view text, std::string &out) {
    if (!text.empty()) {
        out += text;
        spaced_ = text.back() == ' ';
    }
}

std::string DotRuns::End() {
    std::string out;
    if (!dropping_ && inWord_) {
        out = held_.substr(0, held_.find(' '));
    }
    held_.clear();
    dotted_ = 0;
    dropping_ = false;
    // Not spaced: a decoder may give the end of the word after the pause.
    return out;
}

} // namespace tolvane::decode
