// SPDX-License-Identifier: MIT
// tolvane-morse send: a text of any length becomes Morse audio.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "TolvaneMorseLoader.h"
#include "TolvaneMorseWav.h"
#include "audio_writer.h"
#include "cli.h"
#include "codepage.h"
#include "engine.h"
#include "messages.h"
#include "sample_stream.h"

namespace tolvane::cli {
namespace {

constexpr const char *kSendUsage =
    "Usage: tolvane-morse send [OPTIONS] TEXT OUTPUT\n"
    "       tolvane-morse send [OPTIONS] --file PATH OUTPUT\n"
    "\n"
    "Keys TEXT as Morse code into OUTPUT: a WAV (16-bit mono), or FLAC, Ogg or MP3\n"
    "by the name's extension or --format. TEXT '-' reads standard input; OUTPUT '-'\n"
    "writes standard output (the summary line then goes to standard error); '--'\n"
    "ends the options, so a text may begin with '-'. A text of any length is fine.\n"
    "Letters, digits, punctuation (. , ? ' ! / ( ) & : ; = + - _ \" $ @), the\n"
    "accented letters of the code (É Ä Ö Ü Ñ ...) and prosigns written <SK>, <AR>,\n"
    "<KA>, ... are keyed; anything else is left out, with a warning.\n"
    "With no options the file is the one TexttoMorseWAV writes: 900 Hz, 8000\n"
    "samples/s, hard keying, 5-dit word gaps.\n"
    "\n"
    "Options:\n"
    "  -w, --wpm N           speed of the characters in words per minute (default 20)\n"
    "  -F, --farnsworth N    stretch the spacing to an effective speed of N wpm\n"
    "  -g, --word-gap DITS   dits between words (default 5; 7 is the common standard)\n"
    "  -f, --tone HZ         tone (default 900)\n"
    "  -r, --rate HZ         sample rate, 8000 to 96000 (default 8000)\n"
    "  -v, --volume V        peak level: dBFS (-6, -6dB) or percent (50%); default 85%\n"
    "  -R, --rise MS         raised-cosine rise and fall, continuous phase: no clicks;\n"
    "                        5 ms is the usual choice (default 0: hard keying)\n"
    "      --snr DB          add white noise at this SNR (tone over noise in 500 Hz);\n"
    "                        without --volume the tone is lowered so the noise fits\n"
    "      --seed N          the noise's seed, for a repeatable file (default 1)\n"
    "  -i, --file PATH       read the text from PATH ('-' for standard input)\n"
    "      --format F        wav, flac, ogg or mp3, whatever the name says\n"
    "      --library         write through TexttoMorseWAV, limits included\n"
    "  -l, --loader          write through MorseLoaderSend, limits included\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse send \"CQ CQ DE W1AW K\" cq.wav\n"
    "  tolvane-morse send -w 20 -F 10 -g 7 -R 5 -f 600 --file book.txt book.ogg\n"
    "  tolvane-morse send -w 25 --snr 3 --seed 7 \"test signal\" noisy.wav\n"
    "  tolvane-morse send \"test\" - | aplay\n";

constexpr double kMaxRate = 96000;
constexpr double kSystemPeakPercent = 85;

struct SendOptions {
    synth::SynthSettings sound;
    bool soundChanged = false; // anything but --wpm
    std::optional<formats::SoundFormat> format;
    bool formatGiven = false;
    bool volumeGiven = false;
    bool throughLibrary = false;
    bool throughLoader = false;
    std::string textFile;
    std::string text;
    std::string output;
};

// "-6", "-6dB", "-6 dBFS" or "50%": the peak in 16-bit units.
std::optional<double> ParseVolume(std::string text) {
    const bool percent = !text.empty() && text.back() == '%';
    for (const char *unit : {"dBFS", "dbfs", "dB", "db", "%"}) {
        const std::size_t at = text.size() >= std::strlen(unit) ? text.size() - std::strlen(unit) : text.size();
        if (text.compare(at, std::string::npos, unit) == 0) {
            text.erase(at);
            break;
        }
    }
    const auto value = ParseNumber(text.c_str());
    if (!value) {
        return std::nullopt;
    }
    if (percent) {
        return *value > 0 && *value <= 100 ? std::optional<double>(*value / 100 * 32767) : std::nullopt;
    }
    return *value <= 0 && *value > -120 ? std::optional<double>(std::pow(10.0, *value / 20) * 32767) : std::nullopt;
}

std::optional<int> Check(const SendOptions &o) {
    const synth::SynthSettings &s = o.sound;
    if (s.toneHz >= s.sampleRate / 2) {
        return UsageError("send", "--tone must be below half the sample rate (" + std::to_string(s.sampleRate / 2) + " Hz)");
    }
    if (s.farnsworthWpm > 0 && s.farnsworthWpm >= s.wpm) {
        return UsageError("send", "--farnsworth must be below the character speed (--wpm)");
    }
    if (s.riseSeconds > 0.5 * 1.2 / s.wpm) {
        return UsageError("send", "--rise must be at most half a dit (" + std::to_string(600 / s.wpm) + " ms at this speed)");
    }
    if ((o.throughLibrary || o.throughLoader) && (o.soundChanged || o.formatGiven || !o.textFile.empty())) {
        return UsageError("send", "--library and --loader take only --wpm: they write the system's file");
    }
    if (o.format && *o.format != formats::SoundFormat::kWav && !formats::CanWrite(*o.format)) {
        return UsageError("send", "this libsndfile cannot write that format");
    }
    return std::nullopt;
}

// Fills `options`; an exit code when there is nothing more to do.
std::optional<int> ParseSend(int argc, char **argv, SendOptions &options) {
    enum { kSnr = 1000, kSeed, kFormat, kLibrary };
    static const option kLong[] = {
        {"wpm", required_argument, nullptr, 'w'},      {"farnsworth", required_argument, nullptr, 'F'},
        {"word-gap", required_argument, nullptr, 'g'}, {"tone", required_argument, nullptr, 'f'},
        {"rate", required_argument, nullptr, 'r'},     {"volume", required_argument, nullptr, 'v'},
        {"rise", required_argument, nullptr, 'R'},     {"snr", required_argument, nullptr, kSnr},
        {"seed", required_argument, nullptr, kSeed},   {"file", required_argument, nullptr, 'i'},
        {"format", required_argument, nullptr, kFormat}, {"library", no_argument, nullptr, kLibrary},
        {"loader", no_argument, nullptr, 'l'},         {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},        {nullptr, 0, nullptr, 0},
    };
    synth::SynthSettings &s = options.sound;
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, ":w:F:g:f:r:v:R:i:lhV", kLong, nullptr)) != -1;) {
        const std::optional<double> parsed = optarg != nullptr ? ParseNumber(optarg) : std::optional<double>();
        const bool valid = parsed.has_value();
        const double number = parsed.value_or(0);
        options.soundChanged = options.soundChanged || (c != 'w' && c != 'l' && c != kLibrary && c != 'i' && c != kFormat);
        switch (c) {
        case 'w':
            if (!valid || number <= 0) {
                return UsageError("send", "--wpm needs a speed above 0 words per minute");
            }
            s.wpm = number;
            break;
        case 'F':
            if (!valid || number <= 0) {
                return UsageError("send", "--farnsworth needs an effective speed above 0 wpm");
            }
            s.farnsworthWpm = number;
            break;
        case 'g':
            if (!valid || number < 3 || number > 100) {
                return UsageError("send", "--word-gap needs a number of dits from 3 to 100");
            }
            s.wordGapDits = number;
            break;
        case 'f':
            if (!valid || number <= 0) {
                return UsageError("send", "--tone needs a frequency above 0 Hz");
            }
            s.toneHz = number;
            break;
        case 'r':
            if (!valid || number < synth::kSystemRate || number > kMaxRate || number != std::floor(number)) {
                return UsageError("send", "--rate needs a whole number of samples per second, 8000 to 96000");
            }
            s.sampleRate = number;
            break;
        case 'v': {
            const auto peak = ParseVolume(optarg);
            if (!peak) {
                return UsageError("send", "--volume needs a peak in dBFS (0 or below) or a percentage (up to 100%)");
            }
            s.peak = *peak;
            options.volumeGiven = true;
            break;
        }
        case 'R':
            if (!valid || number < 0) {
                return UsageError("send", "--rise needs a number of milliseconds, 0 or more");
            }
            s.riseSeconds = number / 1000;
            break;
        case kSnr:
            if (!valid || number < -60 || number > 100) {
                return UsageError("send", "--snr needs a number of dB from -60 to 100");
            }
            s.snrDb = number;
            break;
        case kSeed: {
            char *end = nullptr;
            const unsigned long long seed = std::strtoull(optarg, &end, 10);
            if (*optarg == '\0' || *end != '\0' || *optarg == '-') {
                return UsageError("send", "--seed needs a whole number, 0 or more");
            }
            s.seed = seed;
            break;
        }
        case 'i':
            options.textFile = optarg;
            break;
        case kFormat:
            options.format = formats::FormatNamed(optarg);
            options.formatGiven = true;
            if (!options.format) {
                return UsageError("send", "--format needs wav, flac, ogg or mp3");
            }
            break;
        case kLibrary:
            options.throughLibrary = true;
            break;
        case 'l':
            options.throughLoader = true;
            break;
        case 'h':
            std::fputs(kSendUsage, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            return OptionError("send", c, argv);
        }
    }
    const int wanted = options.textFile.empty() ? 2 : 1;
    if (argc - optind > wanted) {
        return UsageError("send", "too many arguments");
    }
    if (argc - optind < wanted) {
        return UsageError("send", options.textFile.empty() ? "need a TEXT and an OUTPUT" : "need the OUTPUT");
    }
    if (options.textFile.empty()) {
        options.text = argv[optind];
    }
    options.output = argv[argc - 1];
    if (std::isfinite(s.snrDb) && !options.volumeGiven) {
        // Room for the noise: at 8 kHz and 0 dB its RMS is nearly three
        // times the tone's peak. The tone comes down until the noise's
        // peaks (four times its RMS) fit too.
        const double noisePerPeak = std::sqrt(0.5 / (std::pow(10.0, s.snrDb / 10) * 500 / (s.sampleRate / 2)));
        s.peak = std::min(s.peak, 32767 / (1 + 4 * noisePerPeak));
    }
    if (!options.format) {
        options.format = formats::FormatOfPath(options.output);
        if (!options.format) {
            options.format = formats::SoundFormat::kWav; // an unknown extension: the name is the user's
        }
    }
    return Check(options);
}

