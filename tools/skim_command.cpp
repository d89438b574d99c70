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
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "TolvaneMorseDecode.h"
#include "cli.h"
#include "input_file.h"
#include "messages.h"
#include "microphone.h"
#include "skim_output.h"

namespace tolvane::cli {
namespace {

constexpr const char *kSkimUsage =
    "Usage: tolvane-morse skim [OPTIONS] FILE\n"
    "       tolvane-morse skim --mic [OPTIONS]\n"
    "\n"
    "Finds every Morse signal in a receiver's audio (a recording libsndfile reads,\n"
    "'-' for standard input, or the microphone) and decodes each one with its own\n"
    "tone, speed and levels. Its words come out as they are read, within\n"
    "seconds, each line with its time and the signal's number, e.g.\n"
    "    00:12.3  #4    712 Hz  24 wpm  +9 dB  CQ TEST DL1ABC DL1ABC\n"
    "On a terminal the signals are a live table instead. Signals are picked up\n"
    "within seconds and let go after 20 s of quiet; carriers and hum are no signal.\n"
    "\n"
    "Options:\n"
    "  -b, --band LO-HI   the band to search, in Hz (default 200-3800, within half\n"
    "                     the sample rate)\n"
    "      --spots        print only spots, as DX clusters do: each callsign heard\n"
    "                     calling (CQ, TEST, QRZ, DE) and read the same twice, or once\n"
    "                     in 'CQ ... DE CALL K'; again after 10 minutes or when it moves\n"
    "      --spotter CALL the spotter's callsign in spots (default N0CALL)\n"
    "      --start TIME   the recording's start, in UTC (HH:MM[:SS]); times are then\n"
    "                     the time of day (live: the clock; else the time within)\n"
    "  -m, --mic          skim the default microphone, until Ctrl-C\n"
    "  -s, --seconds S    with --mic: stop after S seconds\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse skim band.wav\n"
    "  arecord -q -f S16_LE -r 8000 | tolvane-morse skim --spots -\n";

constexpr auto kTableInterval = std::chrono::milliseconds(250);
constexpr uint32_t kMicRate = 8000;


struct SkimOptions {
    float lowHz = 200;
    float highHz = 3800;
    bool mic = false;
    SkimPrintOptions print;
    bool startGiven = false;
    double seconds = 0;
    std::string path;
};

std::optional<int> ParseSkim(int argc, char **argv, SkimOptions &options) {
    enum { kSpots = 1000, kSpotter, kStart };
    static const option kLong[] = {
        {"band", required_argument, nullptr, 'b'}, {"spots", no_argument, nullptr, kSpots},
        {"spotter", required_argument, nullptr, kSpotter}, {"start", required_argument, nullptr, kStart},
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
            const auto low = dash != std::string::npos ? ParseNumberIn(band.substr(0, dash).c_str(), 200, 3800) : std::nullopt;
            const auto high = dash != std::string::npos ? ParseNumberIn(band.substr(dash + 1).c_str(), 200, 3800) : std::nullopt;
            if (!low || !high || *high <= *low) {
                return UsageError("skim", "--band needs LO-HI in Hz, 200 to 3800, LO below HI");
            }
            options.lowHz = static_cast<float>(*low);
            options.highHz = static_cast<float>(*high);
            break;
        }
        case kSpots:
            options.print.spots = true;
            break;
        case kSpotter: {
            const auto spotter = ParseSpotter(optarg);
            if (!spotter) {
                return UsageError("skim", "--spotter needs a callsign: 3 to 12 letters, digits, '/' or '-'");
            }
            options.print.spotter = *spotter;
            break;
        }
        case kStart: {
            const auto start = ParseStartTime(optarg);
            if (!start) {
                return UsageError("skim", "--start needs a time in UTC: HH:MM[:SS], HHMM or YYYY-MM-DDTHH:MM[:SS]Z");
            }
            options.print.clock = {SkimClock::Kind::kFromStart, *start};
            options.startGiven = true;
            break;
        }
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
    if (!options.startGiven && (options.mic || options.path == "-")) {
        options.print.clock.kind = SkimClock::Kind::kWall; // live
    }
    return std::nullopt;
}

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
    SkimOutput out(skimmer->get(), options.print);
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
    SkimOutput out(skimmer->get(), options.print);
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
