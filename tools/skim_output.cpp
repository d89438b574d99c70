// SPDX-License-Identifier: MIT
#include "skim_output.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "messages.h"
#include "skim_extras.h"

namespace tolvane::cli {
namespace {

// Turns what the skimmer hears into timestamped lines, a redrawn table or DX cluster spots. Each
// Update moves the input clock on and has Take pull new text into a record per signal; spots are
// handled next, then the table or the lines, unless --spots is on. Take runs first because the
// later steps print and clear what it stored. The records sit in lines_ by signal id, and now_
// counts seconds of input, so pauses are measured in input time. End goes through the same steps
// once more with the signals marked as gone.
constexpr double kLineQuietSeconds = 3; // a line ends when its signal pauses this long
constexpr double kWordWaitSeconds = 1;  // a whole word waits this long for the next one
constexpr std::size_t kLineLength = 60;
constexpr auto kTableInterval = std::chrono::milliseconds(250);
constexpr int kMaxSignals = 1024;
constexpr double kSecondsPerDay = 86400;

// A signal's place and state: its tone in Hz, or where an I/Q band has it
// in kHz.
std::string Heading(const MorseSkimmerSignal &s, bool iq) {
    char text[96];
    if (iq) {
        std::snprintf(text, sizeof text, "%9.2f kHz  %2.0f wpm  %+3.0f dB  ", s.frequencyHz / 1000,
                      static_cast<double>(s.wpm), static_cast<double>(s.snrDb));
    } else {
        std::snprintf(text, sizeof text, "%5.0f Hz  %2.0f wpm  %+3.0f dB  ", static_cast<double>(s.toneHz),
                      static_cast<double>(s.wpm), static_cast<double>(s.snrDb));
    }
    return text;
}

std::optional<int> Digits(std::string_view text) {
    // One or two digits and nothing else, so stoi below always has a small number to read.
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

bool Blank(const std::string &text) { return text.find_first_not_of(' ') == std::string::npos; }

// A word followed by a space: read to its end.
bool HoldsWholeWord(const std::string &text) {
    // Leading spaces are passed over first: " RW1" is no whole word, " RW1 " is.
    const std::size_t first = text.find_first_not_of(' ');
    return first != std::string::npos && text.find(' ', first) != std::string::npos;
}

} // namespace

double SkimClock::At(double seconds) const {
    switch (kind) {
    case Kind::kWall: {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // The wall clock ignores `seconds` and gives the time of the call; what remains after
        // whole days since the epoch is the time of day in UTC.
        return std::fmod(std::chrono::duration<double>(now).count(), kSecondsPerDay);
    }
    case Kind::kFromStart:
        // Wraps at midnight: a start at 86000 with 1000 seconds gone gives 600.
        return std::fmod(startSecondsUtc + seconds, kSecondsPerDay);
    case Kind::kWithin:
        break;
    }
    return seconds;
}

std::optional<double> ParseStartTime(std::string_view text) {
    if (const std::size_t t = text.find('T'); t != std::string_view::npos) {
        text.remove_prefix(t + 1); // the date says nothing a spot shows
    }
    if (!text.empty() && text.back() == 'Z') {
        text.remove_suffix(1);
    }
    std::optional<int> hours, minutes, seconds = 0;
    // Four characters without a colon are HHMM, so 2259 gives 22 and 59. Other text is split at
    // its colons; without one, minutes stays unset and the text is refused.
    if (text.size() == 4 && text.find(':') == std::string_view::npos) {
        hours = Digits(text.substr(0, 2));
        minutes = Digits(text.substr(2));
    } else {
        const std::size_t first = text.find(':');
        const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
        hours = Digits(text.substr(0, first));
        // Without a second colon the length worked out from npos is huge, and substr stops at the
        // end of the text.
        minutes = first == std::string_view::npos ? std::nullopt : Digits(text.substr(first + 1, second - first - 1));
        if (second != std::string_view::npos) {
            seconds = Digits(text.substr(second + 1));
        }
    }
    // Seconds start as 0 and may be left out, but a part that is there and cannot be read is unset
    // and fails here. 22:59:30 gives 79200 + 3540 + 30 = 82770.
    if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 59) {
        return std::nullopt;
    }
    return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}

std::optional<std::string> ParseSpotter(std::string_view text) {
    std::string call;
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '-') {
            return std::nullopt;
        }
        call += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (call.size() < 3 || call.size() > 12) {
        return std::nullopt;
    }
    return call;
}

