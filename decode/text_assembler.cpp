// SPDX-License-Identifier: MIT
#include "text_assembler.h"

#include <utility>

namespace tolvane::decode {

// A lone mark (E or T) with a pause on either side is a burst of noise: one
// that comes after a pause waits until the gap after it is known.
void TextAssembler::AddCharacter(std::string_view text, double gapBeforeDits, int64_t at, const SenderModel &sender) {
    if (lonePending_) {
        lonePending_ = false;
        if (!sender.IsPause(gapBeforeDits)) {
            PlaceCharacter(lone_.text, lone_.gapBeforeDits, lone_.at, sender);
        }
    }
    const bool afterPause = !decodedAny_ || sender.IsPause(gapBeforeDits);
    if (afterPause && (text == "E" || text == "T")) {
        lonePending_ = true;
        lone_ = {gapBeforeDits, at, std::string(text)};
        return;
    }
    PlaceCharacter(text, gapBeforeDits, at, sender);
}

void TextAssembler::GapLasts(double dits, const SenderModel &sender) {
    if (lonePending_ && decodedAny_ && sender.IsPause(dits)) {
        lonePending_ = false; // a pause after it too: noise
    }
}

// Held while the spacing is unknown; given out otherwise, after a space
// where the gap before it is one between words.
void TextAssembler::PlaceCharacter(std::string_view text, double gapBeforeDits, int64_t at, const SenderModel &sender) {
    if (!spacingKnown_) {
        held_.push_back({gapBeforeDits, at, std::string(text)});
    } else {
        if (decodedAny_ && !spaceWritten_ && sender.IsWordGap(gapBeforeDits * sender.dit())) {
            text_.text += ' ';
        }
        text_.Add(text, at);
        spaceWritten_ = false;
        textWritten_ = true;
        lineStarted_ = false;
    }
    decodedAny_ = true;
}

void TextAssembler::WriteWordSpace() {
    if (decodedAny_ && !spaceWritten_) {
        text_.text += ' ';
        spaceWritten_ = true;
    }
}

void TextAssembler::ReleaseHeldCharacters(const SenderModel &sender) {
    spacingKnown_ = true;
    const double wordBoundaryDits = sender.wordBoundaryDits();
    bool first = !textWritten_;
    for (const HeldCharacter &held : held_) {
        if (!first && !spaceWritten_ && held.gapBeforeDits >= wordBoundaryDits) {
            text_.text += ' ';
        }
        text_.Add(held.text, held.at);
        spaceWritten_ = false;
        lineStarted_ = false;
        first = false;
    }
    textWritten_ = textWritten_ || !held_.empty();
    held_.clear();
}

void TextAssembler::StartOver(const SenderModel &sender) {
    if (!held_.empty()) {
        ReleaseHeldCharacters(sender);
    }
    spacingKnown_ = false;
    if (textWritten_ && !lineStarted_) {
        text_.text += '\n'; // a new sender, a new line
        spaceWritten_ = true;
        lineStarted_ = true;
    }
}

void TextAssembler::Flush(const SenderModel &sender) {
    if (lonePending_) {
        lonePending_ = false;
        if (!decodedAny_) {
            PlaceCharacter(lone_.text, lone_.gapBeforeDits, lone_.at, sender);
        }
    }
    if (!spacingKnown_) {
        ReleaseHeldCharacters(sender);
    }
}

TimedText TextAssembler::Take() {
    TimedText taken;
    std::swap(taken, text_);
    return taken;
}

} // namespace tolvane::decode
