// SPDX-License-Identifier: MIT
// tolvane-morse decode: a recording, a keying trace or the microphone
// becomes text, printed as it is decoded.
#include <getopt.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "block_level.h"
#include "cli.h"
#include "TolvaneMorseAudioDecode.h"
#include "input_file.h"
#include "messages.h"
#include "microphone.h"
#include "trace_format.h"

namespace tolvane::cli {
namespace {

constexpr const char *kDecodeUsage =
    "Usage: tolvane-morse decode [OPTIONS] FILE\n"
    "       tolvane-morse decode --mic [OPTIONS]\n"
    "\n"
    "Prints the Morse code in FILE as text, as it is decoded. FILE is a recording\n"
    "in any format libsndfile reads (WAV, FLAC, Ogg, AIFF, MP3, ...; any rate,\n"
    "channels mixed down) or a keying trace as 'listen' writes it; '-' reads\n"
    "standard input, so 'arecord -f S16_LE -r 8000 | tolvane-morse decode -' works.\n"
    "The tone (200 to 3000 Hz) and the speed (5 to 60 wpm) are found by themselves\n"
    "and followed as they drift. Letters print in upper case, prosigns in angle\n"
    "brackets (<SK>), '*' for a pattern that means nothing, one space per word gap.\n"
    "A recording without Morse in it prints nothing and fails.\n"
    "\n"
    "Options:\n"
    "  -f, --tone HZ          the tone to decode (default: found by itself)\n"
    "  -w, --wpm N            the speed (default: found and followed)\n"
    "  -t, --threshold N|auto 'auto' (the default) filters the tone and follows its\n"
    "                         level; N (0 to 32768) judges an 8000 samples/s\n"
    "                         recording in blocks of 10 samples exactly as 'listen'\n"
    "                         judges the microphone (a trace is judged already)\n"
    "  -m, --mic              decode the default microphone live, until Ctrl-C\n"
    "  -s, --seconds S        with --mic: stop after S seconds\n"
    "  -v, --verbose          say on stderr what was found (tone, speed, SNR)\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse decode qso.flac\n"
    "  arecord -q -f S16_LE -r 8000 | tolvane-morse decode -\n"
    "  tolvane-morse decode --mic --verbose\n";

constexpr std::size_t kReadBlock = 65536;
constexpr uint32_t kMicRate = 8000;
constexpr auto kStatusInterval = std::chrono::milliseconds(100);


struct DecodeOptions {
    float toneHz = 0;
    float wpm = 0;
    std::optional<int32_t> threshold; // none: the tone filter
    bool mic = false;
    double seconds = 0;
    bool verbose = false;
    std::string path;
};

// Fills `options`; an exit code when there is nothing more to do.
std::optional<int> ParseDecode(int argc, char **argv, DecodeOptions &options) {
    static const option kLong[] = {
        {"tone", required_argument, nullptr, 'f'},    {"wpm", required_argument, nullptr, 'w'},
        {"threshold", required_argument, nullptr, 't'}, {"mic", no_argument, nullptr, 'm'},
        {"seconds", required_argument, nullptr, 's'}, {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, ":f:w:t:ms:vhV", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'f': {
            const auto tone = ParseNumberIn(optarg, 200, 3000);
            if (!tone) {
                return UsageError("decode", "--tone needs a frequency from 200 to 3000 Hz");
            }
            options.toneHz = static_cast<float>(*tone);
            break;
        }
        case 'w': {
            const auto wpm = ParseNumberIn(optarg, 5, 60);
            if (!wpm) {
                return UsageError("decode", "--wpm needs a speed from 5 to 60");
            }
            options.wpm = static_cast<float>(*wpm);
            break;
        }
        case 't':
            options.threshold = std::string_view(optarg) == "auto" ? std::nullopt : ParseThreshold(optarg);
            if (std::string_view(optarg) != "auto" && !options.threshold) {
                return UsageError("decode", "--threshold needs a whole number (0 to 32768) or 'auto'");
            }
            break;
        case 'm':
            options.mic = true;
            break;
        case 's': {
            const auto seconds = ParseSeconds(optarg);
            if (!seconds) {
                return UsageError("decode", "--seconds needs a number of seconds above 0");
            }
            options.seconds = *seconds;
            break;
        }
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            std::fputs(kDecodeUsage, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            return OptionError("decode", c, argv);
        }
    }
    if (const auto error = TakeFileOrMicrophone("decode", argc, argv, options.mic, options.path)) {
        return error;
    }
    if (options.mic && options.threshold) {
        return UsageError("decode", "--threshold N is for recordings; --mic filters the tone");
    }
    return std::nullopt;
}

// Prints decoded text as it comes. A space is held back until more text
// follows it, so that the output never ends in one.
class TextOut {
  public:
    void Print(const char *text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == ' ') {
                spacePending_ = printedAny_;
                continue;
            }
            if (spacePending_) {
                std::fputc(' ', stdout);
                spacePending_ = false;
            }
            std::fputc(text[i], stdout);
            printedAny_ = true;
        }
        std::fflush(stdout);
    }
    void Drain(MorseDecoder *decoder) {
        char text[512];
        for (int32_t n; (n = CheckedCount(MorseDecoderRead(decoder, text, sizeof text), "reading the text")) > 0;) {
            Print(text, static_cast<std::size_t>(n));
        }
    }
    void End() {
        if (printedAny_) {
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }

  private:
    bool spacePending_ = false;
    bool printedAny_ = false;
};

struct DecoderDeleter {
    void operator()(MorseDecoder *decoder) const { MorseDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<MorseDecoder, DecoderDeleter>;

// `what` names the input in a message when the decoder refuses it (a rate
// above what it takes).
DecoderPtr MakeDecoder(int32_t rate, float tone, float wpm, const std::string &what) {
    MorseDecoder *decoder = nullptr;
    CheckDecoder(MorseDecoderCreate(rate, tone, wpm, &decoder), what);
    return DecoderPtr(decoder);
}

MorseDecoderStatus StatusOf(const MorseDecoder *decoder) {
    MorseDecoderStatus status{};
    status.size = sizeof status;
    CheckDecoder(MorseDecoderGetStatus(decoder, &status), "the decoder's status");
    return status;
}

std::string Describe(const MorseDecoderStatus &s) {
    char line[160];
    if (s.toneHz > 0) {
        std::snprintf(line, sizeof line, "tone %.0f Hz, %.0f wpm, SNR %+.0f dB (in 500 Hz), level %.0f dBFS",
                      static_cast<double>(s.toneHz), static_cast<double>(s.wpm), static_cast<double>(s.snrDb),
                      static_cast<double>(s.levelDbfs));
    } else {
        std::snprintf(line, sizeof line, "%.0f wpm", static_cast<double>(s.wpm));
    }
    return line;
}

// A trace: its decisions, through the same timing decoder.
int DecodeTrace(formats::InputFile &input, const DecodeOptions &options, MorseDecoder *decoder, TextOut &out) {
    formats::TraceReader reader;
    std::vector<char> bytes(kReadBlock);
    std::vector<uint8_t> decisions;
    for (;;) {
        const long got = input.ReadBytes(bytes.data(), bytes.size());
        if (got < 0) {
            out.End();
            PrintError("cannot read '" + options.path + "': " + input.error());
            return kExitFailure;
        }
        if (got == 0) {
            break;
        }
        decisions.clear();
        const bool ok = reader.Read(bytes.data(), static_cast<std::size_t>(got), decisions);
        CheckDecoder(MorseDecoderFeedDecisions(decoder, decisions.data(), static_cast<int32_t>(decisions.size())),
                     options.path);
        out.Drain(decoder);
        if (!ok) {
            out.End();
            PrintError(options.path + ": " + reader.error());
            return kExitFailure;
        }
    }
    if (!reader.Finish()) {
        PrintError(options.path + ": " + reader.error());
        return kExitFailure;
    }
    return kExitOk;
}

// A recording judged block by block at a fixed threshold, as the detector
// judges the microphone.
int DecodeBlocks(formats::InputFile &input, const DecodeOptions &options, MorseDecoder *decoder, TextOut &out) {
    if (input.sampleRate() != 8000) {
        PrintError(options.path + ": --threshold " + std::to_string(*options.threshold) +
                   " judges recordings of 8000 samples/s; this one has " + std::to_string(input.sampleRate()) +
                   " (leave --threshold out to decode it)");
        return kExitFailure;
    }
    std::vector<int16_t> samples(kReadBlock);
    std::vector<uint8_t> decisions;
    std::size_t filled = 0;
    for (long got; (got = input.ReadMonoPcm16(samples.data() + filled, samples.size() - filled)) != 0;) {
        if (got < 0) {
            out.End();
            PrintError("cannot read '" + options.path + "': " + input.error());
            return kExitFailure;
        }
        filled += static_cast<std::size_t>(got);
        decisions.clear();
        std::size_t at = 0;
        for (; at + capture::kBlockSamples <= filled; at += capture::kBlockSamples) {
            decisions.push_back(capture::IsSignal(capture::BlockLevel(&samples[at]), *options.threshold) ? 1 : 0);
        }
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.begin() + static_cast<std::ptrdiff_t>(filled),
                  samples.begin());
        filled -= at;
        CheckDecoder(MorseDecoderFeedDecisions(decoder, decisions.data(), static_cast<int32_t>(decisions.size())),
                     options.path);
        out.Drain(decoder);
    }
    return kExitOk;
}

int DecodeSamples(formats::InputFile &input, const DecodeOptions &options, MorseDecoder *decoder, TextOut &out) {
    std::vector<float> samples(kReadBlock);
    for (long got; (got = input.ReadMono(samples.data(), samples.size())) != 0;) {
        if (got < 0) {
            out.End();
            PrintError("cannot read '" + options.path + "': " + input.error());
            return kExitFailure;
        }
        CheckDecoder(MorseDecoderFeedFloat(decoder, samples.data(), static_cast<int32_t>(got)), options.path);
        out.Drain(decoder);
    }
    return kExitOk;
}

int DecodeFile(const DecodeOptions &options) {
    std::string error;
    const auto input = formats::InputFile::Open(options.path, error);
    if (input == nullptr) {
        PrintError("cannot read '" + options.path + "': " + error);
        return kExitFailure;
    }
    const bool trace = input->kind() == formats::InputFile::Kind::kTrace;
    // Traces, and recordings judged in blocks, are keying decisions already.
    const bool decisions = trace || options.threshold.has_value();
    const DecoderPtr decoder =
        decisions ? MakeDecoder(static_cast<int32_t>(formats::kTraceDecisionsPerSecond), 0, options.wpm, options.path)
                  : MakeDecoder(input->sampleRate(), options.toneHz, options.wpm, options.path);
    TextOut out;
    const int result = trace       ? DecodeTrace(*input, options, decoder.get(), out)
                       : decisions ? DecodeBlocks(*input, options, decoder.get(), out)
                                   : DecodeSamples(*input, options, decoder.get(), out);
    if (result != kExitOk) {
        return result;
    }
    CheckDecoder(MorseDecoderFlush(decoder.get()), options.path);
    out.Drain(decoder.get());
    out.End();
    const MorseDecoderStatus status = StatusOf(decoder.get());
    if (options.verbose) {
        const std::string what = trace ? std::string("keying trace")
                                       : input->formatName() + ", " + std::to_string(input->sampleRate()) + " Hz, " +
                                             std::to_string(input->channels()) + " channel(s)";
        PrintError(options.path + ": " + what + "; " + Describe(status));
    }
    if (input->EndedEarly()) {
        PrintError(options.path + ": the recording ends before its header says (cut short?)");
        return kExitFailure;
    }
    if (status.signalFound == 0) {
        PrintError(options.path + ": no Morse signal found");
        return kExitFailure;
    }
    return kExitOk;
}

// The microphone, live: the capture thread feeds the decoder, this thread
// prints the text and, on a terminal, a status line.
int DecodeMicrophone(const DecodeOptions &options) {
    DecoderPtr decoder = MakeDecoder(kMicRate, options.toneHz, options.wpm, "microphone");
    std::mutex lock;
    std::string text;
    int32_t failed = TOLVANE_MORSE_DECODE_OK; // the first result that was not, kept for this thread
    capture::Microphone microphone;
    const bool started = microphone.Start(kMicRate, [&](const int16_t *samples, std::size_t count) {
        const std::lock_guard<std::mutex> guard(lock);
        if (failed != TOLVANE_MORSE_DECODE_OK) {
            return;
        }
        failed = MorseDecoderFeed(decoder.get(), samples, static_cast<int32_t>(count));
        char piece[256];
        for (int32_t n; failed == TOLVANE_MORSE_DECODE_OK && (n = MorseDecoderRead(decoder.get(), piece, sizeof piece)) != 0;) {
            if (n < 0) {
                failed = n;
            } else {
                text.append(piece, static_cast<std::size_t>(n));
            }
        }
    });
    if (!started) {
        PrintError(ResultMessage(ResultSource::kCapture, TOLVANE_MORSE_AUDIO_OPEN_FAILED));
        return kExitFailure;
    }
    const bool statusLine = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    TextOut out;
    const auto printNew = [&] {
        std::string taken;
        {
            const std::lock_guard<std::mutex> guard(lock);
            taken.swap(text);
        }
        out.Print(taken.data(), taken.size());
    };
    const auto feeding = [&] {
        const std::lock_guard<std::mutex> guard(lock);
        return failed == TOLVANE_MORSE_DECODE_OK;
    };
    while (!microphone.lost() && feeding() && GoOn(start, options.seconds)) {
        std::this_thread::sleep_for(kStatusInterval);
        printNew();
        if (statusLine) {
            MorseDecoderStatus status;
            {
                const std::lock_guard<std::mutex> guard(lock);
                status = StatusOf(decoder.get());
            }
            std::fprintf(stderr, "\r\033[K[%s]", Describe(status).c_str());
        }
    }
    microphone.Stop();
    if (statusLine) {
        std::fputs("\r\033[K", stderr);
    }
    printNew();
    CheckDecoder(failed, "microphone");
    CheckDecoder(MorseDecoderFlush(decoder.get()), "microphone");
    out.Drain(decoder.get());
    out.End();
    if (microphone.lost()) {
        PrintError(ResultMessage(ResultSource::kCapture, TOLVANE_MORSE_AUDIO_DEVICE_LOST));
        return kExitFailure;
    }
    if (options.verbose) {
        PrintError("microphone: " + Describe(StatusOf(decoder.get())));
    }
    return kExitOk;
}

} // namespace

int RunDecode(int argc, char **argv) {
    DecodeOptions options;
    if (const auto done = ParseDecode(argc, argv, options)) {
        return *done;
    }
    if (!options.mic) {
        return DecodeFile(options);
    }
    CatchStopSignals();
    return DecodeMicrophone(options);
}

} // namespace tolvane::cli