std::string DxClusterLine(const std::string &spotter, double khz, const std::string &call, double snrDb,
                          double wpm, const std::string &kind, double secondsUtc) {
    // The frequency ends in the 23rd column, the call starts in the 26th.
    const std::string head = "DX de " + spotter + "-#:";
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.1f", khz);
    // The min keeps the unsigned subtraction from going below zero, and the max leaves at least
    // one space. N0CALL makes a head of 15 and 7018.3 takes 6, so pad is 2; a head too long for
    // the columns pushes the rest to the right.
    const std::size_t pad = std::max<std::size_t>(1, 23 - std::min<std::size_t>(23, head.size() + std::strlen(frequency)));
    // Rounded down, so 22:59:59 still prints as 2259Z.
    const long minutes = std::lround(std::floor(secondsUtc / 60));
    char rest[128];
    std::snprintf(rest, sizeof rest, "  %-13sCW%6ld dB%4ld WPM  %-8s%02ld%02ldZ", call.c_str(), std::lround(snrDb),
                  std::lround(wpm), kind.c_str(), minutes / 60 % 24, minutes % 60);
    return head + std::string(pad, ' ') + frequency + rest;
}

// table_ is worked out from options_, not from the parameter it was moved from, so options_ has to
// stay declared before table_.
SkimOutput::SkimOutput(MorseSkimmer *skimmer, SkimPrintOptions options, SkimExtras *extras)
    : skimmer_(skimmer), options_(std::move(options)), extras_(extras),
      table_(!options_.spots && isatty(STDOUT_FILENO) != 0) {}

void SkimOutput::Update(double seconds) {
    now_ += seconds;
    Take();
    PrintSpots();
    if (table_) {
        DrawTable(false);
    } else if (!options_.spots) {
        PrintLines(false);
    }
}

void SkimOutput::End() {
    Take();
    // Has to follow Take, which sets gone anew from each signal's state.
    for (auto &[id, line] : lines_) {
        line.gone = true;
    }
    PrintSpots();
    if (table_) {
        DrawTable(true);
    } else if (!options_.spots) {
        PrintLines(true);
    }
    std::fflush(stdout);
}

// Each signal's new text, and how it stands.
void SkimOutput::Take() {
    std::vector<MorseSkimmerSignal> signals(kMaxSignals);
    signals[0].size = sizeof(MorseSkimmerSignal);
    const int32_t count =
        CheckedCount(MorseSkimmerSignals(skimmer_, signals.data(), kMaxSignals), "the signals heard");
    signals.resize(static_cast<std::size_t>(std::min<int32_t>(count, kMaxSignals)));
    anySignal_ = anySignal_ || !signals.empty();
    for (const MorseSkimmerSignal &s : signals) {
        Line &line = lines_[s.id];
        line.last = s;
        char piece[256];
        // Marks where this round's text begins, so that Heard gets only what was added, which may
        // be nothing.
        const std::size_t held = line.all.size();
        for (int32_t n; (n = CheckedCount(MorseSkimmerRead(skimmer_, s.id, piece, sizeof piece), "reading the text")) > 0;) {
            line.pending.append(piece, static_cast<std::size_t>(n));
            line.all.append(piece, static_cast<std::size_t>(n));
            line.textAt = now_;
        }
        if (extras_ != nullptr) {
            extras_->Heard(s, std::string_view(line.all).substr(held));
        }
        // Set only when unset, so the wait runs from the first whole word and later words do not
        // put it off.
        if (line.wordAt < 0 && HoldsWholeWord(line.pending)) {
            line.wordAt = now_;
        }
        line.gone = s.active == 0;
    }
}

