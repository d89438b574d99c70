// SPDX-License-Identifier: MIT
// tolvane-morse skim: every Morse signal of a recording or the microphone,
// decoded at once, one line (or table row) per signal.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "cli.h"
#include "decoder_handles.h"
#include "input_file.h"
#include "live_capture.h"
#include "messages.h"
#include "recording.h"
#include "units.h"

namespace tolvane::cli {
namespace {

constexpr const char *kSkimUsage =
    "Usage: tolvane-morse skim [OPTIONS] FILE\n"
    "       tolvane-morse skim --mic [OPTIONS]\n"
    "\n"
    "Finds every Morse signal in a receiver's audio (a recording libsndfile reads,\n"
    "'-' for standard input, or the microphone) and decodes each one with its own\n"
    "tone, speed and levels: one line per signal as its text grows, e.g.\n"
    "    712 Hz  24 wpm  +9 dB  CQ TEST DL1ABC DL1ABC\n"
    "On a terminal the signals are a live table instead. Signals are picked up\n"
    "within seconds and let go after 20 s of quiet; carriers and hum are no signal.\n"
    "\n"
    "Options:\n"
    "  -b, --band LO-HI   the band to search, in Hz (default 200-3800, within half\n"
    "                     the sample rate)\n"
    "      --spots        print only spots: each callsign heard calling CQ, once, with\n"
    "                     its tone, speed and SNR\n"
    "  -m, --mic          skim the default microphone, until Ctrl-C\n"
    "  -s, --seconds S    with --mic: stop after S seconds\n"
    "      --raw          FILE holds headerless samples, described by --rate R\n"
    "                     (needed), --encoding E (u8, s8, s16, s16be, u16, s24,\n"
    "                     s32, f32, f64; default s16) and --channels N (default 1)\n"
    "  -v, --verbose      let the audio libraries' own diagnostics through\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse skim band.wav\n"
    "  arecord -q -f S16_LE -r 8000 | tolvane-morse skim --spots -\n";

constexpr double kLineQuietSeconds = 3; // a line ends when its signal pauses this long
constexpr std::size_t kLineLength = 60;
constexpr auto kTableInterval = std::chrono::milliseconds(250);


struct SkimOptions {
    float lowHz = static_cast<float>(dsp::kLowestTone);
    float highHz = static_cast<float>(dsp::kHighestSkimTone);
    bool spots = false;
    bool mic = false;
    double seconds = 0;
    bool verbose = false;
    InputChoice input;
    std::string path;
};

std::optional<int> ParseSkim(int argc, char **argv, SkimOptions &options) {
    enum { kSpots = 1000 };
    static const std::vector<option> kLong = WithInputOptions({
        {"band", required_argument, nullptr, 'b'}, {"spots", no_argument, nullptr, kSpots},
        {"mic", no_argument, nullptr, 'm'},        {"seconds", required_argument, nullptr, 's'},
        {"verbose", no_argument, nullptr, 'v'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
    });
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, ":b:ms:vhV", kLong.data(), nullptr)) != -1;) {
        switch (c) {
        case 'b': {
            const std::string band = optarg;
            const std::size_t dash = band.find('-');
            const auto low = dash != std::string::npos ? ParseNumberIn(band.substr(0, dash).c_str(), dsp::kLowestTone, dsp::kHighestSkimTone) : std::nullopt;
            const auto high = dash != std::string::npos ? ParseNumberIn(band.substr(dash + 1).c_str(), dsp::kLowestTone, dsp::kHighestSkimTone) : std::nullopt;
            if (!low || !high || *high <= *low) {
                return UsageError("skim", "--band needs LO-HI in Hz, 200 to 3800, LO below HI");
            }
            options.lowHz = static_cast<float>(*low);
            options.highHz = static_cast<float>(*high);
            break;
        }
        case kSpots:
            options.spots = true;
            break;
        case 'm':
            options.mic = true;
            break;
        case 's': {
            const auto seconds = ParseSeconds(optarg);
            if (!seconds) {
                return UsageError("skim", "--seconds needs a number of seconds above 0");
            }
            options.seconds = *seconds;
            break;
        }
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            std::fputs(kSkimUsage, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            if (const auto error = TakeOtherOption("skim", c, argv, options.input)) {
                return error;
            }
            break;
        }
    }
    if (const auto error = TakeFileOrMicrophone("skim", argc, argv, options.mic, options.path)) {
        return error;
    }
    if (const auto error = SecondsNeedMicrophone("skim", options.mic, options.seconds)) {
        return error;
    }
    return CheckInputChoice("skim", options.input, options.mic);
}

std::string Heading(const MorseSkimmerSignal &s) {
    char text[64];
    std::snprintf(text, sizeof text, "%5.0f Hz  %2.0f wpm  %+3.0f dB  ", static_cast<double>(s.toneHz),
                  static_cast<double>(s.wpm), static_cast<double>(s.snrDb));
    return text;
}

bool LooksLikeCallsign(const std::string &word) {
    bool letter = false;
    bool digit = false;
    for (const char c : word) {
        letter = letter || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/')) {
            return false;
        }
    }
    return letter && digit && word.size() >= 3 && word.size() <= 12;
}