// All of a stream, without the line end(s) a shell or editor leaves; the
// reason when it cannot be read.
std::optional<std::string> ReadAll(std::FILE *in, std::string &text) {
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) {
        text.append(block, got);
    }
    if (std::ferror(in) != 0) {
        return std::string(std::strerror(errno));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return std::nullopt;
}

// The synthesiser writes files it can seek in: for standard output it
// writes a scratch file, which is then copied out; its summary line, which
// would land in the WAV, goes to standard error, naming "-".
int32_t LibraryToStandardOutput(const std::u16string &text, const SendOptions &options) {
    const char *folder = std::getenv("TMPDIR");
    std::string scratch = std::string(folder != nullptr ? folder : "/tmp") + "/tolvane-morse-send-XXXXXX";
    const int fd = mkstemp(scratch.data());
    if (fd < 0) {
        return TOLVANE_MORSE_WAV_CANNOT_CREATE;
    }
    close(fd);
    std::u16string path;
    Utf8ToUtf16(scratch, path);
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    std::FILE *summary = std::tmpfile();
    dup2(summary != nullptr ? fileno(summary) : STDERR_FILENO, STDOUT_FILENO);
    const auto send = options.throughLoader ? MorseLoaderSend : TexttoMorseWAV;
    int32_t result = send(text.c_str(), path.c_str(), static_cast<int32_t>(options.sound.wpm));
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    if (summary != nullptr) {
        std::rewind(summary);
        char line[PATH_MAX + 128];
        while (std::fgets(line, sizeof line, summary) != nullptr) {
            std::string shown = line;
            if (const std::size_t at = shown.find(scratch); at != std::string::npos) {
                shown.replace(at, scratch.size(), "-");
            }
            std::fputs(shown.c_str(), stderr);
        }
        std::fclose(summary);
    }
    std::ifstream wav(scratch, std::ios::binary);
    if (result == TOLVANE_MORSE_WAV_OK) {
        std::cout << wav.rdbuf();
        std::cout.flush();
        if (!std::cout) {
            result = TOLVANE_MORSE_WAV_WRITE_FAILED;
        }
    }
    std::remove(scratch.c_str());
    return result;
}