void SkimOutput::PrintLines(bool end) {
    for (auto it = lines_.begin(); it != lines_.end();) {
        Line &line = it->second;
        std::string &text = line.pending;
        const std::size_t held = text.size();
        while (text.size() >= kLineLength) {
            std::size_t cut = text.rfind(' ', kLineLength);
            // Without a space to cut at, or with only the one at position 0, the line is cut at 60
            // characters; a cut at 0 would erase nothing and loop for ever. A cut at a space
            // leaves that space at the front of the rest, and Print trims it.
            cut = cut == std::string::npos || cut == 0 ? kLineLength : cut;
            Print(line, text.substr(0, cut));
            text.erase(0, cut);
        }
        // Whole words go out once they have waited a moment for the next;
        // the word being read goes at a pause or the signal's end.
        const bool pause = now_ - line.textAt >= kLineQuietSeconds;
        if ((pause || line.gone || end) && !Blank(text)) {
            Print(line, text);
            text.clear();
        } else if (HoldsWholeWord(text) && now_ - line.wordAt >= kWordWaitSeconds) {
            // HoldsWholeWord has made sure that a word stands before this space. "CQ DE RW1"
            // prints "CQ DE" and keeps " RW1" for later.
            const std::size_t whole = text.rfind(' ');
            Print(line, text.substr(0, whole));
            text.erase(0, whole);
        }
        // Something was printed, so the wait starts afresh for a whole word that is left.
        if (text.size() != held) {
            line.wordAt = HoldsWholeWord(text) ? now_ : -1;
        }
        it = line.gone && Blank(text) ? lines_.erase(it) : std::next(it);
    }
}

std::string SkimOutput::Stamp(double seconds) const {
    // Rounded to tenths before it is split, so that a carry reaches the minutes: 59.97 becomes 600
    // tenths and prints as 01:00.0.
    const long tenths = std::lround(options_.clock.At(seconds) * 10);
    const long whole = tenths / 10;
    char text[32];
    if (options_.clock.OfDay() || whole >= 3600) {
        std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%ld", whole / 3600, whole / 60 % 60, whole % 60, tenths % 10);
    } else {
        std::snprintf(text, sizeof text, "%02ld:%02ld.%ld", whole / 60, whole % 60, tenths % 10);
    }
    return text;
}

void SkimOutput::Print(const Line &line, std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    if (text.empty()) {
        return;
    }
    std::printf("%s  #%d  %s%s\n", Stamp(now_).c_str(), static_cast<int>(line.last.id),
                Heading(line.last, options_.iq).c_str(), text.c_str());
    std::fflush(stdout);
}

void SkimOutput::PrintSpots() {
    const bool served = extras_ != nullptr && extras_->servesSpots();
    if (!options_.spots && !served) {
        return;
    }
    MorseSkimmerSpot spot{};
    spot.size = sizeof spot;
    // Spots are taken for the server even when they are not printed. Each is stamped with its own
    // time, not with now_.
    while (CheckedCount(MorseSkimmerTakeSpot(skimmer_, &spot), "the spots") == 1) {
        const double khz = spot.frequencyHz / 1000;
        const std::string line = DxClusterLine(options_.spotter, khz, spot.call, static_cast<double>(spot.snrDb),
                                               static_cast<double>(spot.wpm), spot.kind, options_.clock.At(spot.seconds));
        if (served) {
            extras_->Spot(line);
        }
        if (options_.spots) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    if (!options_.spots) {
        return;
    }
    // Spots only: the text is taken and dropped.
    for (auto it = lines_.begin(); it != lines_.end();) {
        it->second.pending.clear();
        it->second.all.clear();
        it = it->second.gone ? lines_.erase(it) : std::next(it);
    }
}

void SkimOutput::DrawTable(bool end) {
    const auto now = std::chrono::steady_clock::now();
    // Measured in real time, since a file's input can go by much faster than it sounds. The
    // drawing at the end is not skipped.
    if (!end && now - drawn_ < kTableInterval) {
        return;
    }
    drawn_ = now;
    std::printf("\033[H\033[J%d signal(s)\n", static_cast<int>(lines_.size()));
    for (const auto &[id, line] : lines_) {
        const std::string &text = line.all;
        const std::string tail = text.size() > kLineLength ? text.substr(text.size() - kLineLength) : text;
        std::printf("#%-4d %s%s%s\n", static_cast<int>(id), Heading(line.last, options_.iq).c_str(), tail.c_str(),
                    line.gone ? "  (gone)" : "");
    }
    std::fflush(stdout);
}

} // namespace tolvane::cli