// The callsigns calling CQ in `text`: the first callsign after each CQ,
// past the words that go with a CQ.
std::vector<std::string> CallsCallingCq(const std::string &text) {
    static const std::set<std::string> kCqWords = {"CQ", "TEST", "DX", "DE", "CONTEST", "POTA", "SOTA", "NA", "EU"};
    std::istringstream words(text);
    std::vector<std::string> calls;
    bool afterCq = false;
    for (std::string word; words >> word;) {
        if (word == "CQ") {
            afterCq = true;
        } else if (afterCq && kCqWords.count(word) == 0) {
            if (LooksLikeCallsign(word)) {
                calls.push_back(word);
            }
            afterCq = false;
        }
    }
    return calls;
}

// What skim prints: complete lines into a pipe, a live table on a
// terminal, or spots.
class SkimOutput {
  public:
    SkimOutput(MorseSkimmer *skimmer, bool spots)
        : skimmer_(skimmer), spots_(spots), table_(!spots && isatty(STDOUT_FILENO) != 0) {}

    // After each block of input: `seconds` of it went by.
    void Update(double seconds) {
        now_ += seconds;
        std::vector<MorseSkimmerSignal> signals(64);
        signals[0].size = sizeof(MorseSkimmerSignal);
        const int32_t count = CheckedCount(
            MorseSkimmerSignals(skimmer_, signals.data(), static_cast<int32_t>(signals.size())), "the signals heard");
        signals.resize(static_cast<std::size_t>(std::min<int32_t>(count, 64)));
        anySignal_ = anySignal_ || !signals.empty();
        for (const MorseSkimmerSignal &s : signals) {
            Line &line = lines_[s.id];
            line.last = s;
            char piece[256];
            for (int32_t n; (n = CheckedCount(MorseSkimmerRead(skimmer_, s.id, piece, sizeof piece), "reading the text")) > 0;) {
                line.pending.append(piece, static_cast<std::size_t>(n));
                line.all.append(piece, static_cast<std::size_t>(n));
                line.textAt = now_;
            }
            line.gone = s.active == 0;
        }
        if (spots_) {
            PrintSpots();
        } else if (table_) {
            DrawTable(false);
        } else {
            PrintLines(false);
        }
    }

    void End() {
        Update(0);
        for (auto &[id, line] : lines_) {
            line.gone = true;
        }
        if (spots_) {
            PrintSpots();
        } else if (table_) {
            DrawTable(true);
        } else {
            PrintLines(true);
        }
        std::fflush(stdout);
    }

    bool AnySignal() const { return anySignal_; }

  private:
    struct Line {
        MorseSkimmerSignal last{};
        std::string pending; // not printed yet
        std::string all;
        double textAt = 0;
        bool gone = false;
    };

    void PrintLines(bool end) {
        for (auto it = lines_.begin(); it != lines_.end();) {
            Line &line = it->second;
            // A line ends at a pause, a long enough text, or the signal's end.
            std::string &text = line.pending;
            const bool pause = now_ - line.textAt >= kLineQuietSeconds;
            while (text.size() >= kLineLength) {
                std::size_t cut = text.rfind(' ', kLineLength);
                cut = cut == std::string::npos || cut == 0 ? kLineLength : cut;
                Print(line.last, text.substr(0, cut));
                text.erase(0, cut);
                text.erase(0, text.find_first_not_of(' '));
            }
            if ((pause || line.gone || end) && text.find_first_not_of(' ') != std::string::npos) {
                Print(line.last, text);
                text.clear();
            }
            it = line.gone && text.empty() ? lines_.erase(it) : std::next(it);
        }
    }

    void Print(const MorseSkimmerSignal &s, std::string text) {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        std::printf("%s%s\n", Heading(s).c_str(), text.c_str());
        std::fflush(stdout);
    }

