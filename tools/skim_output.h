// SPDX-License-Identifier: MIT
// What `tolvane-morse skim` prints: lines into a pipe, a live table on a
// terminal, or spots in the DX cluster's format, each stamped with the
// time it was heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneMorseDecode.h"

namespace tolvane::cli {

// The time a line or spot carries: the time within the input, or the time
// of day in UTC (the wall clock while live; the recording's start plus the
// time within it).
struct SkimClock {
    enum class Kind { kWithin, kFromStart, kWall };
    Kind kind = Kind::kWithin;
    double startSecondsUtc = 0; // kFromStart: seconds after midnight UTC

    // Seconds after midnight UTC (or within the input) `seconds` into it.
    double At(double seconds) const;
    bool OfDay() const { return kind != Kind::kWithin; }
};

// "HH:MM", "HH:MM:SS", "HHMM" or "YYYY-MM-DDTHH:MM[:SS][Z]": seconds after
// midnight UTC.
std::optional<double> ParseStartTime(std::string_view text);

// A callsign as --spotter takes it (upper-cased); nullopt when it is none.
std::optional<std::string> ParseSpotter(std::string_view text);

// One spot as the DX cluster and the skimmer networks print it:
// "DX de N0CALL-#:  7018.3  RW1M         CW    13 dB  18 WPM  CQ      2259Z".
std::string DxClusterLine(const std::string &spotter, double khz, const std::string &call, double snrDb,
                          double wpm, const std::string &kind, double secondsUtc);

struct SkimPrintOptions {
    bool spots = false;
    bool iq = false; // frequencies absolute, in kHz
    std::string spotter = "N0CALL";
    SkimClock clock;
};

class SkimExtras;

class SkimOutput {
  public:
    // `extras`, when given, is handed each signal's text and each spot
    // line too (skim_extras.h), --spots or not.
    SkimOutput(MorseSkimmer *skimmer, SkimPrintOptions options, SkimExtras *extras = nullptr);

    // After each block of input: `seconds` of it went by.
    void Update(double seconds);
    // The input has ended and the skimmer was flushed.
    void End();
    bool AnySignal() const { return anySignal_; }

  private:
    struct Line {
        MorseSkimmerSignal last{};
        std::string pending; // not printed yet
        std::string all;
        double wordAt = -1;   // when a whole word was first held, or -1
        double textAt = 0;
        bool gone = false;
    };

    void Take();
    void PrintLines(bool end);
    void Print(const Line &line, std::string text);
    void PrintSpots();
    void DrawTable(bool end);
    std::string Stamp(double seconds) const;

    MorseSkimmer *skimmer_;
    SkimPrintOptions options_;
    SkimExtras *extras_;
    bool table_;
    double now_ = 0;
    std::map<int32_t, Line> lines_;
    bool anySignal_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

} // namespace tolvane::cli