int SendThroughLibrary(const SendOptions &options) {
    if (std::floor(options.sound.wpm) != options.sound.wpm || options.sound.wpm > INT32_MAX) {
        return UsageError("send", "--library and --loader take a whole number of words per minute");
    }
    std::u16string text;
    std::u16string output;
    if (!Utf8ToUtf16(options.text, text) || !Utf8ToUtf16(options.output, output)) {
        PrintError("the text or the output name is not valid UTF-8");
        return kExitFailure;
    }
    errno = 0;
    const auto send = options.throughLoader ? MorseLoaderSend : TexttoMorseWAV;
    const int32_t result = options.output == "-" ? LibraryToStandardOutput(text, options)
                                                 : send(text.c_str(), output.c_str(), static_cast<int32_t>(options.sound.wpm));
    const int savedErrno = errno;
    if (result != TOLVANE_MORSE_WAV_OK) {
        MessageDetails details{options.output, savedErrno != 0 ? std::strerror(savedErrno) : "", ""};
        if (result == TOLVANE_MORSE_WAV_TEXT_TOO_LONG) { // the loader's limit too: 200 units are 100 characters at least
            details.detail = std::to_string(Utf16ToWindows1252(text.c_str(), nullptr, 0));
        }
        PrintError(ResultMessage(options.throughLoader ? ResultSource::kLoader : ResultSource::kSynthesiser, result,
                                 details));
        return kExitFailure;
    }
    return kExitOk;
}

