// SPDX-License-Identifier: MIT
// tolvane-morse decode: recordings, keying traces or the microphone
// become text, printed as it is decoded.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "block_level.h"
#include "cli.h"
#include "decoder_handles.h"
#include "input_file.h"
#include "live_capture.h"
#include "messages.h"
#include "morse_alphabets.h"
#include "recording.h"
#include "text_out.h"
#include "trace_format.h"
#include "units.h"

namespace tolvane::cli {
namespace {

// The ranges and defaults in this text are typed out by hand, while ParseDecode checks --tone and
// --wpm against the dsp constants. A change to those constants needs the same change here.
constexpr const char *kDecodeUsage =
    "Usage: tolvane-morse decode [OPTIONS] FILE...\n"
    "       tolvane-morse decode --mic [OPTIONS]\n"
    "\n"
    "Prints the Morse code in each FILE as text, as it is decoded, one file after\n"
    "the other. FILE is a recording in any format libsndfile reads (WAV, FLAC, Ogg,\n"
    "AIFF, MP3, ...; any rate, channels mixed down), a keying trace as 'listen'\n"
    "writes it, or with --raw headerless samples; '-' reads standard input (a pipe,\n"
    "a FIFO, a socket), so 'arecord -f S16_LE -r 8000 | tolvane-morse decode -'\n"
    "works.\n"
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
    "      --raw              FILE holds headerless samples (as 'arecord -t raw'\n"
    "                         or 'rtl_fm' write them), described by:\n"
    "      --rate R           their samples per second (needed with --raw)\n"
    "      --encoding E       u8, s8, s16 (the default), s16be, u16, s24, s32, f32\n"
    "                         or f64; little-endian unless it says be\n"
    "      --channels N       interleaved channels, mixed down (default 1)\n"
    "      --alphabet A       read the text in another Morse alphabet: latin (the\n"
    "                         default), cyrillic, greek, hebrew, arabic or wabun\n"
    "                         (Japanese, katakana); digits and punctuation alike\n"
    "      --timestamps       begin each line with the time it was keyed: into the\n"
    "                         recording (HH:MM:SS.s), or with --mic the clock, UTC\n"
    "  -v, --verbose          say on stderr what was found (tone, speed, SNR), and\n"
    "                         let the audio libraries' own diagnostics through\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse decode qso.flac\n"
    "  arecord -q -f S16_LE -r 8000 | tolvane-morse decode -\n"
    "  rtl_fm -M usb -f 14.06M -s 24000 | tolvane-morse decode --raw --rate 24000 -\n"
    "  tolvane-morse decode --mic --verbose\n";

// Counts elements, not bytes: the same number sizes the char buffer of a trace, the int16_t buffer
// of the block judge and the float buffer of the tone decoder. It must stay within int32_t, since
// sample counts are cast to that when they are fed.
constexpr std::size_t kReadBlock = 65536;
constexpr auto kStatusInterval = std::chrono::milliseconds(100);

// ParseDecode fills this and the decoding functions read it. A toneHz or wpm of 0 means that the
// option was not given and goes to the decoder's creation as it is, and seconds 0 sets no time
// limit.
struct DecodeOptions {
    float toneHz = 0;
    float wpm = 0;
    // 0 is a valid threshold, so "not given" needs an empty optional and cannot be a zero as in
    // the fields above.
    std::optional<int32_t> threshold; // none: the tone filter
    bool mic = false;
    double seconds = 0;
    bool verbose = false;
    bool timestamps = false;
    morse::Alphabet alphabet = morse::Alphabet::kLatin;
    InputChoice input;
    std::vector<std::string> paths;
};

// Long options without a short letter. The values lie above the range of a char, so getopt_long
// cannot return them for a letter, and they must also differ from the values of the options that
// WithInputOptions adds, because the switch tests these first.
constexpr int kAlphabetOption = 1300;
constexpr int kTimestampsOption = 1301;

// Fills `options`; an exit code when there is nothing more to do.
std::optional<int> ParseDecode(int argc, char **argv, DecodeOptions &options) {
    // Built on the first call and kept, since getopt_long gets a bare pointer into it. getopt_long
    // needs an all-zero last entry, which this list leaves to WithInputOptions.
    static const std::vector<option> kLong = WithInputOptions({
        {"tone", required_argument, nullptr, 'f'},    {"wpm", required_argument, nullptr, 'w'},
        {"threshold", required_argument, nullptr, 't'}, {"mic", no_argument, nullptr, 'm'},
        {"seconds", required_argument, nullptr, 's'}, {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
        {"alphabet", required_argument, nullptr, kAlphabetOption},
        {"timestamps", no_argument, nullptr, kTimestampsOption},
    });
    StartOptions();
    // -1 marks the end of the options and leaves optind at the first operand, which is where the
    // FILE arguments are taken from after the loop.
    for (int c; (c = getopt_long(argc, argv, ":f:w:t:ms:vhV", kLong.data(), nullptr)) != -1;) {
        switch (c) {
        case 'f': {
            // One empty result stands for both a malformed number and one out of range, so a
            // single message that names the range covers the two.
            const auto tone = ParseNumberIn(optarg, dsp::kLowestTone, dsp::kHighestTone);
            if (!tone) {
                return UsageError("decode", "--tone needs a frequency from " + FormatNumber(dsp::kLowestTone) + " to " +
                                                FormatNumber(dsp::kHighestTone) + " Hz");
            }
            options.toneHz = static_cast<float>(*tone);
            break;
        }
        case 'w': {
            const auto wpm = ParseNumberIn(optarg, dsp::kMinWpm, dsp::kMaxWpm);
            if (!wpm) {
                return UsageError("decode", "--wpm needs a speed from " + FormatNumber(dsp::kMinWpm) + " to " +
                                                FormatNumber(dsp::kMaxWpm));
            }
            options.wpm = static_cast<float>(*wpm);
            break;
        }
        case 't':
            // "auto" clears a threshold given earlier, so the last -t wins: "-t 500 -t auto" ends
            // with the tone filter. ParseThreshold also gives nullopt for bad text, which is why
            // the next test has to look for the word "auto" again before it calls the value an
            // error.
            options.threshold = std::string_view(optarg) == "auto" ? std::nullopt : ParseThreshold(optarg);
            if (std::string_view(optarg) != "auto" && !options.threshold) {
                return UsageError("decode", "--threshold needs a whole number (0 to 32768) or 'auto'");
            }
            break;
        case 'm':
            options.mic = true;
            break;
        case 's':
            // The optional is true when it holds a code, whatever the code's value is, so this
            // tests for an error and not for a nonzero number.
            if (const auto error = TakeSeconds("decode", optarg, options.seconds)) {
                return error;
            }
            break;
        case 'v':
            options.verbose = true;
            break;
        case kTimestampsOption:
            options.timestamps = true;
            break;
        case kAlphabetOption: {
            const auto alphabet = morse::AlphabetNamed(optarg);
            if (!alphabet) {
                return UsageError("decode", std::string("--alphabet needs one of ") + morse::kAlphabetNames);
            }
            options.alphabet = *alphabet;
            break;
        }
        case 'h':
            std::fputs(kDecodeUsage, stdout);
            // This returns an optional that holds 0, not an empty one: RunDecode sees it as set
            // and exits with success. Arguments after --help are not looked at.
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            // Takes what the cases above do not: the input options that WithInputOptions added,
            // and the '?' and ':' by which getopt_long reports an unknown option or a missing
            // value.
            if (const auto error = TakeOtherOption("decode", c, argv, options.input)) {
                return error;
            }
            break;
        }
    }
    // The checks that compare options with one another wait until the loop has ended, because
    // options come in any order: "--seconds 5 --mic" is as good as the reverse.
    if (const auto error = TakeFilesOrMicrophone("decode", argc, argv, options.mic, options.paths)) {
        return error;
    }
    if (const auto error = SecondsNeedMicrophone("decode", options.mic, options.seconds)) {
        return error;
    }
    if (const auto error = CheckInputChoice("decode", options.input, options.mic)) {
        return error;
    }
    // Tests for a number, so "--mic --threshold auto" passes, as it asks for what the microphone
    // gets anyway.
    if (options.mic && options.threshold) {
        return UsageError("decode", "--threshold N is for recordings; --mic filters the tone");
    }
    return std::nullopt;
}

// The struct is zeroed and given its own size before the call, so both steps have to stay ahead of
// MorseDecoderGetStatus. DecodeFile calls this after the flush, DecodeMicrophone also on each tick
// while decoding goes on.
MorseDecoderStatus StatusOf(const MorseDecoder *decoder) {
    MorseDecoderStatus status{};
    status.size = sizeof status;
    CheckDecoder(MorseDecoderGetStatus(decoder, &status), "the decoder's status");
    return status;
}

// Without a tone in the status, SNR and level are left out and the speed stands alone. "%+.0f"
// keeps the sign of the SNR, so 12 shows as "+12" and cannot be taken for a plain count.
std::string Describe(const MorseDecoderStatus &s) {
    char line[160];
    if (s.toneHz > 0) {
        std::snprintf(line, sizeof line, "tone %.0f Hz, %.0f wpm, SNR %+.0f dB (in 500 Hz), level %.0f dBFS",
                      static_cast<double>(s.toneHz), static_cast<double>(s.wpm), static_cast<double>(s.snrDb),
                      static_cast<double>(s.levelDbfs));
    } else {
        std::snprintf(line, sizeof line, "%.0f wpm", static_cast<double>(s.wpm));
    }
    return line + BadSamplesNote(s.badSamples);
}

// A time of day or into a recording, `seconds` after midnight or after its
// start: HH:MM:SS.s (the hours going on past a day).
std::string FormatClock(double seconds) {
    // Rounds to tenths once, before splitting, so that a carry reaches the seconds and minutes:
    // 59.96 becomes 600 tenths and prints as 00:01:00.0, not 00:00:60.0. 3725.3 becomes 37253
    // tenths and prints as 01:02:05.3. Negative times count as 0.
    const long long tenths = std::llround(std::max(0.0, seconds) * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

// The wall clock, UTC, `seconds` after `start`.
std::string FormatUtc(std::chrono::system_clock::time_point start, double seconds) {
    // The cast brings the fractional seconds to the clock's own ticks, so that the sum is an
    // ordinary system_clock time point.
    const auto at = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(seconds));
    const auto sinceEpoch = std::chrono::duration<double>(at.time_since_epoch()).count();
    constexpr double kDay = 86400;
    // Takes whole days off the time since the epoch and leaves the seconds since midnight UTC. One
    // and a half days, 129600 s, leave 43200 and print as 12:00:00.0Z.
    return FormatClock(sinceEpoch - std::floor(sinceEpoch / kDay) * kDay) + "Z";
}

// A trace: its decisions, through the same timing decoder.
int DecodeTrace(formats::InputFile &input, const std::string &path, MorseDecoder *decoder, TextOut &out) {
    // The reader lives through the whole loop, so what it knows of the trace carries over from one
    // block of bytes to the next. This function feeds and drains but does not flush; DecodeFile
    // does that after success.
    formats::TraceReader reader;
    std::vector<char> bytes(kReadBlock);
    std::vector<uint8_t> decisions;
    for (;;) {
        const long got = input.ReadBytes(bytes.data(), bytes.size());
        // A negative count is a read error and 0 is the end of the input. The text line is ended
        // before the message is printed, so the two do not run together on a terminal.
        if (got < 0) {
            out.End();
            PrintError("cannot read '" + path + "': " + input.error());
            return kExitFailure;
        }
        if (got == 0) {
            break;
        }
        decisions.clear();
        // A failure is kept in `ok` and acted on after the feed and the drain below, so the
        // decisions that Read delivered before the bad spot still become text.
        const bool ok = reader.Read(bytes.data(), static_cast<std::size_t>(got), decisions);
        if (!Fed(MorseDecoderFeedDecisions(decoder, decisions.data(), static_cast<int32_t>(decisions.size())), path)) {
            out.End();
            return kExitFailure;
        }
        out.Drain(decoder);
        if (!ok) {
            out.End();
            PrintError(path + ": " + reader.error());
            return kExitFailure;
        }
    }
    // Some faults show only once the input has ended, so the reader gets a last say before the
    // trace counts as read.
    if (!reader.Finish()) {
        PrintError(path + ": " + reader.error());
        return kExitFailure;
    }
    return kExitOk;
}

// A recording judged block by block at a fixed threshold, as the detector
// judges the microphone.
int DecodeBlocks(formats::InputFile &input, const std::string &path, int32_t threshold, MorseDecoder *decoder,
                 TextOut &out) {
    // A block is a fixed number of samples, so it lasts as long as one of the microphone's blocks
    // only at this one rate: 10 samples at 8000 samples/s are 1.25 ms. At another rate the
    // decisions would have the wrong length and the speed would come out wrong.
    if (input.sampleRate() != formats::kBlockRate) {
        PrintError(path + ": --threshold " + std::to_string(threshold) + " judges recordings of " +
                   std::to_string(formats::kBlockRate) + " samples/s; this one has " + std::to_string(input.sampleRate()) +
                   " (leave --threshold out to decode it)");
        return kExitFailure;
    }
    std::vector<int16_t> samples(kReadBlock);
    std::vector<uint8_t> decisions;
    // Samples at the front of the buffer that are not judged yet. Before each read this is less
    // than one block, so the space asked for is not 0 and a result of 0 can only mean the end of
    // the input.
    std::size_t filled = 0;
    for (long got; (got = input.ReadMonoPcm16(samples.data() + filled, samples.size() - filled)) != 0;) {
        if (got < 0) {
            out.End();
            PrintError("cannot read '" + path + "': " + input.error());
            return kExitFailure;
        }
        filled += static_cast<std::size_t>(got);
        decisions.clear();
        std::size_t at = 0;
        // Judges whole blocks only. With blocks of 10 and 27 samples in the buffer, `at` stops at
        // 20, two decisions are made and 7 samples stay behind.
        for (; at + formats::kBlockSamples <= filled; at += formats::kBlockSamples) {
            decisions.push_back(formats::IsSignal(formats::BlockLevel(&samples[at]), threshold) ? 1 : 0);
        }
        // Moves the remainder to the front, where the next read appends to it. Dropping it would
        // shift the block boundaries at each read and lose time. What is left when the input ends
        // is shorter than a block and gets no decision.
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.begin() + static_cast<std::ptrdiff_t>(filled),
                  samples.begin());
        filled -= at;
        if (!Fed(MorseDecoderFeedDecisions(decoder, decisions.data(), static_cast<int32_t>(decisions.size())), path)) {
            out.End();
            return kExitFailure;
        }
        out.Drain(decoder);
    }
    return kExitOk;
}

// The way for recordings without a threshold: the samples go to the decoder as they are and it
// does the tone filtering. The rate is passed to Fed so that a refusal because of the rate can
// name it.
int DecodeSamples(formats::InputFile &input, const std::string &path, MorseDecoder *decoder, TextOut &out) {
    std::vector<float> samples(kReadBlock);
    for (long got; (got = input.ReadMono(samples.data(), samples.size())) != 0;) {
        if (got < 0) {
            out.End();
            PrintError("cannot read '" + path + "': " + input.error());
            return kExitFailure;
        }
        if (!Fed(MorseDecoderFeedFloat(decoder, samples.data(), static_cast<int32_t>(got)), path, input.sampleRate())) {
            out.End();
            return kExitFailure;
        }
        out.Drain(decoder);
    }
    return kExitOk;
}

// A decoder that reads in the alphabet asked for.
DecoderPtr ReadingIn(DecoderPtr decoder, const DecodeOptions &options) {
    // Takes over the decoder and hands it back, so calls can be nested around CreateDecoder: a
    // null passes through, its message already printed. Latin needs no call, being the default.
    if (decoder != nullptr && options.alphabet != morse::Alphabet::kLatin) {
        // The option's value is a double, so the enumerator goes over as its number. The order of
        // morse::Alphabet must therefore agree with the numbers the library expects.
        const int32_t result =
            MorseDecoderSetOption(decoder.get(), "alphabet", static_cast<double>(static_cast<int>(options.alphabet)));
        // On a refusal the decoder is destroyed with the parameter, and the caller sees the same
        // null as for a failed creation.
        if (!Fed(result, "--alphabet", 0)) {
            return nullptr;
        }
    }
    return decoder;
}

// Opens the input, makes a decoder to suit it, runs one of the three feeding loops, then flushes
// and reports. Decoder and input belong to this call, so nothing carries over from one file to the
// next.
int DecodeFile(const DecodeOptions &options, const std::string &path) {
    const auto input = OpenRecording(path, InputOptionsOf(options.input, false, options.verbose));
    if (input == nullptr) {
        return kExitFailure;
    }
    const bool trace = input->kind() == formats::InputFile::Kind::kTrace;
    // Traces, and recordings judged in blocks, are keying decisions already.
    const bool decisions = trace || options.threshold.has_value();
    // For decisions the decoder's rate is decisions per second and its tone is 0, as no audio is
    // left to filter; options.toneHz counts for samples alone.
    const DecoderPtr decoder = ReadingIn(
        decisions ? CreateDecoder(static_cast<int32_t>(formats::kTraceDecisionsPerSecond), 0, options.wpm, path)
                  : CreateDecoder(input->sampleRate(), options.toneHz, options.wpm, path),
        options);
    if (decoder == nullptr) {
        return kExitFailure;
    }
    TextOut out;
    if (options.timestamps) {
        // Positions count what was fed, decisions or samples, so the divisor has to match: at one
        // decision per 1.25 ms, position 1600 is 2 s in, while at 8000 samples/s that takes
        // position 16000.
        const double rate = decisions ? formats::kTraceDecisionsPerSecond : input->sampleRate();
        out.StampLines([rate](int64_t position) { return FormatClock(static_cast<double>(position) / rate); });
    }
    // The trace is tested first, so a threshold given along with a trace is not applied: its
    // blocks have been judged already.
    const int result = trace       ? DecodeTrace(*input, path, decoder.get(), out)
                       : decisions ? DecodeBlocks(*input, path, *options.threshold, decoder.get(), out)
                                   : DecodeSamples(*input, path, decoder.get(), out);
    if (result != kExitOk) {
        return result;
    }
    // The end of the input gives the decoder no later signal to close the last letter with, so it
    // is told by the flush. The outcome is kept aside so that the text is drained and the line
    // ended even when the flush failed.
    const bool flushed = Fed(MorseDecoderFlush(decoder.get()), path);
    out.Drain(decoder.get());
    out.End();
    if (!flushed) {
        return kExitFailure;
    }
    // Read after the flush, so that the figures cover the whole input.
    const MorseDecoderStatus status = StatusOf(decoder.get());
    WarnOfBadSamples(path, status.badSamples);
    if (options.verbose) {
        const std::string what = trace ? std::string("keying trace")
                                       : input->formatName() + ", " + std::to_string(input->sampleRate()) + " Hz, " +
                                             std::to_string(input->channels()) + " channel(s)";
        PrintError(path + ": " + what + "; " + Describe(status));
    }
    // Comes after the text and the report, so an input that fails this check has still had its
    // text printed, but the command fails.
    if (!ReadWhole(path, *input)) {
        return kExitFailure;
    }
    // An input that read well but held no signal still gives a failing exit code, so a script can
    // tell it from one with text.
    if (status.signalFound == 0) {
        PrintError(path + ": no Morse signal found");
        return kExitFailure;
    }
    return kExitOk;
}

// The microphone, live: the capture thread feeds the decoder and takes its
// text, this thread prints the text and, on a terminal, a status line.
int DecodeMicrophone(const DecodeOptions &options) {
    const DecoderPtr decoder =
        ReadingIn(CreateDecoder(kMicrophoneRate, options.toneHz, options.wpm, "microphone"), options);
    if (decoder == nullptr) {
        return kExitFailure;
    }
    // Pieces of text (none crossing a line break), each with its time.
    std::vector<std::pair<std::string, std::string>> text;
    // False once a feed, a read or the flush has failed, and it stays false, since later results
    // are ANDed with it. live.goOn ends the capture by it, and it decides the exit code. The
    // callbacks below share it, `text` and the decoder without a lock of their own, so they rely
    // on RunLiveCapture not to run two of them at once.
    bool fed = true;
    TextOut out(isatty(STDERR_FILENO) != 0);
    // Where the first sample fed was heard, on the wall clock (a position
    // is only given for text, so after the first feed).
    std::optional<std::chrono::system_clock::time_point> start;
    // Holds `start` by reference, so it sees the value that the first block sets later. The
    // position counts samples from there, so dividing by the rate gives seconds.
    const auto stamp = [&](int64_t position) {
        const double seconds = static_cast<double>(position) / kMicrophoneRate;
        return FormatUtc(start.value_or(std::chrono::system_clock::now()), seconds);
    };
    if (options.timestamps) {
        out.StampLines(stamp);
    }
    // Clears the queue after printing, so that a piece is not printed again on the next tick.
    const auto printNew = [&] {
        for (const auto &[piece, time] : text) {
            out.Print(piece.data(), piece.size(), time);
        }
        text.clear();
    };
    LiveCapture live;
    live.seconds = options.seconds;
    live.interval = kStatusInterval;
    live.verbose = options.verbose;
    live.onSamples = [&](const int16_t *samples, std::size_t count) {
        // A block arrives after its last sample was heard, so its first sample lies one block
        // length back. Without the subtraction each stamp would be late by that much.
        if (!start) {
            const std::chrono::duration<double> block(static_cast<double>(count) / kMicrophoneRate);
            start = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(block);
        }
        // `fed` stands first, so after a failure nothing more is fed and the error is not printed
        // again for each new block.
        fed = fed && Fed(MorseDecoderFeed(decoder.get(), samples, static_cast<int32_t>(count)), "microphone");
        char piece[256];
        int64_t position = -1;
        // A positive result is a count of bytes, 0 means no text is waiting, and a negative one is
        // a result code with its sign turned. Fed(-n) prints that error and gives false, which
        // ends the loop.
        for (int32_t n; fed && (n = MorseDecoderReadTimed(decoder.get(), piece, sizeof piece, &position)) != 0;) {
            fed = n > 0 || Fed(-n, "microphone");
            if (n > 0) {
                // The piece is built from its length and not from a terminator. The time is worked
                // out here and travels with the text; it is empty when no stamps are wanted or the
                // position is negative.
                text.emplace_back(std::string(piece, static_cast<std::size_t>(n)),
                                  options.timestamps && position >= 0 ? stamp(position) : std::string());
            }
        }
    };
    live.goOn = [&] { return fed; };
    live.onTick = [&] {
        printNew();
        out.Status(Describe(StatusOf(decoder.get())));
    };
    live.onEnd = [&] {
        // The flush stands to the left of &&, so it runs even when an earlier feed failed. The
        // other way round, it would be skipped.
        fed = Fed(MorseDecoderFlush(decoder.get()), "microphone") && fed;
        // The queued pieces are older than what the flush sets free, so they must be printed
        // before the drain to keep the text in order.
        printNew();
        out.Drain(decoder.get());
        out.End();
    };
    const int result = RunLiveCapture(live);
    if (result == kExitOk && options.verbose) {
        PrintError("microphone: " + Describe(StatusOf(decoder.get())));
    }
    // When a feed failed, the capture merely saw goOn turn false and may report success, so `fed`
    // overrides its result.
    return fed ? result : kExitFailure;
}

} // namespace

// ParseDecode either settles the run by itself (help, version, a usage error) or leaves options
// that fit together, so the branches below need no further checks.
int RunDecode(int argc, char **argv) {
    DecodeOptions options;
    if (const auto done = ParseDecode(argc, argv, options)) {
        return *done;
    }
    if (options.mic) {
        return DecodeMicrophone(options);
    }
    // Each file in turn, as cat and grep take them; one that fails does
    // not keep the others from being decoded.
    int result = kExitOk;
    for (const std::string &path : options.paths) {
        // The codes grow with severity, so the maximum keeps a failure: files that give 0, 1 and 0
        // end in 1.
        result = std::max(result, DecodeFile(options, path));
    }
    return result;
}

} // namespace tolvane::cli
