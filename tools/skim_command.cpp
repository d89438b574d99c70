// SPDX-License-Identifier: MIT
// tolvane-morse skim: every Morse signal of a recording or the microphone,
// decoded at once, one line (or table row) per signal.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "cli.h"
#include "decoder_handles.h"
#include "input_file.h"
#include "iq_input.h"
#include "live_capture.h"
#include "messages.h"
#include "morse_alphabets.h"
#include "recording.h"
#include "skim_extras.h"
#include "skim_output.h"
#include "units.h"

namespace tolvane::cli {
namespace {

// The limits in this text are written out by hand, so a change to kMostThreads or to the tone
// range has to be made here too.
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
    "                     in 'CQ ... DE CALL K', or twice just before CQ or TEST;\n"
    "                     again after 10 minutes or when it moves\n"
    "      --spotter CALL the spotter's callsign in spots (default N0CALL)\n"
    "      --start TIME   the recording's start, in UTC (HH:MM[:SS]); times are then\n"
    "                     the time of day (live: the clock; else the time within)\n"
    "      --iq           the input is a software-defined radio's I/Q: a two-channel\n"
    "                     recording (I left, Q right) or --raw pairs (--channels 2);\n"
    "                     the band is all of it, frequencies in kHz around the centre\n"
    "      --center HZ    with --iq: the band's centre (default: from a file name\n"
    "                     with ..._7030000Hz_... in it)\n"
    "  -j, --threads N    with --iq: hear the band on N threads (1 to 64; default 1)\n"
    "      --alphabet A   read the text in another Morse alphabet, as decode does\n"
    "      --telnet PORT  serve the spots on a telnet port, as DX clusters do: each\n"
    "                     client gives its call and gets every spot line (0: any\n"
    "                     free port, told on stderr)\n"
    "      --listen ADDR  with --telnet: the address to listen on (default 127.0.0.1)\n"
    "      --waterfall FILE.png  write a picture of the band: frequency across, time\n"
    "                     down, each signal labelled with its call and speed\n"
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
    "  arecord -q -f S16_LE -r 8000 | tolvane-morse skim --spots -\n"
    "  rtl_sdr -f 14030000 -s 2400000 - |\n"
    "      tolvane-morse skim --iq --raw --rate 2400000 --encoding u8 --center 14030000 -\n";

// The time between ticks for the microphone only; a recording updates its output after each block
// read.
constexpr auto kTableInterval = std::chrono::milliseconds(250);
// The 100 GHz named in the --center error, in Hz.
constexpr double kHighestCenterHz = 100e9;
// The --threads error and the usage text spell this number out, so the three change together.
constexpr int kMostThreads = 64;


// Filled in by ParseSkim and only read after that. The defaults are what a plain "skim FILE" runs
// with.
struct SkimOptions {
    float lowHz = static_cast<float>(dsp::kLowestTone);
    float highHz = static_cast<float>(dsp::kHighestSkimTone);
    bool mic = false;
    SkimPrintOptions print;
    // Keeps a live input's wall clock from replacing the time given with --start.
    bool startGiven = false;
    // Tells a band that was asked for from the default one, as --iq refuses --band even when its
    // limits equal the defaults.
    bool bandGiven = false;
    // Set whenever print.iq is, once CheckIq has passed; SkimIq reads it without looking.
    std::optional<double> centerHz;
    int threads = 1;
    morse::Alphabet alphabet = morse::Alphabet::kLatin;
    double seconds = 0;
    bool verbose = false;
    InputChoice input;
    SkimExtrasOptions extras;
    std::string path;
};

// --iq and what goes with it; the centre from the file's name if not given.
std::optional<int> CheckIq(SkimOptions &options) {
    // Without --iq the options that depend on it are refused rather than ignored. "--threads 1"
    // passes, being no different from the default.
    if (!options.print.iq) {
        if (options.centerHz || options.threads > 1) {
            return UsageError("skim", "--center and --threads are for an I/Q band; add --iq");
        }
        return std::nullopt;
    }
    if (options.mic || options.bandGiven) {
        return UsageError("skim", "with --iq the band is all the input holds: no --band, no --mic");
    }
    // A channel count not given passes as 2, so only one given as something else is refused.
    if (options.input.raw && options.input.channels.value_or(2) != 2) {
        return UsageError("skim", "--iq takes I/Q pairs: --channels 2");
    }
    // Raw samples carry no channel count of their own, so it is fixed here. A recording's own
    // count is checked in SkimIq once the file is open.
    options.input.channels = options.input.raw ? std::optional<int>(2) : options.input.channels;
    // A centre given by option wins over one in the file's name, and 0 Hz counts as given.
    if (!options.centerHz) {
        options.centerHz = CenterFromFileName(options.path);
    }
    if (!options.centerHz) {
        return UsageError("skim", "--iq needs --center HZ (or a file name with ..._7030000Hz_... in it)");
    }
    return std::nullopt;
}

// Returns nothing when skimming should go ahead, else the exit code to leave with; that is kExitOk
// after --help, so a value does not mean an error.
std::optional<int> ParseSkim(int argc, char **argv, SkimOptions &options) {
    // Starting at 1000 keeps these clear of the short options' letters. They share the switch
    // below with kTelnetOption, kListenOption and kWaterfallOption, so no two may have the same
    // value.
    enum { kSpots = 1000, kSpotter, kStart, kIq, kCenter, kAlphabet };
    // getopt_long reads the table up to an all-zero entry. The list here has none, so what
    // WithInputOptions returns must end in one.
    static const std::vector<option> kLong = WithInputOptions({
        {"band", required_argument, nullptr, 'b'}, {"spots", no_argument, nullptr, kSpots},
        {"spotter", required_argument, nullptr, kSpotter}, {"start", required_argument, nullptr, kStart},
        {"iq", no_argument, nullptr, kIq},                 {"center", required_argument, nullptr, kCenter},
        {"threads", required_argument, nullptr, 'j'},      {"alphabet", required_argument, nullptr, kAlphabet},
        {"mic", no_argument, nullptr, 'm'},        {"seconds", required_argument, nullptr, 's'},
        {"verbose", no_argument, nullptr, 'v'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"telnet", required_argument, nullptr, kTelnetOption}, {"listen", required_argument, nullptr, kListenOption},
        {"waterfall", required_argument, nullptr, kWaterfallOption},
    });
    StartOptions();
    // The leading colon keeps getopt_long from printing its own messages and makes it return ':'
    // for a missing argument. That and '?' for an unknown option both end up in the default case.
    for (int c; (c = getopt_long(argc, argv, ":b:j:ms:vhV", kLong.data(), nullptr)) != -1;) {
        switch (c) {
        case 'b': {
            const std::string band = optarg;
            // Split at the first dash: "300-900" gives 300 and 900. Without a dash neither limit
            // has a value, and the check below refuses it.
            const std::size_t dash = band.find('-');
            const auto low = dash != std::string::npos ? ParseNumberIn(band.substr(0, dash).c_str(), dsp::kLowestTone, dsp::kHighestSkimTone) : std::nullopt;
            const auto high = dash != std::string::npos ? ParseNumberIn(band.substr(dash + 1).c_str(), dsp::kLowestTone, dsp::kHighestSkimTone) : std::nullopt;
            // Equal limits are refused too, as the band would have no width.
            if (!low || !high || *high <= *low) {
                return UsageError("skim", "--band needs LO-HI in Hz, " + FormatNumber(dsp::kLowestTone) + " to " +
                                              FormatNumber(dsp::kHighestSkimTone) + ", LO below HI");
            }
            options.lowHz = static_cast<float>(*low);
            options.highHz = static_cast<float>(*high);
            options.bandGiven = true;
            break;
        }
        case kSpots:
            options.print.spots = true;
            break;
        case kIq:
            options.print.iq = true;
            break;
        case 'j': {
            const auto threads = ParseNumberIn(optarg, 1, kMostThreads);
            // The range is checked first, so the cast to int cannot overflow. 2.5 becomes 2,
            // differs from what was given and is refused.
            if (!threads || *threads != static_cast<double>(static_cast<int>(*threads))) {
                return UsageError("skim", "--threads needs a whole number, 1 to 64");
            }
            options.threads = static_cast<int>(*threads);
            break;
        }
        case kAlphabet: {
            const auto alphabet = morse::AlphabetNamed(optarg);
            if (!alphabet) {
                return UsageError("skim", std::string("--alphabet needs one of ") + morse::kAlphabetNames);
            }
            options.alphabet = *alphabet;
            break;
        }
        case kCenter: {
            const auto center = ParseNumberIn(optarg, 0, kHighestCenterHz);
            if (!center) {
                return UsageError("skim", "--center needs the band's centre in Hz, 0 to 100 GHz");
            }
            options.centerHz = *center;
            break;
        }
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
            // Kind and time are set together here; for live input only the kind is changed further
            // down.
            options.print.clock = {SkimClock::Kind::kFromStart, *start};
            options.startGiven = true;
            break;
        }
        case 'm':
            options.mic = true;
            break;
        case 's':
            if (const auto error = TakeSeconds("skim", optarg, options.seconds)) {
                return error;
            }
            break;
        case 'v':
            options.verbose = true;
            break;
        // Acts at once: options after this one are not looked at, and a missing FILE is no error.
        case 'h':
            std::fputs(kSkimUsage, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        case kTelnetOption:
        case kListenOption:
        case kWaterfallOption:
            if (const auto error = TakeSkimExtraOption(c, optarg, options.extras)) {
                return error;
            }
            break;
        // Also takes the options that WithInputOptions added to the table, such as those that
        // describe raw samples.
        default:
            if (const auto error = TakeOtherOption("skim", c, argv, options.input)) {
                return error;
            }
            break;
        }
    }
    // Has to follow the loop, when getopt_long has gone past the options. The checks below need
    // the path this fills in.
    if (const auto error = TakeFileOrMicrophone("skim", argc, argv, options.mic, options.path)) {
        return error;
    }
    if (const auto error = SecondsNeedMicrophone("skim", options.mic, options.seconds)) {
        return error;
    }
    if (const auto error = CheckSkimExtras(options.extras)) {
        return error;
    }
    // After the path is known, as the centre may come from the file's name.
    if (const auto error = CheckIq(options)) {
        return error;
    }
    // Standard input counts as live like the microphone, so its times are the clock's unless
    // --start was given.
    if (!options.startGiven && (options.mic || options.path == "-")) {
        options.print.clock.kind = SkimClock::Kind::kWall; // live
    }
    // Last, so that it sees the channel count CheckIq may have set.
    return CheckInputChoice("skim", options.input, options.mic);
}

// The skimmer's signals read in the alphabet asked for.
bool ReadsIn(MorseSkimmer *skimmer, const SkimOptions &options) {
    // The alphabet crosses to the library as a bare number, so the values of morse::Alphabet must
    // agree with the library's. Each caller does this before it feeds the first sample.
    return Fed(MorseSkimmerSetAlphabet(skimmer, static_cast<int32_t>(options.alphabet)), "--alphabet", 0);
}

// A software-defined radio's band: I/Q pairs, the whole band at once.
int SkimIq(const SkimOptions &options, formats::InputFile &input, SkimExtras &extras) {
    // Raw input was already fixed at two channels by CheckIq; this catches a recording with
    // another count.
    if (input.channels() != 2) {
        PrintError(options.path + ": --iq needs two channels, I and Q; this has " + std::to_string(input.channels()));
        return kExitFailure;
    }
    const SkimmerPtr skimmer = CreateIqSkimmer(input.sampleRate(), *options.centerHz, options.path);
    // The order matters: the null test comes first, as the two calls after it use the skimmer, and
    // both settings are made before any sample is fed.
    if (skimmer == nullptr || !Fed(MorseSkimmerSetThreads(skimmer.get(), options.threads), options.path) ||
        !ReadsIn(skimmer.get(), options)) {
        return kExitFailure;
    }
    // The extras learn the band's rate and centre before they get any samples.
    extras.BandIq(input.sampleRate(), *options.centerHz);
    SkimOutput out(skimmer.get(), options.print, &extras);
    // Room for 8192 pairs, two floats each. Reads and feeds count pairs, not floats, hence the
    // division by two below.
    std::vector<float> pairs(2 * 8192);
    // Zero ends the input, a negative count is a read error.
    for (long got; (got = input.ReadAllChannels(pairs.data(), pairs.size() / 2)) != 0;) {
        if (got < 0) {
            PrintError("cannot read '" + options.path + "': " + input.error());
            return kExitFailure;
        }
        if (!Fed(MorseSkimmerFeedIq(skimmer.get(), pairs.data(), static_cast<int32_t>(got)), options.path,
                 input.sampleRate())) {
            return kExitFailure;
        }
        extras.SamplesIq(pairs.data(), static_cast<std::size_t>(got));
        // Takes the length of this block, not the time since the start: 8192 pairs at 2400000 a
        // second are about 0.0034 s.
        out.Update(static_cast<double>(got) / input.sampleRate());
    }
    // Flushed before End, so that words the skimmer still holds can be printed. The result is only
    // kept for now, as the output is to be ended even when the flush failed.
    const bool flushed = Fed(MorseSkimmerFlush(skimmer.get()), options.path);
    out.End();
    // Finish stands first so that it runs whatever the flush gave; the other way round a failed
    // flush would skip it.
    if (!extras.Finish() || !flushed || !ReadWhole(options.path, input)) {
        return kExitFailure;
    }
    // A recording read without error but with no signal in it still exits with failure, so scripts
    // can tell.
    if (!out.AnySignal()) {
        PrintError(options.path + ": no Morse signal found");
        return kExitFailure;
    }
    return kExitOk;
}

// The extras start before the recording is opened, so one that cannot start ends the command
// before any input is read.
int SkimFile(const SkimOptions &options) {
    SkimExtras extras;
    if (!extras.Start(options.extras)) {
        return kExitFailure;
    }
    const auto input = OpenRecording(options.path, InputOptionsOf(options.input, true, options.verbose));
    if (input == nullptr) {
        return kExitFailure;
    }
    if (input->kind() != formats::InputFile::Kind::kAudio) {
        PrintError(options.path + ": a keying trace holds one signal; skim reads recordings ('decode' reads traces)");
        return kExitFailure;
    }
    // Branches off before the audio skimmer is made, as lowHz and highHz do not apply to an I/Q
    // band.
    if (options.print.iq) {
        return SkimIq(options, *input, extras);
    }
    const SkimmerPtr skimmer = CreateSkimmer(input->sampleRate(), options.lowHz, options.highHz, options.path);
    if (skimmer == nullptr || !ReadsIn(skimmer.get(), options)) {
        return kExitFailure;
    }
    extras.Band(input->sampleRate(), options.lowHz, options.highHz);
    SkimOutput out(skimmer.get(), options.print, &extras);
    // A block of 2048 samples is 0.256 s at 8000 Hz, which is also how often the output is updated
    // in terms of the recording's time.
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
        extras.Samples(samples.data(), static_cast<std::size_t>(got));
        out.Update(static_cast<double>(got) / input->sampleRate());
    }
    // Same order as in SkimIq: flush, then end the output, then judge the results.
    const bool flushed = Fed(MorseSkimmerFlush(skimmer.get()), options.path);
    out.End();
    MorseSkimmerStatus status{};
    // The size goes in before the call, so the library can tell which layout of the struct the
    // caller has.
    status.size = sizeof status;
    // Asked after the flush, so that the count of bad samples covers the whole recording.
    CheckDecoder(MorseSkimmerGetStatus(skimmer.get(), &status), "the skimmer's status");
    WarnOfBadSamples(options.path, status.badSamples);
    if (!extras.Finish() || !flushed || !ReadWhole(options.path, *input)) {
        return kExitFailure;
    }
    if (!out.AnySignal()) {
        PrintError(options.path + ": no Morse signal found");
        return kExitFailure;
    }
    return kExitOk;
}

// The work is done in callbacks that share `fed` and `heard`. Unlike the file paths it does not
// check AnySignal, so a quiet band is no failure here.
int SkimMicrophone(const SkimOptions &options) {
    const SkimmerPtr skimmer = CreateSkimmer(kMicrophoneRate, options.lowHz, options.highHz, "microphone");
    if (skimmer == nullptr || !ReadsIn(skimmer.get(), options)) {
        return kExitFailure;
    }
    // Seconds of audio since the last tick, not since the start.
    double heard = 0;
    // Turns false at the first failure and stays so; it decides the exit code at the end.
    bool fed = true;
    SkimExtras extras;
    if (!extras.Start(options.extras)) {
        return kExitFailure;
    }
    extras.Band(kMicrophoneRate, options.lowHz, options.highHz);
    // Gets pointers to the skimmer and the extras, both declared earlier and so destroyed after
    // it.
    SkimOutput out(skimmer.get(), options.print, &extras);
    LiveCapture live;
    live.seconds = options.seconds;
    live.interval = kTableInterval;
    live.verbose = options.verbose;
    live.onSamples = [&](const int16_t *samples, std::size_t count) {
        // Once a feed has failed, the short circuit keeps later blocks from the skimmer, and the
        // error from being reported for each of them.
        fed = fed && Fed(MorseSkimmerFeed(skimmer.get(), samples, static_cast<int32_t>(count)), "microphone");
        extras.Samples(samples, count);
        heard += static_cast<double>(count) / kMicrophoneRate;
    };
    // Lets a failed feed end the capture, which would otherwise go on until Ctrl-C or the time
    // limit.
    live.goOn = [&] { return fed; };
    // Passes on what was heard since the last tick and starts again from zero, as Update takes a
    // step and not a total: about 0.25 s each time at the set interval.
    live.onTick = [&] {
        out.Update(heard);
        heard = 0;
    };
    live.onEnd = [&] {
        // The call stands before "&& fed" on purpose: after a failed feed the skimmer is still
        // flushed, and Finish below still runs.
        fed = Fed(MorseSkimmerFlush(skimmer.get()), "microphone") && fed;
        out.End();
        fed = extras.Finish() && fed;
    };
    const int result = RunLiveCapture(live);
    // The capture's own result counts only if feeding, flushing and the extras all went well.
    return fed ? result : kExitFailure;
}

} // namespace

// A value from ParseSkim ends the command there, be it a usage error or a help text already
// printed.
int RunSkim(int argc, char **argv) {
    SkimOptions options;
    if (const auto done = ParseSkim(argc, argv, options)) {
        return *done;
    }
    return options.mic ? SkimMicrophone(options) : SkimFile(options);
}

} // namespace tolvane::cli
