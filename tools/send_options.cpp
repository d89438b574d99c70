// SPDX-License-Identifier: MIT
#include "send_options.h"

#include <iconv.h>
#include <regex.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TolvaneMorseWav.h"
#include "cli.h"
#include "units.h"

namespace tolvane::cli {
namespace {

// Turns send's command line into a SendOptions, or into an exit code when nothing is left to do.
// ParseSend runs getopt_long and offers each code to TakeSoundOption first, which checks a value
// by itself and stores it; the remaining codes are send's own. After the operands are counted,
// FinishSoundOptions fills in defaults that hang on other options, settles the format and ends in
// CheckSound, which compares options with one another. Options may come in any order, so those
// comparisons have to wait for the end of the loop, and CheckSound needs the format to be set by
// then.
constexpr const char *kSendUsageHead =
    "Usage: tolvane-morse send [OPTIONS] TEXT OUTPUT\n"
    "       tolvane-morse send [OPTIONS] --file PATH OUTPUT\n"
    "       tolvane-morse send [OPTIONS] --play TEXT\n"
    "\n"
    "Keys TEXT as Morse code into OUTPUT: a WAV (16-bit mono), or FLAC, Ogg or MP3\n"
    "by the name's extension (.wav, .flac, .ogg or .oga, .mp3; none is WAV) or\n"
    "--format. TEXT '-' reads standard input; OUTPUT '-' writes standard output\n"
    "(the summary line then goes to standard error; a terminal takes no audio);\n"
    "'--' ends the options, so a text may begin with '-'. A text of any length is\n"
    "fine, in UTF-8 unless --encoding says otherwise. Letters, digits,\n"
    "punctuation (. , ? ' ! / ( ) & : ; = + - _ \" $ @), the accented letters of\n"
    "the code (É Ä Ö Ü Ñ ...) and prosigns written <SK>, <AR>, <KA>, ... are keyed;\n"
    "anything else is left out, with a warning.\n"
    "Commands in the text change the sound from their place on: |w25 the speed,\n"
    "|e12 the Farnsworth effective speed (|e0 none), |f600 the tone in Hz, |p1500\n"
    "a pause in ms. A command takes no room: 'A |w30 B' keys one word gap.\n"
    "With no options the file is the one TexttoMorseWAV writes: 900 Hz, 8000\n"
    "samples/s, hard keying, 5-dit word gaps. A file is written whole or not at\n"
    "all: an existing one is replaced only once the new one is complete.\n"
    "\n"
    "Options:\n";

// Kept apart from kSoundOptionsHelp because these options belong to send alone, while the sound
// options' help can be shared with another command.
constexpr const char *kSendUsageTailFile =
    "  -i, --file PATH       read the text from PATH ('-' for standard input)\n"
    "      --encoding NAME   the text's encoding, as iconv names it (latin1,\n"
    "                        cp1252, utf-16, ...; 'iconv -l' lists them)\n";

constexpr const char *kSendUsageTail =
    "      --library         write through TexttoMorseWAV, limits included\n"
    "  -l, --loader          write through MorseLoaderSend, limits included\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse send \"CQ CQ DE W1AW K\" cq.wav\n"
    "  tolvane-morse send -w 20 -F 10 -R 5 -f 600 --file book.txt book.ogg\n"
    "  tolvane-morse send -w 25 --snr 3 --seed 7 \"test signal\" noisy.wav\n"
    "  tolvane-morse send \"test\" - | aplay\n";

// Upper bound of --rate. The refusal message and kSoundOptionsHelp spell out 96000 by hand, so a
// change here has to be made there too.
constexpr double kMaxRate = 96000;
// The largest positive 16-bit sample: the peak that counts as 0 dBFS and as 100%.
constexpr double kFullScale = 32767;
// Gaussian noise stays within four times its RMS but for 6 samples in 100000.
constexpr double kNoisePeakPerRms = 4;
constexpr double kFarnsworthWordGapDits = 7; // the standard PARIS word

// Codes for options without a short letter. Starting at 1000 keeps them clear of every character
// code, so the value getopt_long returns cannot be mistaken for a short option.
enum SoundOption {
    kSnr = 1000, kSeed, kFormat, kAlphabet, kTitle, kArtist, kAlbum, kBitrate, kSplitChapters, kSplitMinutes
};
// Starts at 1100 so that SoundOption, which now ends at 1009, can grow without running into it;
// both sets go through the same getopt_long call and must not overlap.
enum SendOnlyOption { kLibrary = 1100, kEncoding, kPlay };

// "-6", "-6dB", "-6 dBFS" or "50%": the peak in 16-bit units.
std::optional<double> ParseAmplitude(std::string text) {
    // Noted before the loop strips the sign, since the bare number would not tell 50% from 50 dB.
    const bool percent = !text.empty() && text.back() == '%';
    for (const char *unit : {"dBFS", "dbfs", "dB", "db", "%"}) {
        // A text shorter than the unit gets its own size as the position. compare accepts that and
        // sees an empty tail, which matches no unit; an unguarded subtraction would wrap round and
        // make compare throw.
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
        // A percentage is linear in the sample value: 50% gives 50 / 100 * 32767 = 16383.5. Zero
        // is refused, as it has no level in decibels.
        return *value > 0 && *value <= 100 ? std::optional<double>(*value / 100 * kFullScale) : std::nullopt;
    }
    // Decibels are relative to full scale: -6 gives 10^(-0.3) * 32767, about 16422, and 0 gives
    // 32767 itself. A positive level would not fit 16 bits, and -120 or less is refused.
    return *value <= 0 && *value > -120 ? std::optional<double>(std::pow(10.0, *value / 20) * kFullScale)
                                        : std::nullopt;
}

std::string Decibels(double peak) { return FormatNumber(20 * std::log10(peak / kFullScale)) + " dBFS"; }

// The highest peak whose tone, with the noise's peaks on top, fits.
double PeakThatFits(synth::SynthSettings s) {
    // With a peak of 1, NoiseRms gives the noise per unit of tone, and the sum peak * (1 + 4 *
    // rms) is then solved for full scale. If that rms were 0.25, the answer would be 32767 / 2 =
    // 16383.5. This relies on the noise growing in proportion to the peak. The settings are a
    // copy, so the caller's peak stays as it was.
    s.peak = 1;
    return kFullScale / (1 + kNoisePeakPerRms * synth::NoiseRms(s));
}

// Returns the exit code of the first conflict found, or nullopt. It runs after the defaults are
// filled in, because it dereferences the format and judges the final peak.
std::optional<int> CheckSound(const std::string &command, const SendOptions &o) {
    const synth::SynthSettings &s = o.sound;
    if (Splits(o) && (o.output == "-" || o.play || o.throughLibrary || o.throughLoader ||
                      (o.splitChapters && o.splitMinutes > 0))) {
        return UsageError(command, "--split-chapters or --split-minutes writes numbered files: name the OUTPUT "
                                   "(no '-', --play, --library or --loader; one of the two)");
    }
    const formats::SoundTags &t = o.tags;
    if ((!t.title.empty() || !t.artist.empty() || !t.album.empty()) && o.play) {
        return UsageError(command, "--title, --artist and --album tag a file, not --play");
    }
    // Zero means that no --bitrate was given. The permitted range depends on the sample rate, so
    // it can be looked up only when --rate is final; Ogg is held to the MP3 range as well, since
    // both share one scale.
    if (o.bitrateKbps > 0) {
        const formats::BitrateRange range = formats::Mp3Bitrates(static_cast<int>(s.sampleRate));
        const bool mp3 = *o.format == formats::SoundFormat::kMp3;
        if (!mp3 && *o.format != formats::SoundFormat::kOgg) {
            return UsageError(command, "--bitrate is for MP3 and Ogg (WAV and FLAC are lossless)");
        }
        if (o.bitrateKbps < range.lowest || o.bitrateKbps > range.highest) {
            return UsageError(command, std::string("--bitrate: ") + (mp3 ? "an MP3" : "an Ogg") + " at " +
                                           FormatNumber(s.sampleRate) + " samples/s has " +
                                           std::to_string(range.lowest) + " to " + std::to_string(range.highest) +
                                           " kbit/s");
        }
    }
    // A tone at or above half the sample rate cannot be represented and would alias to another
    // pitch. At 8000 samples/s, 3999 Hz passes and 4000 Hz is refused.
    if (s.toneHz >= s.sampleRate / 2) {
        return UsageError(command, "--tone must be below half the sample rate (" + FormatNumber(s.sampleRate / 2) +
                                       " Hz)");
    }
    // Farnsworth timing stretches the gaps, so the effective speed cannot exceed that of the
    // characters. An unset value of 0 passes.
    if (s.farnsworthWpm > s.wpm) {
        return UsageError(command, "--farnsworth must be at most the character speed (--wpm)");
    }
    const double ditSeconds = dsp::DitSeconds(s.wpm);
    const double ditSamples = ditSeconds * s.sampleRate;
    // Keeps a dit's length in samples within a 32-bit signed integer. At 8000 samples/s the limit
    // is 2147483647 / 8000, about 268435 seconds a dit.
    if (ditSamples >= double{INT32_MAX}) {
        return UsageError(command, "--wpm " + FormatNumber(s.wpm) + " is too slow to key: a dit would last " +
                                       FormatNumber(ditSeconds) + " s; at " + FormatNumber(s.sampleRate) +
                                       " samples/s the slowest speed is " +
                                       FormatNumber(dsp::WpmOfDit(INT32_MAX / s.sampleRate)) + " wpm");
    }
    // A dit has to hold both its rise and its fall, so each may take at most half: with a 60 ms
    // dit, 30 ms is the most.
    if (s.riseSeconds > ditSeconds / 2) {
        return UsageError(command, "--rise must be at most half a dit (" + FormatNumber(1000 * ditSeconds / 2) +
                                       " ms at this speed)");
    }
    // Concerns an explicit amplitude alone, since FinishSoundOptions has already lowered a default
    // one. The factor 1 + 1e-9 lets through a peak that equals the limit but for floating-point
    // rounding.
    if (o.amplitudeGiven && s.peak > PeakThatFits(s) * (1 + 1e-9)) {
        return UsageError(command, "at --amplitude " + Decibels(s.peak) + " the noise of --snr " +
                                       FormatNumber(s.snrDb) + " would clip; the tone's peak may be at most " +
                                       Decibels(PeakThatFits(s)) + " (or leave out --amplitude)");
    }
    if (o.format && *o.format != formats::SoundFormat::kWav && !formats::CanWrite(*o.format)) {
        return UsageError(command, "this libsndfile cannot write that format");
    }
    return std::nullopt;
}

} // namespace

// The extern declaration in the header gives this constant external linkage. A const at namespace
// scope is otherwise local to its file, and other commands could not link to it.
const char *const kPlayOptionHelp =
    "      --play            play on the sound card (ALSA's default output) instead\n"
    "                        of writing OUTPUT; Ctrl-C stops it at once\n";

const char *const kSoundOptionsHelp =
    "  -w, --wpm N           speed of the characters in words per minute (default 20)\n"
    "  -F, --farnsworth N    stretch the spacing to an effective speed of N wpm by\n"
    "                        PARIS (ARRL spacing; words then 7 dits apart)\n"
    "  -g, --word-gap DITS   dits between words (default 5, the library's; 7 with\n"
    "                        --farnsworth, the standard)\n"
    "  -f, --tone HZ         tone (default 900)\n"
    "  -r, --rate HZ         sample rate, 8000 to 96000 (default 8000)\n"
    "  -a, --amplitude A     peak level: dBFS (-6, -6dB) or percent (50%); default 85%\n"
    "  -R, --rise MS         raised-cosine rise and fall, continuous phase: no clicks;\n"
    "                        5 ms is the usual choice (default 0: hard keying)\n"
    "      --snr DB          add white noise at this SNR (tone over noise in 500 Hz);\n"
    "                        without --amplitude the tone is lowered so the noise fits\n"
    "      --seed N          the noise's seed, for a repeatable file (default 1)\n"
    "      --format F        wav, flac, ogg or mp3, whatever the name says\n"
    "  -v, --verbose         say how the text is keyed (timing, level)\n"
    "      --split-chapters RE\n"
    "                        a file per chapter, each beginning at a line that RE (a\n"
    "                        POSIX extended regular expression) finds something in:\n"
    "                        OUTPUT book.mp3 gives book-001.mp3, book-002.mp3, ...\n"
    "      --split-minutes M a file per stretch of about M minutes, cut at the first\n"
    "                        word gap after; each part is keyed as its text alone\n"
    "      --title T, --artist A, --album B\n"
    "                        tags (ID3 in MP3, Vorbis comments in Ogg and FLAC, INFO\n"
    "                        in WAV); each part's title adds its chapter's first line\n"
    "                        (or 'part N') and its track is N/COUNT\n"
    "      --bitrate K       an MP3's constant bitrate in kbit/s (8 to 64 at 8000\n"
    "                        samples/s, 8 to 160 from 16000, 32 to 320 from 32000);\n"
    "                        an Ogg's Vorbis quality on the same scale (higher K,\n"
    "                        larger file; Vorbis varies its bitrate with the sound,\n"
    "                        and clean Morse takes far less than K)\n"
    "      --alphabet A      the letters of another script keyed by its table:\n"
    "                        latin (the default), cyrillic, greek, hebrew, arabic\n"
    "                        or wabun (Japanese kana); digits, punctuation and\n"
    "                        Latin letters keep their international codes\n";

// The last field of an entry is the code getopt_long returns; where a short letter exists it is
// that letter, so both spellings reach the same case in TakeSoundOption. A caller has to append
// the zero entry that ends the table before passing it on.
std::vector<option> SoundOptionEntries() {
    return {
        {"wpm", required_argument, nullptr, 'w'},      {"farnsworth", required_argument, nullptr, 'F'},
        {"word-gap", required_argument, nullptr, 'g'}, {"tone", required_argument, nullptr, 'f'},
        {"rate", required_argument, nullptr, 'r'},     {"amplitude", required_argument, nullptr, 'a'},
        {"rise", required_argument, nullptr, 'R'},     {"snr", required_argument, nullptr, kSnr},
        {"seed", required_argument, nullptr, kSeed},   {"format", required_argument, nullptr, kFormat},
        {"verbose", no_argument, nullptr, 'v'},        {"alphabet", required_argument, nullptr, kAlphabet},
        {"title", required_argument, nullptr, kTitle}, {"artist", required_argument, nullptr, kArtist},
        {"album", required_argument, nullptr, kAlbum}, {"bitrate", required_argument, nullptr, kBitrate},
        {"split-chapters", required_argument, nullptr, kSplitChapters},
        {"split-minutes", required_argument, nullptr, kSplitMinutes},
    };
}

// A refused value also returns true: the option was recognised, and `exit` carries the error.
// False means that the code is not a sound option and the caller should try its own.
bool TakeSoundOption(const std::string &command, int c, const char *value, SendOptions &options,
                     std::optional<int> &exit) {
    synth::SynthSettings &s = options.sound;
    // Tried for each option that has a value, even a title, where the result is simply not used. A
    // failed parse leaves number at 0, so the numeric cases test `valid` too.
    const std::optional<double> parsed = value != nullptr ? ParseNumber(value) : std::optional<double>();
    const bool valid = parsed.has_value();
    const double number = parsed.value_or(0);
    const auto refuse = [&](const char *message) {
        exit = UsageError(command, message);
        return true;
    };
    switch (c) {
    case 'w':
        if (!valid || number <= 0) {
            return refuse("--wpm needs a speed above 0 words per minute");
        }
        s.wpm = number;
        // Returns early to skip soundChanged below, because --library and --loader accept a speed.
        return true;
    case 'F':
        if (!valid || number <= 0) {
            return refuse("--farnsworth needs an effective speed above 0 wpm");
        }
        s.farnsworthWpm = number;
        break;
    case 'g':
        // Three dits is the gap between letters, so a smaller word gap would be shorter than the
        // one inside a word.
        if (!valid || number < 3 || number > 100) {
            return refuse("--word-gap needs a number of dits from 3 to 100");
        }
        s.wordGapDits = number;
        options.wordGapGiven = true;
        break;
    case 'f':
        if (!valid || number <= 0) {
            return refuse("--tone needs a frequency above 0 Hz");
        }
        s.toneHz = number;
        break;
    case 'r':
        // The rate is stored as a double but CheckSound casts it to int, so a fraction such as
        // 8000.5 is refused here.
        if (!valid || number < synth::kLibraryRate || number > kMaxRate || number != std::floor(number)) {
            return refuse("--rate needs a whole number of samples per second, 8000 to 96000");
        }
        s.sampleRate = number;
        break;
    case 'a': {
        const auto peak = ParseAmplitude(value);
        if (!peak) {
            return refuse("--amplitude needs a peak in dBFS (0 or below) or a percentage (up to 100%)");
        }
        s.peak = *peak;
        options.amplitudeGiven = true;
        break;
    }
    case 'R':
        if (!valid || number < 0) {
            return refuse("--rise needs a number of milliseconds, 0 or more");
        }
        s.riseSeconds = number / 1000;
        break;
    case kSnr:
        if (!valid || number < -60 || number > 100) {
            return refuse("--snr needs a number of dB from -60 to 100");
        }
        // A finite value is what switches on the noise handling in FinishSoundOptions.
        s.snrDb = number;
        break;
    case kSeed: {
        char *end = nullptr;
        const unsigned long long seed = std::strtoull(value, &end, 10);
        // An empty text and trailing characters, as in "12x", are refused by looking at where the
        // parse stopped. A leading '-' needs its own test, as strtoull accepts it and wraps the
        // result to a huge number.
        if (*value == '\0' || *end != '\0' || *value == '-') {
            return refuse("--seed needs a whole number, 0 or more");
        }
        s.seed = seed;
        break;
    }
    case kFormat:
        options.format = formats::FormatNamed(value);
        // Remembers that the user chose the format, since FinishSoundOptions later fills in
        // `format` from the name as well; --play, --library and --loader refuse a chosen one.
        options.formatGiven = true;
        if (!options.format) {
            return refuse("--format needs wav, flac, ogg or mp3");
        }
        return true;
    case 'v':
        options.verbose = true;
        return true;
    case kTitle:
        options.tags.title = value;
        break;
    case kArtist:
        options.tags.artist = value;
        break;
    case kAlbum:
        options.tags.album = value;
        break;
    case kBitrate: {
        const auto kbps = ParseInt32(value);
        // The widest range over all sample rates. The narrower range for the actual rate is tested
        // in CheckSound, as --rate may still follow.
        if (!kbps || *kbps < 8 || *kbps > 320) {
            return refuse("--bitrate needs a whole number of kbit/s, 8 to 320");
        }
        options.bitrateKbps = *kbps;
        break;
    }
    case kSplitChapters: {
        regex_t chapter;
        // Compiled just to reject a bad pattern before any work starts, then freed; the text of
        // the pattern is what is kept. An empty one is refused because KeyedReader takes an empty
        // pattern to mean no chapters.
        if (*value == '\0' || regcomp(&chapter, value, REG_EXTENDED | REG_NOSUB | REG_NEWLINE) != 0) {
            return refuse("--split-chapters needs a regular expression (POSIX extended), e.g. '^CHAPTER'");
        }
        regfree(&chapter);
        options.splitChapters = value;
        break;
    }
    case kSplitMinutes: {
        const auto minutes = ParseNumberIn(value, 0, 1e6);
        // ParseNumberIn is given 0 as its lower bound, so 0 is ruled out separately: in
        // SendOptions it means that the audio is not split by time.
        if (!minutes || *minutes <= 0) {
            return refuse("--split-minutes needs a number of minutes above 0");
        }
        options.splitMinutes = *minutes;
        break;
    }
    case kAlphabet: {
        const auto alphabet = morse::AlphabetNamed(value);
        if (!alphabet) {
            return refuse((std::string("--alphabet needs one of ") + morse::kAlphabetNames).c_str());
        }
        options.alphabet = *alphabet;
        break;
    }
    default:
        return false;
    }
    // Reached by the cases that break: settings which --library and --loader cannot honour.
    options.soundChanged = true;
    return true;
}

// Works on what the options left behind, so their order on the command line does not matter.
// Returns the exit code of a usage error, or nullopt when `options` is ready for use.
std::optional<int> FinishSoundOptions(const std::string &command, SendOptions &options) {
    synth::SynthSettings &s = options.sound;
    if (s.farnsworthWpm > 0 && !options.wordGapGiven) {
        s.wordGapDits = kFarnsworthWordGapDits; // Farnsworth speeds are reckoned on it
    }
    if (std::isfinite(s.snrDb) && !options.amplitudeGiven) {
        s.peak = std::min(s.peak, PeakThatFits(s)); // the tone comes down until the noise fits
    }
    // Settled before the name is consulted, because --play leaves `output` empty. ParseSend also
    // refuses --format here, but a command that calls this function directly depends on this test.
    if (options.play) {
        if (options.formatGiven) {
            return UsageError(command, "--play plays on the sound card: it takes no --format");
        }
        options.format = formats::SoundFormat::kWav; // samples as a WAV holds them
    }
    if (!options.format) {
        options.format = formats::FormatOfPath(options.output);
        if (!options.format) {
            return UsageError(command, "cannot tell the format of '" + options.output +
                                           "' from its name: use .wav, .flac, .ogg (.oga) or .mp3, or --format");
        }
    }
    // Raw samples would fill a terminal with garbage; a pipe or a redirected file passes the test.
    if (!options.play && options.output == "-" && isatty(STDOUT_FILENO) != 0) {
        return UsageError(command, "refusing to write audio to a terminal; redirect it or name a file");
    }
    // Has to come last: the word gap, the peak and the format are final by now.
    return CheckSound(command, options);
}

// Operands are counted before the options are completed, so a missing OUTPUT is reported as such
// and not as an unknown format.
std::optional<int> ParseSend(int argc, char **argv, SendOptions &options) {
    std::vector<option> entries = SoundOptionEntries();
    entries.insert(entries.end(), {
                                      {"file", required_argument, nullptr, 'i'},
                                      {"encoding", required_argument, nullptr, kEncoding},
                                      {"library", no_argument, nullptr, kLibrary},
                                      {"play", no_argument, nullptr, kPlay},
                                      {"loader", no_argument, nullptr, 'l'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0},
                                  });
    // The leading ':' makes getopt_long return ':' for a missing value, distinct from '?' for an
    // unknown option, and print nothing itself; OptionError then words the message.
    const std::string shortOptions = std::string(":") + kSoundShortOptions + "i:lhV";
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, shortOptions.c_str(), entries.data(), nullptr)) != -1;) {
        std::optional<int> exit;
        if (TakeSoundOption("send", c, optarg, options, exit)) {
            if (exit) {
                return exit;
            }
            continue;
        }
        switch (c) {
        case 'i':
            options.textFile = optarg;
            break;
        case kEncoding: {
            // Opened as a trial, so that an unknown name fails before any text is read. Failure is
            // the value -1 and not a null pointer, and just the name is kept.
            const iconv_t converter = iconv_open("UTF-8", optarg);
            if (converter == reinterpret_cast<iconv_t>(-1)) {
                return UsageError("send", "--encoding: iconv knows no encoding '" + std::string(optarg) +
                                              "' ('iconv -l' lists them)");
            }
            iconv_close(converter);
            options.encoding = optarg;
            break;
        }
        case kLibrary:
            options.throughLibrary = true;
            break;
        case kPlay:
            options.play = true;
            break;
        case 'l':
            options.throughLoader = true;
            break;
        // Acts at once: later arguments are not looked at, whereas an error in an earlier one has
        // already ended the loop.
        case 'h':
            std::fputs(kSendUsageHead, stdout);
            std::fputs(kSoundOptionsHelp, stdout);
            std::fputs(kSendUsageTailFile, stdout);
            std::fputs(kPlayOptionHelp, stdout);
            std::fputs(kSendUsageTail, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            return OptionError("send", c, argv);
        }
    }
    // TEXT and OUTPUT make two operands; --file replaces the first and --play removes the second.
    // So `--file a.txt out.wav` wants 1, `--play TEXT` wants 1, and --file with --play wants 0.
    const int wanted = (options.textFile ? 1 : 2) - (options.play ? 1 : 0);
    if (argc - optind > wanted) {
        return UsageError("send", options.play ? "--play takes no OUTPUT: it plays on the sound card" : "too many arguments");
    }
    if (argc - optind < wanted) {
        return UsageError("send", options.play ? "need a TEXT" : options.textFile ? "need the OUTPUT" : "need a TEXT and an OUTPUT");
    }
    if (!options.textFile) {
        options.text = argv[optind];
    }
    if (options.play) {
        if (options.throughLibrary || options.throughLoader || options.formatGiven) {
            return UsageError("send", "--play plays on the sound card: it takes no --format, --library or --loader");
        }
    } else {
        // The count was checked above, so the last argument is the OUTPUT whether or not a TEXT
        // stands before it.
        options.output = argv[argc - 1];
    }
    // --wpm and --verbose leave soundChanged unset and so may accompany these two; the format, the
    // file and the encoding are tracked apart from it and need their own tests.
    if ((options.throughLibrary || options.throughLoader) &&
        (options.soundChanged || options.formatGiven || options.textFile || !options.encoding.empty())) {
        return UsageError("send", "--library and --loader take only --wpm: they write the library's own file");
    }
    if (const auto failed = FinishSoundOptions("send", options)) {
        return failed;
    }
    // Must follow FinishSoundOptions, which derives the format from the name; before that the
    // optional could still be empty.
    if ((options.throughLibrary || options.throughLoader) && *options.format != formats::SoundFormat::kWav) {
        return UsageError("send", "--library and --loader write only WAV: name the file .wav");
    }
    return std::nullopt;
}

} // namespace tolvane::cli