// Hands samples on, and on a terminal shows how far a long job has got.
class ProgressSink final : public synth::SampleSink {
  public:
    ProgressSink(synth::SampleSink &next, int64_t total) : next_(next), total_(total) {}
    ~ProgressSink() override {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    ProgressSink(const ProgressSink &) = delete;
    ProgressSink &operator=(const ProgressSink &) = delete;

    bool Write(const int16_t *samples, std::size_t count) override {
        done_ += static_cast<int64_t>(count);
        const auto now = std::chrono::steady_clock::now();
        if (terminal_ && now - start_ > std::chrono::seconds(1) && now - drawn_ > std::chrono::milliseconds(200)) {
            drawn_ = now;
            shown_ = true;
            const int percent = total_ > 0 ? static_cast<int>(100 * done_ / total_) : 100;
            const std::string bar(static_cast<std::size_t>(percent / 5), '#');
            std::fprintf(stderr, "\r[%-20s] %3d %%", bar.c_str(), percent);
        }
        return next_.Write(samples, count);
    }

  private:
    synth::SampleSink &next_;
    int64_t total_;
    int64_t done_ = 0;
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};
};

class SoundFileSink final : public synth::SampleSink {
  public:
    explicit SoundFileSink(formats::SoundFileWriter &writer) : writer_(writer) {}
    bool Write(const int16_t *samples, std::size_t count) override { return writer_.Write(samples, count); }

  private:
    formats::SoundFileWriter &writer_;
};

std::string Kilobytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1024.0);
    return text;
}

