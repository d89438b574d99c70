// SPDX-License-Identifier: MIT
// tolvane-morse skim: every Morse signal of a recording or the microphone,
// decoded at once, one line (or table row) per signal.
#include <getopt.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "TolvaneMorseDecode.h"
#include "cli.h"
#include "input_file.h"
#include "messages.h"
#include "microphone.h"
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
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse skim band.wav\n"
    "  arecord -q -f S16_LE -r 8000 | tolvane-morse skim --spots -\n";

constexpr double kLineQuietSeconds = 3; // a line ends when its signal pauses this long
constexpr std::size_t kLineLength = 60;
constexpr auto kTableInterval = std::chrono::milliseconds(250);
constexpr uint32_t kMicRate = 8000;


struct SkimOptions {
    float lowHz = static_cast<float>(dsp::kLowestTone);
    float highHz = static_cast<float>(dsp::kHighestSkimTone);
    bool spots = false;
    bool mic = false;
    double seconds = 0;
    std::string path;
};

std::optional<int> ParseSkim(int argc, char **argv, SkimOptions &options) {
    enum { kSpots = 1000 };
    static const option kLong[] = {
        {"band", required_argument, nullptr, 'b'}, {"spots", no_argument, nullptr, kSpots},
        {"mic", no_argument, nullptr, 'm'},        {"seconds", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, ":b:ms:hV", kLong, nullptr)) != -1;) {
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
        case 'h':
            std::fputs(kSkimUsage, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            return OptionError("skim", c, argv);
        }
    }
    if (const auto error = TakeFileOrMicrophone("skim", argc, argv, options.mic, options.path)) {
        return error;
    }
    return std::nullopt;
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

struct SkimmerDeleter {
    void operator()(MorseSkimmer *skimmer) const { MorseSkimmerDestroy(skimmer); }
};
using SkimmerPtr = std::unique_ptr<MorseSkimmer, SkimmerDeleter>;

std::optional<SkimmerPtr> MakeSkimmer(int32_t rate, const SkimOptions &options, const std::string &what) {
    MorseSkimmer *skimmer = nullptr;
    const float high = std::min(options.highHz, static_cast<float>(rate) / 2 - 1);
    if (const int32_t made = MorseSkimmerCreate(rate, options.lowHz, high, &skimmer); made != TOLVANE_MORSE_DECODE_OK) {
        PrintError(what + ": cannot skim " + std::to_string(rate) + " samples/s in the band " +
                   std::to_string(static_cast<int>(options.lowHz)) + "-" + std::to_string(static_cast<int>(high)) +
                   " Hz: " + ResultMessage(ResultSource::kDecoder, made));
        return std::nullopt;
    }
    return SkimmerPtr(skimmer);
}

int SkimFile(const SkimOptions &options) {
    std::string error;
    const auto input = formats::InputFile::Open(options.path, error);
    if (input == nullptr) {
        PrintError("cannot read '" + options.path + "': " + error);
        return kExitFailure;
    }
    if (input->kind() != formats::InputFile::Kind::kAudio) {
        PrintError(options.path + ": a keying trace holds one signal; skim reads recordings ('decode' reads traces)");
        return kExitFailure;
    }
    auto skimmer = MakeSkimmer(input->sampleRate(), options, options.path);
    if (!skimmer) {
        return kExitFailure;
    }
    SkimOutput out(skimmer->get(), options.spots);
    std::vector<float> samples(2048);
    for (long got; (got = input->ReadMono(samples.data(), samples.size())) != 0;) {
        if (got < 0) {
            PrintError("cannot read '" + options.path + "': " + input->error());
            return kExitFailure;
        }
        CheckDecoder(MorseSkimmerFeedFloat(skimmer->get(), samples.data(), static_cast<int32_t>(got)), options.path);
        out.Update(static_cast<double>(got) / input->sampleRate());
    }
    CheckDecoder(MorseSkimmerFlush(skimmer->get()), options.path);
    out.End();
    if (!out.AnySignal()) {
        PrintError(options.path + ": no Morse signal found");
        return kExitFailure;
    }
    return kExitOk;
}

int SkimMicrophone(const SkimOptions &options) {
    auto skimmer = MakeSkimmer(kMicRate, options, "microphone");
    if (!skimmer) {
        return kExitFailure;
    }
    std::mutex lock;
    double heard = 0;
    int32_t failed = TOLVANE_MORSE_DECODE_OK; // the first result that was not, kept for this thread
    capture::Microphone microphone;
    const bool started = microphone.Start(kMicRate, [&](const int16_t *samples, std::size_t count) {
        const std::lock_guard<std::mutex> guard(lock);
        if (failed == TOLVANE_MORSE_DECODE_OK) {
            failed = MorseSkimmerFeed(skimmer->get(), samples, static_cast<int32_t>(count));
            heard += static_cast<double>(count) / kMicRate;
        }
    });
    if (!started) {
        PrintError(ResultMessage(ResultSource::kCapture, TOLVANE_MORSE_AUDIO_OPEN_FAILED));
        return kExitFailure;
    }
    SkimOutput out(skimmer->get(), options.spots);
    const auto start = std::chrono::steady_clock::now();
    while (!microphone.lost() && GoOn(start, options.seconds)) {
        std::this_thread::sleep_for(kTableInterval);
        const std::lock_guard<std::mutex> guard(lock);
        CheckDecoder(failed, "microphone");
        out.Update(heard);
        heard = 0;
    }
    microphone.Stop();
    CheckDecoder(failed, "microphone");
    CheckDecoder(MorseSkimmerFlush(skimmer->get()), "microphone");
    out.End();
    if (microphone.lost()) {
        PrintError(ResultMessage(ResultSource::kCapture, TOLVANE_MORSE_AUDIO_DEVICE_LOST));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

int RunSkim(int argc, char **argv) {
    SkimOptions options;
    if (const auto done = ParseSkim(argc, argv, options)) {
        return *done;
    }
    if (!options.mic) {
        return SkimFile(options);
    }
    CatchStopSignals();
    return SkimMicrophone(options);
}

} // namespace tolvane::cli
