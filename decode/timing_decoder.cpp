// SPDX-License-Identifier: MIT
#include "timing_decoder.h"

#include <cmath>

#include "units.h"

namespace tolvane::decode {
namespace {

// Marks held before the speed is judged: about three characters.
constexpr int kMarksToFindSpeed = 12;
// Before the speed is known a glitch is anything shorter than a quarter
// of a dit at 60 wpm, the fastest speed read; after, this share of a dit.
constexpr double kFirstGlitchSeconds = 0.005;
constexpr double kGlitchDits = 0.3;
// A mark this near the dot/dash boundary (log ratio) may be turned to make
// sense of a pattern.
constexpr double kTurnableDoubt = 0.35;
// A character is read as two where it means nothing as one, at a gap
// this much longer than the gaps within characters.
constexpr double kSplitGapRatio = 1.4;
// A character of one mark shorter than this share of a dot is noise.
constexpr double kShortestLoneDot = 0.5;

} // namespace

TimingDecoder::TimingDecoder(double tickSeconds, double lockedWpm, morse::Alphabet alphabet)
    : tick_(tickSeconds), lockedDit_(lockedWpm > 0 ? dsp::DitSeconds(lockedWpm) : 0), alphabet_(alphabet),
      runs_(tickSeconds), whole_(tickSeconds, alphabet) {
    Reset();
}

void TimingDecoder::AdoptSpeed(const TimingDecoder &other) {
    if (!other.speedKnown_ || lockedDit_ > 0) {
        return;
    }
    sender_.AdoptSpeed(other.sender_);
    speedKnown_ = true;
}

void TimingDecoder::Reset() {
    DropKeying();
    text_.StartOver(sender_);
    readByMarks_ = false;
    sender_.ForgetSpacing();
    speedKnown_ = lockedDit_ > 0;
    if (speedKnown_) {
        sender_.FixSpeed(lockedDit_);
    }
}

void TimingDecoder::Restart() {
    if (!text_.spacingKnown()) {
        Reset();
        return;
    }
    DropKeying();
}

// What Reset and Restart both let go: the keying in hand, the character
// being read ended and what is read whole given out.
void TimingDecoder::DropKeying() {
    carriedGap_ = 0;
    runs_.Clear();
    held_.clear();
    heldMarks_ = 0;
    EndCharacter();
    ReadWhole(WholeReading::Commit::kAll);
}

double TimingDecoder::GlitchSeconds() const { return speedKnown_ ? kGlitchDits * sender_.dit() : kFirstGlitchSeconds; }

int64_t TimingDecoder::Fit() const { return 2 * marksFitting_ - marksRead_; }

double TimingDecoder::Consistency() const {
    return marksRead_ > 0 ? static_cast<double>(marksFitting_) / static_cast<double>(marksRead_) : 0.0;
}

double TimingDecoder::Wpm() const { return speedKnown_ && sender_.dit() > 0 ? dsp::WpmOfDit(sender_.dit()) : 0.0; }

void TimingDecoder::Tick(bool keyDown, const SoftDecision &soft, bool readWhole, bool atOnce) {
    // Nothing has been read before the speed; nor, where asked at once,
    // before the first character is given out: the keying from the start
    // is read whole.
    whole_.Note(ticks_, keyDown, soft, readWhole, !speedKnown_ || (readWhole && atOnce && !readByMarks_));
    Step(keyDown);
}

void TimingDecoder::Tick(bool keyDown) {
    whole_.KnownFrom(ticks_ + 1); // nothing more known of this tick
    Step(keyDown);
}

void TimingDecoder::Step(bool keyDown) {
    const int64_t tick = ticks_++;
    const bool running = runs_.started() || keyDown;
    if (Run ended; runs_.Step(keyDown, tick, GlitchSeconds(), ended)) {
        TakeRun(ended);
    }
    if (running && !runs_.current().mark && runs_.currentSettled()) {
        WatchOngoingGap();
    }
}

void TimingDecoder::TickRun(bool keyDown, int64_t ticks) {
    if (ticks <= 0) {
        return;
    }
    const int64_t end = ticks_ + ticks;
    Tick(keyDown);
    if (runs_.started() && runs_.current().mark == keyDown && ticks > 1) {
        runs_.Extend(static_cast<double>(ticks - 1) * tick_);
        Tick(keyDown); // one more, to run the checks on the new length
        runs_.Extend(-tick_);
    }
    ticks_ = end;
    whole_.KnownFrom(end);
}

void TimingDecoder::TakeRun(const Run &run) {
    if (speedKnown_) {
        Classify(run);
        return;
    }
    held_.push_back(run);
    if (run.mark && ++heldMarks_ >= kMarksToFindSpeed) {
        FindSpeedFromHeldRuns();
    }
}

void TimingDecoder::FindSpeedFromHeldRuns() {
    std::vector<double> marks;
    std::vector<double> gaps;
    for (const Run &run : held_) {
        (run.mark ? marks : gaps).push_back(run.seconds);
    }
    if (!sender_.FindSpeed(marks, gaps)) {
        held_.clear();
        return;
    }
    speedKnown_ = true;
    // The gaps held tell the character and word spacing before any of them
    // is classified.
    for (const double gap : gaps) {
        if (!sender_.IsElementGap(gap)) {
            RememberGap(gap / sender_.dit());
        }
    }
    classifyingHeld_ = true;
    for (const Run &run : held_) {
        Classify(run);
    }
    classifyingHeld_ = false;
    held_.clear();
    heldMarks_ = 0;
}

void TimingDecoder::Classify(const Run &run) {
    sender_.NoteRun(run.mark, run.seconds);
    if (run.mark) {
        if (charEnded_) {
            charStart_ = run.start;
            charMarks_.clear();
        }
        charEnd_ = run.start + std::lround(run.seconds / tick_);
        if (charMarks_.size() < kMostMarksRead) {
            charMarks_.emplace_back(static_cast<int>(run.start - charStart_), static_cast<int>(charEnd_ - charStart_));
        }
        ClassifyMark(run.seconds);
    } else {
        ClassifyGap(run.seconds);
        if (!sender_.IsElementGap(run.seconds)) {
            whole_.AtCharacterGap(ticks_, sender_, text_);
        }
    }
}

void TimingDecoder::ClassifyMark(double seconds) {
    if (charEnded_) {
        pattern_ = morse::kEmptyPacked;
        elements_ = 0;
        overflow_ = false;
        charEnded_ = false;
        wordEnded_ = false;
    }
    const bool dash = sender_.IsDash(seconds);
    ++marksRead_;
    if (sender_.Fits(seconds, dash)) {
        ++marksFitting_;
    }
    if (static_cast<std::size_t>(elements_) < kMostMarksRead) {
        dashes_[static_cast<std::size_t>(elements_)] = dash;
    }
    if (++elements_ > morse::kMaxElements) {
        overflow_ = true;
    } else {
        pattern_ = morse::AddElement(pattern_, dash);
        doubt_[static_cast<std::size_t>(elements_ - 1)] = sender_.Doubt(seconds);
    }
    sender_.LearnMark(seconds, dash);
    // Keying read whole is timed by its characters instead.
    if (!whole_.Reads(charStart_)) {
        sender_.TakeSpeedOfLastMarks();
    }
}

void TimingDecoder::ClassifyGap(double seconds) {
    if (sender_.IsElementGap(seconds)) {
        sender_.LearnElementGap(seconds);
        return;
    }
    EndCharacter();
    seconds += carriedGap_;
    carriedGap_ = 0;
    gapBeforeDits_ = seconds / sender_.dit();
    if (!classifyingHeld_) {
        RememberGap(gapBeforeDits_); // may settle the spacing, and let the held text go
    }
    if (sender_.IsWordGap(seconds)) {
        EndWord();
    }
}

void TimingDecoder::RememberGap(double dits) {
    sender_.RememberGap(dits);
    if (!text_.spacingKnown() && sender_.SpacingKnown()) {
        text_.ReleaseHeldCharacters(sender_);
    }
}

void TimingDecoder::WatchOngoingGap() {
    if (!speedKnown_ || (charEnded_ && wordEnded_)) {
        return;
    }
    const Run &gap = runs_.current();
    if (!sender_.IsElementGap(gap.seconds)) {
        EndCharacter();
    }
    if (sender_.IsWordGap(gap.seconds + carriedGap_)) {
        whole_.AtWordGap(gap.start, ticks_, charEnd_, sender_, text_);
        EndWord();
    }
    text_.GapLasts(gap.seconds / sender_.dit(), sender_);
}

void TimingDecoder::EndCharacter() {
    if (charEnded_) {
        return;
    }
    charEnded_ = true;
    if (elements_ == 0) {
        return;
    }
    // A lone mark well short of a dot, between gaps longer than those within
    // characters, is a burst of noise that just got past the glitch length;
    // so is a lone mark after a piece of a stretched sender's gap (noise in
    // the long silence between his characters). The gaps on either side
    // are one gap.
    const double seconds = static_cast<double>(charEnd_ - charStart_) * tick_;
    const bool inPiece = elements_ == 1 && sender_.IsGapPiece(gapBeforeDits_);
    if (elements_ == 1 && (seconds < kShortestLoneDot * sender_.dot() || inPiece)) {
        if (inPiece && !classifyingHeld_) {
            sender_.ForgetLastGap(); // remembered whole once it ends
        }
        carriedGap_ = gapBeforeDits_ * sender_.dit() + seconds;
        return;
    }
    if (whole_.Reads(charStart_)) {
        return; // read with its stretch
    }
    std::string_view text = overflow_ ? std::string_view{} : morse::TextFor(pattern_, alphabet_);
    if (text.empty() && !overflow_) {
        text = NearestCharacter();
    }
    if (text.empty()) {
        if (const auto [first, second] = SplitAtLongestGap(); !first.empty()) {
            text_.AddCharacter(first, gapBeforeDits_, charStart_, sender_);
            text_.AddCharacter(second, sender_.charGapDits(), charStart_, sender_);
            readByMarks_ = true;
            return;
        }
    }
    text_.AddCharacter(text.empty() ? std::string_view("*") : text, gapBeforeDits_, charStart_, sender_);
    readByMarks_ = true;
}

// Keying read whole has its word gaps found with its characters.
void TimingDecoder::EndWord() {
    if (wordEnded_ || !text_.MayEndWord()) {
        return;
    }
    wordEnded_ = true;
    if (!whole_.Reads(charStart_)) {
        text_.WriteWordSpace();
    }
}

void TimingDecoder::ReadWhole(WholeReading::Commit commit) {
    if (speedKnown_) {
        whole_.Read(ticks_, commit, sender_, text_);
    }
}

// A pattern that means nothing most often has one mark read wrongly (a
// dot stretched by hand keying or noise past the dash boundary): the
// character it spells with the least certain mark turned, if any does.
std::string_view TimingDecoder::NearestCharacter() const {
    bool tried[morse::kMaxElements] = {};
    for (int round = 0; round < elements_; ++round) {
        int least = -1; // the least certain mark not tried yet
        for (int i = 0; i < elements_; ++i) {
            if (!tried[i] && (least < 0 || doubt_[static_cast<std::size_t>(i)] < doubt_[static_cast<std::size_t>(least)])) {
                least = i;
            }
        }
        if (doubt_[static_cast<std::size_t>(least)] > kTurnableDoubt) {
            break;
        }
        tried[least] = true;
        const int bit = elements_ - 1 - least; // the first element is the highest bit
        const std::string_view text = morse::TextFor(static_cast<morse::PackedPattern>(pattern_ ^ (1U << bit)), alphabet_);
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

// A pattern that means nothing, even with a mark turned, may be two
// characters whose gap a hurried hand (or noise) left short: read at the
// longest gap between its marks that leaves two characters.
std::pair<std::string_view, std::string_view> TimingDecoder::SplitAtLongestGap() const {
    const auto elements = static_cast<std::size_t>(elements_);
    std::pair<std::string_view, std::string_view> best;
    if (elements > kMostMarksRead) {
        return best;
    }
    // A gap no longer than those within characters is no sign of two.
    double longest = kSplitGapRatio * sender_.elementGap();
    for (std::size_t split = 1; split < elements; ++split) {
        const double gap = static_cast<double>(charMarks_[split].first - charMarks_[split - 1].second) * tick_;
        if (gap <= longest || split > morse::kMaxElements || elements - split > morse::kMaxElements) {
            continue;
        }
        morse::PackedPattern first = morse::kEmptyPacked;
        morse::PackedPattern second = morse::kEmptyPacked;
        for (std::size_t i = 0; i < elements; ++i) {
            morse::PackedPattern &half = i < split ? first : second;
            half = morse::AddElement(half, dashes_[i]);
        }
        const std::string_view a = morse::TextFor(first, alphabet_);
        const std::string_view b = morse::TextFor(second, alphabet_);
        if (!a.empty() && !b.empty()) {
            longest = gap;
            best = {a, b};
        }
    }
    return best;
}

void TimingDecoder::Flush() {
    if (Run ended; runs_.TakeHeld(ended)) {
        TakeRun(ended);
    }
    if (Run ended; runs_.TakeLastMark(GlitchSeconds(), ended)) {
        TakeRun(ended);
    }
    if (!speedKnown_ && !held_.empty()) {
        FindSpeedFromHeldRuns();
    }
    runs_.Clear();
    EndCharacter();
    ReadWhole(WholeReading::Commit::kAll);
    text_.Flush(sender_);
}

} // namespace tolvane::decode