// The engine with the user's settings: sizes known before the first sample,
// samples streamed, memory flat whatever the length.
int SendWithEngine(const SendOptions &options, const std::string &utf8) {
    std::u32string text;
    if (!Utf8ToUtf32(utf8, text)) {
        PrintError("the text is not valid UTF-8");
        return kExitFailure;
    }
    std::u32string skipped;
    const synth::KeyedText keyed = synth::ReadText(text, skipped);
    if (!skipped.empty()) {
        std::u16string wide;
        for (const char32_t c : skipped) {
            wide += c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c)) : u"?";
        }
        char narrow[4096];
        std::string list = Utf16ToUtf8(wide.c_str(), narrow, sizeof narrow) ? narrow : "?";
        PrintError("warning: left out, as Morse has no code for them: " + list);
    }
    synth::SynthState state;
    struct NoSink final : synth::SampleSink {
        bool Write(const int16_t *, std::size_t) override { return true; }
    } counter;
    synth::BeginSynthesis(state, options.sound, counter);
    const int64_t samples = synth::CountSamples(state, keyed);
    const bool wav = *options.format == formats::SoundFormat::kWav;
    if (wav && samples > synth::kMaxWavSamples) {
        char size[64];
        std::snprintf(size, sizeof size, "%.2f GiB", (44.0 + 2.0 * static_cast<double>(samples)) / (1 << 30));
        PrintError("the audio would be " + std::string(size) + " (" + std::to_string(samples) +
                   " samples); a WAV holds at most 4 GiB: lower --rate, or use --format flac");
        return kExitFailure;
    }
    const bool toStandardOutput = options.output == "-";
    std::FILE *report = toStandardOutput ? stderr : stdout;
    bool ok = true;
    std::string error;
    if (wav) {
        std::FILE *out = toStandardOutput ? stdout : std::fopen(options.output.c_str(), "wb");
        if (out == nullptr) {
            PrintError(ResultMessage(ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_CANNOT_CREATE,
                                     {options.output, std::strerror(errno), ""}));
            return kExitFailure;
        }
        unsigned char header[synth::kWavHeaderBytes];
        synth::FormatWavHeader(header, static_cast<uint32_t>(options.sound.sampleRate), static_cast<uint32_t>(samples));
        synth::StreamSink stream(out);
        ProgressSink progress(stream, samples);
        synth::BeginSynthesis(state, options.sound, progress);
        ok = std::fwrite(header, 1, sizeof header, out) == sizeof header && synth::SendText(state, keyed);
        ok = std::fflush(out) == 0 && ok;
        if (!toStandardOutput) {
            ok = std::fclose(out) == 0 && ok;
        }
    } else {
        formats::SoundFileWriter writer;
        if (!writer.Open(options.output, *options.format, static_cast<int>(options.sound.sampleRate))) {
            PrintError("cannot create '" + options.output + "': " + writer.error());
            return kExitFailure;
        }
        SoundFileSink file(writer);
        ProgressSink progress(file, samples);
        synth::BeginSynthesis(state, options.sound, progress);
        ok = synth::SendText(state, keyed);
        ok = writer.Close() && ok;
        error = writer.error();
    }
    if (!ok) {
        PrintError(error.empty() ? ResultMessage(ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_WRITE_FAILED, {options.output, "", ""})
                                 : "writing '" + options.output + "' failed: " + error);
        return kExitFailure;
    }
    const double rate = options.sound.sampleRate;
    std::fprintf(report, " (%.1f s @ %.1f kHz) written to %s", static_cast<double>(samples) / rate, rate * 0.001,
                 options.output.c_str());
    std::fprintf(report, wav ? " (%s)\n" : "\n", Kilobytes(44.0 + 2.0 * static_cast<double>(samples)).c_str());
    return kExitOk;
}

} // namespace

int RunSend(int argc, char **argv) {
    SendOptions options;
    if (const auto done = ParseSend(argc, argv, options)) {
        return *done;
    }
    if (!options.textFile.empty() || options.text == "-") {
        const std::string source = options.textFile.empty() ? "-" : options.textFile;
        std::FILE *in = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
        options.text.clear();
        const auto failed = in == nullptr ? std::optional<std::string>(std::strerror(errno)) : ReadAll(in, options.text);
        if (in != nullptr && in != stdin) {
            std::fclose(in);
        }
        if (failed) {
            PrintError("cannot read '" + source + "': " + *failed);
            return kExitFailure;
        }
    }
    if (options.throughLibrary || options.throughLoader) {
        return SendThroughLibrary(options);
    }
    return SendWithEngine(options, options.text);
}

} // namespace tolvane::cli