    void PrintSpots() {
        for (auto &[id, line] : lines_) {
            // Only whole words: the last one may still be growing.
            const std::string whole = line.gone ? line.all : line.all.substr(0, line.all.rfind(' ') + 1);
            for (const std::string &call : CallsCallingCq(whole)) {
                if (spotted_.insert(call).second) {
                    std::printf("%sCQ %s\n", Heading(line.last).c_str(), call.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }

    void DrawTable(bool end) {
        const auto now = std::chrono::steady_clock::now();
        if (!end && now - drawn_ < kTableInterval) {
            return;
        }
        drawn_ = now;
        std::printf("\033[H\033[J%d signal(s)\n", static_cast<int>(lines_.size()));
        for (const auto &[id, line] : lines_) {
            const std::string &text = line.all;
            const std::string tail = text.size() > kLineLength ? text.substr(text.size() - kLineLength) : text;
            std::printf("%s%s%s\n", Heading(line.last).c_str(), tail.c_str(), line.gone ? "  (gone)" : "");
        }
        std::fflush(stdout);
    }

    MorseSkimmer *skimmer_;
    bool spots_;
    bool table_;
    double now_ = 0;
    std::map<int32_t, Line> lines_;
    std::set<std::string> spotted_;
    bool anySignal_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

int SkimFile(const SkimOptions &options) {
    const auto input = OpenRecording(options.path, InputOptionsOf(options.input, true, options.verbose));
    if (input == nullptr) {
        return kExitFailure;
    }
    if (input->kind() != formats::InputFile::Kind::kAudio) {
        PrintError(options.path + ": a keying trace holds one signal; skim reads recordings ('decode' reads traces)");
        return kExitFailure;
    }
    const SkimmerPtr skimmer = CreateSkimmer(input->sampleRate(), options.lowHz, options.highHz, options.path);
    if (skimmer == nullptr) {
        return kExitFailure;
    }
    SkimOutput out(skimmer.get(), options.spots);
    std::vector<float> samples(2048);
    for (long got; (got = input->ReadMono(samples.data(), samples.size())) != 0;) {
        if (got < 0) {
            PrintError("cannot read '" + options.path + "': " + input->error());
            return kExitFailure;
        }
        if (!Fed(MorseSkimmerFeedFloat(skimmer.get(), samples.data(), static_cast<int32_t>(got)), options.path,
                 input->sampleRate())) {
            return kExitFailure;
        }
        out.Update(static_cast<double>(got) / input->sampleRate());
    }
    const bool flushed = Fed(MorseSkimmerFlush(skimmer.get()), options.path);
    out.End();
    MorseSkimmerStatus status{};
    status.size = sizeof status;
    CheckDecoder(MorseSkimmerGetStatus(skimmer.get(), &status), "the skimmer's status");
    WarnOfBadSamples(options.path, status.badSamples);
    if (!flushed || !ReadWhole(options.path, *input)) {
        return kExitFailure;
    }
    if (!out.AnySignal()) {
        PrintError(options.path + ": no Morse signal found");
        return kExitFailure;
    }
    return kExitOk;
}

int SkimMicrophone(const SkimOptions &options) {
    const SkimmerPtr skimmer = CreateSkimmer(kMicrophoneRate, options.lowHz, options.highHz, "microphone");
    if (skimmer == nullptr) {
        return kExitFailure;
    }
    double heard = 0;
    bool fed = true;
    SkimOutput out(skimmer.get(), options.spots);
    LiveCapture live;
    live.seconds = options.seconds;
    live.interval = kTableInterval;
    live.verbose = options.verbose;
    live.onSamples = [&](const int16_t *samples, std::size_t count) {
        fed = fed && Fed(MorseSkimmerFeed(skimmer.get(), samples, static_cast<int32_t>(count)), "microphone");
        heard += static_cast<double>(count) / kMicrophoneRate;
    };
    live.goOn = [&] { return fed; };
    live.onTick = [&] {
        out.Update(heard);
        heard = 0;
    };
    live.onEnd = [&] {
        fed = Fed(MorseSkimmerFlush(skimmer.get()), "microphone") && fed;
        out.End();
    };
    const int result = RunLiveCapture(live);
    return fed ? result : kExitFailure;
}

} // namespace

int RunSkim(int argc, char **argv) {
    SkimOptions options;
    if (const auto done = ParseSkim(argc, argv, options)) {
        return *done;
    }
    return options.mic ? SkimMicrophone(options) : SkimFile(options);
}

} // namespace tolvane::cli
