// SPDX-License-Identifier: MIT
// tolvane-morse practice: drills keyed as send keys a text (random groups,
// Koch lessons, callsigns, QSOs), with the text as the key for checking
// copy; and --check, which marks a learner's copy against that key.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "callsigns.h"
#include "cli.h"
#include "codepage.h"
#include "copy_marking.h"
#include "drill_text.h"
#include "output_file.h"
#include "qso.h"
#include "send_options.h"
#include "send_paths.h"
#include "send_text.h"

namespace tolvane::cli {
namespace {

// Parses the options, then either marks a copy against a key or makes a drill, keys it and hands
// out its text. ParsePractice returns an exit code when the command is already over and nothing
// when it should go on. MakeDrill draws the items once, and KeyOf joins them into text: plain for
// the key, and a second time with speed commands for the audio if there is a ramp, so both hold
// the same drill. The key is written only after the audio has succeeded.
constexpr const char *kPracticeUsageHead =
    "Usage: tolvane-morse practice [OPTIONS] OUTPUT\n"
    "       tolvane-morse practice [OPTIONS] --play\n"
    "       tolvane-morse practice --check KEY < COPY\n"
    "\n"
    "Keys a drill into OUTPUT, as send keys a text (the same timing and output\n"
    "options; OUTPUT '-' is standard output), or plays it with --play, and then\n"
    "prints the text keyed on standard output, as the key for checking copy (or\n"
    "writes it to --key FILE, which OUTPUT '-' needs). The summary line goes to\n"
    "standard error.\n"
    "The drill is random groups of characters (the default: 20 groups of 5 of\n"
    "the letters and digits), random callsigns or a random QSO.\n"
    "--check KEY reads what was copied from standard input and marks it against\n"
    "the key as a teacher marks a sheet: each error by where it is, then the score.\n"
    "\n"
    "Drill options:\n"
    "      --koch N          groups of Koch lesson N: the first N characters of the\n"
    "                        Koch order (2 to 41; K M U R E S N A P T L W I . J Z =\n"
    "                        F O Y , V G 5 / Q 9 2 H 3 8 B ? 4 7 C 1 D 6 0 X), the\n"
    "                        newest drawn twice as often as the others and at\n"
    "                        least every fourth time\n"
    "      --chars SET       groups of the characters of SET (prosigns as <AR>)\n"
    "      --groups LEN      characters in a group (default 5)\n"
    "      --calls           random callsigns, as heard on the air\n"
    "      --qso             a random QSO, as on the air (one over a line)\n"
    "      --count N         groups or callsigns (default 20), or QSOs (default 1)\n"
    "      --minutes M       as many as fill about M minutes at the speed given\n"
    "      --repeat N        each group, callsign or over N times in a row\n"
    "      --ramp W1-W2      the character speed going from W1 to W2 wpm through the\n"
    "                        drill, a step at each group, callsign or over (for QRQ\n"
    "                        training; in place of --wpm)\n"
    "      --seed N          the drill's seed (and the noise's), for the same drill\n"
    "                        again; without it every drill is new\n"
    "      --key FILE        write the key to FILE instead of standard output\n"
    "      --check KEY       mark the copy on standard input against the key KEY\n"
    "\n"
    "Sound and output options (as send's):\n";

constexpr const char *kPracticeUsageTail =
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse practice --koch 5 -w 20 -F 10 lesson5.mp3 > key.txt\n"
    "  tolvane-morse practice --check key.txt < copy.txt\n"
    "  tolvane-morse practice --calls --count 30 -w 25 calls.wav\n"
    "  tolvane-morse practice --koch 8 -w 20 --play --key key.txt\n"
    "  tolvane-morse practice --qso --seed 7 --key qso.txt - | aplay\n";

// The values start far above any character code, so they cannot collide with the short options.
// TakeSoundOption sees each value first, so they must also differ from the ones it recognises.
enum PracticeOption {
    kKoch = 1200, kChars, kGroups, kCalls, kQso, kCount, kMinutes, kRepeat, kRamp, kDrillSeed, kKey, kCheck, kPlay
};

constexpr int kDefaultGroupLength = 5;
constexpr int kDefaultCount = 20;
// Bounds --count, and also stops a --minutes drill whose items add up too slowly.
constexpr int kMostItems = 100000;
constexpr int kItemsPerLine = 5; // groups and callsigns on a line of the key

enum class Drill { kGroups, kCalls, kQso };

// What ParsePractice gathers and the rest of the command reads. An empty count means the default
// for the drill, and minutes at 0 means that the count decides the length.
struct PracticeOptions {
    SendOptions send;
    Drill drill = Drill::kGroups;
    bool drillGiven = false;
    drills::CharacterPool pool;
    int groupLength = kDefaultGroupLength;
    std::optional<int> count;
    double minutes = 0;
    int repeat = 1;
    double rampFrom = 0; // wpm; 0: no ramp
    double rampTo = 0;
    std::optional<uint64_t> seed;
    std::optional<std::string> keyFile;
    std::optional<std::string> check;
};

// Text that is no number and a number out of range both give nullopt, so callers need only one
// error message.
std::optional<int> WholeNumber(const char *text, int low, int high) {
    const auto value = ParseInt32(text);
    return value && *value >= low && *value <= high ? std::optional<int>(*value) : std::nullopt;
}

// The characters of --chars: each code point, or a prosign written "<AR>".
std::optional<drills::CharacterPool> PoolOfSet(const std::string &set) {
    std::u32string text;
    if (!Utf8ToUtf32(set, text)) {
        return std::nullopt;
    }
    drills::CharacterPool pool;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t end = i + 1;
        // A prosign is taken whole: in "A<AR>B" the '<' at index 1 finds '>' at 4, so end is 5 and
        // "<AR>" is one entry. A '<' that is never closed stands for itself.
        if (text[i] == U'<') {
            const std::size_t close = text.find(U'>', i);
            end = close == std::u32string::npos ? end : close + 1;
        }
        // Spaces may separate the characters of a set but never become part of the pool, so a set
        // of nothing but spaces is refused below as empty.
        if (text[i] == U' ') {
            continue;
        }
        const std::string character = Utf32ToUtf8(text.substr(i, end - i));
        // A repeated character gets no second entry: "AAB" gives a pool of A and B.
        if (std::find(pool.characters.begin(), pool.characters.end(), character) == pool.characters.end()) {
            pool.characters.push_back(character);
        }
        // Leaves i on the last code point used, because the loop's own increment then steps to the
        // next character.
        i = end - 1;
    }
    if (pool.characters.empty()) {
        return std::nullopt;
    }
    return pool;
}

// Options of the same drill go together, so --koch 5 --groups 4 is fine, while --groups 4 --calls
// clashes. The clash flag is only ever raised, never cleared, and is reported once all options are
// read.
void SetDrill(PracticeOptions &o, Drill drill, bool &clash) {
    clash = clash || (o.drillGiven && o.drill != drill);
    o.drill = drill;
    o.drillGiven = true;
}

std::optional<int> ParsePractice(int argc, char **argv, PracticeOptions &o) {
    // practice's own entries first: its --seed is matched before send's.
    std::vector<option> entries = {
        {"koch", required_argument, nullptr, kKoch},       {"chars", required_argument, nullptr, kChars},
        {"groups", required_argument, nullptr, kGroups},   {"calls", no_argument, nullptr, kCalls},
        {"qso", no_argument, nullptr, kQso},               {"count", required_argument, nullptr, kCount},
        {"minutes", required_argument, nullptr, kMinutes}, {"repeat", required_argument, nullptr, kRepeat},
        {"ramp", required_argument, nullptr, kRamp},       {"seed", required_argument, nullptr, kDrillSeed},
        {"key", required_argument, nullptr, kKey},
        {"check", required_argument, nullptr, kCheck},     {"play", no_argument, nullptr, kPlay},
    };
    for (const option &entry : SoundOptionEntries()) {
        entries.push_back(entry);
    }
    entries.insert(entries.end(), {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}});
    // The leading colon makes getopt_long print no errors itself and return ':' for a missing
    // argument, which the default case passes to OptionError.
    const std::string shortOptions = std::string(":") + kSoundShortOptions + "hV";
    // The default pool. The set is fixed ASCII, so the result can be used unchecked; poolGiven
    // stays false, so one --koch or --chars may still replace it.
    o.pool = *PoolOfSet("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    bool clash = false;
    bool poolGiven = false;
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, shortOptions.c_str(), entries.data(), nullptr)) != -1;) {
        std::optional<int> exit;
        // True means the option was a sound option and has been dealt with; exit is set only when
        // the command must end there.
        if (TakeSoundOption("practice", c, optarg, o.send, exit)) {
            if (exit) {
                return exit;
            }
            continue;
        }
        switch (c) {
        case kKoch: {
            const auto lesson = WholeNumber(optarg, drills::kKochMinimum, drills::kKochCharacters);
            if (!lesson) {
                return UsageError("practice", "--koch needs a lesson from 2 to 41");
            }
            // --koch and --chars each replace the whole pool, so a second one of either kind is a
            // clash, even though both belong to the same drill.
            clash = clash || poolGiven;
            poolGiven = true;
            o.pool = drills::KochPool(*lesson);
            SetDrill(o, Drill::kGroups, clash);
            break;
        }
        case kChars: {
            const auto pool = PoolOfSet(optarg);
            if (!pool) {
                return UsageError("practice", "--chars needs at least one character (UTF-8)");
            }
            clash = clash || poolGiven;
            poolGiven = true;
            o.pool = *pool;
            SetDrill(o, Drill::kGroups, clash);
            break;
        }
        case kGroups: {
            const auto length = WholeNumber(optarg, 1, 100);
            if (!length) {
                return UsageError("practice", "--groups needs a length from 1 to 100 characters");
            }
            o.groupLength = *length;
            SetDrill(o, Drill::kGroups, clash);
            break;
        }
        case kCalls:
            SetDrill(o, Drill::kCalls, clash);
            break;
        case kQso:
            SetDrill(o, Drill::kQso, clash);
            break;
        case kCount:
            // WholeNumber's empty result would look like an option never given, so it has to be
            // refused here and not left in place.
            o.count = WholeNumber(optarg, 1, kMostItems);
            if (!o.count) {
                return UsageError("practice", "--count needs a whole number from 1 to " + std::to_string(kMostItems));
            }
            break;
        case kMinutes: {
            const auto minutes = ParseNumberIn(optarg, 0, 600);
            // Zero needs its own test because the range starts at 0, and a stored 0 would mean
            // that --minutes was not given.
            if (!minutes || *minutes <= 0) {
                return UsageError("practice", "--minutes needs a number of minutes above 0, up to 600");
            }
            o.minutes = *minutes;
            break;
        }
        case kRepeat: {
            const auto repeat = WholeNumber(optarg, 1, 100);
            if (!repeat) {
                return UsageError("practice", "--repeat needs a whole number from 1 to 100");
            }
            o.repeat = *repeat;
            break;
        }
        case kRamp: {
            const std::string ramp = optarg;
            // The search starts at index 1 so that a leading minus is not taken for the separator:
            // "-5-30" splits into "-5" and "30", and -5 then fails the range. "15-30" splits at
            // index 2.
            const std::size_t dash = ramp.find('-', 1);
            const auto from = dash == std::string::npos ? std::nullopt : ParseNumberIn(ramp.substr(0, dash).c_str(), 1, 200);
            const auto to = dash == std::string::npos ? std::nullopt : ParseNumberIn(ramp.substr(dash + 1).c_str(), 1, 200);
            if (!from || !to) {
                return UsageError("practice", "--ramp needs two speeds W1-W2, from 1 to 200 wpm, e.g. 15-30");
            }
            o.rampFrom = *from;
            o.rampTo = *to;
            // The ramp's first speed becomes the base speed; KeyOf's inline commands then set the
            // speed item by item.
            o.send.sound.wpm = *from;
            o.send.soundChanged = true;
            break;
        }
        case kDrillSeed: {
            char *end = nullptr;
            // Cleared first, because strtoull sets errno on overflow but does not reset it on
            // success.
            errno = 0;
            const unsigned long long seed = std::strtoull(optarg, &end, 10);
            // The minus is refused by hand, since strtoull accepts it and wraps the value: -1
            // would become 18446744073709551615. The test of *end catches trailing text such as
            // "7x".
            if (*optarg == '\0' || *end != '\0' || *optarg == '-' || errno != 0) {
                return UsageError("practice", "--seed needs a whole number, 0 or more");
            }
            o.seed = seed;
            // The same number seeds the drill's text and the sound, so one --seed repeats both.
            o.send.sound.seed = seed;
            o.send.soundChanged = true;
            break;
        }
        case kKey:
            o.keyFile = optarg;
            break;
        case kCheck:
            o.check = optarg;
            break;
        case kPlay:
            o.send.play = true;
            break;
        case 'h':
            std::fputs(kPracticeUsageHead, stdout);
            std::fputs(kSoundOptionsHelp, stdout);
            std::fputs(kPlayOptionHelp, stdout);
            std::fputs(kPracticeUsageTail, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            return OptionError("practice", c, argv);
        }
    }
    // Tested after the loop so that the result does not depend on the order of the options.
    if (clash) {
        return UsageError("practice", "one drill at a time: groups (--koch or --chars, --groups), --calls or --qso");
    }
    if (o.count && o.minutes > 0) {
        return UsageError("practice", "--count and --minutes: one or the other");
    }
    // Leaves before the output rules and FinishSoundOptions, since marking a copy makes no audio.
    if (o.check) {
        if (argc > optind) {
            return UsageError("practice", "--check takes no OUTPUT: the copy comes on standard input");
        }
        return std::nullopt;
    }
    if (o.send.play) {
        if (argc > optind) {
            return UsageError("practice", "--play takes no OUTPUT: it plays on the sound card");
        }
    } else if (argc - optind != 1) {
        return UsageError("practice", argc - optind > 1 ? "too many arguments" : "need the OUTPUT");
    } else {
        o.send.output = argv[optind];
    }
    if (o.send.output == "-" && !o.keyFile) {
        return UsageError("practice", "OUTPUT '-' needs --key FILE: the audio takes standard output");
    }
    // Standard output carries either the key or the audio, and a summary line there would end up
    // in it.
    o.send.summaryOnStandardError = true;
    return FinishSoundOptions("practice", o.send);
}

// The drill's items (groups, callsigns or overs), each as often as
// --repeat says, until --count of them or --minutes of audio.
std::vector<std::string> MakeDrill(const PracticeOptions &o) {
    // A random_device draw is an unsigned int, so two are joined, one in the low half and one
    // shifted by 32 bits, to fill the 64-bit seed.
    drills::DrillRandom random(o.seed ? *o.seed : std::random_device{}() ^ (uint64_t{std::random_device{}()} << 32));
    synth::SynthState timing;
    synth::DiscardSink counter;
    synth::SynthSettings average = o.send.sound;
    if (o.rampFrom > 0) {
        average.wpm = (o.rampFrom + o.rampTo) / 2; // near enough for the length of a ramp
    }
    // This synthesis is only for measuring: its sink discards the sound, and CountCharacters below
    // uses its state to learn how long an item lasts.
    synth::BeginSynthesis(timing, average, counter);
    // Minutes to samples: 2 minutes at 8000 samples/s are 2 * 60 * 8000 = 960000.
    const double samplesWanted = o.minutes * 60 * o.send.sound.sampleRate;
    const int count = o.count.value_or(o.drill == Drill::kQso ? 1 : kDefaultCount);
    std::vector<std::string> items;
    double samples = 0;
    // Asked before each round, not within one, so the last round is kept whole and may run past
    // the time or the item limit. With a count it compares rounds, not items: --count 20 --repeat
    // 3 gives 60 items.
    const auto more = [&](std::size_t made) {
        return o.minutes > 0 ? samples < samplesWanted && items.size() < kMostItems : made < static_cast<std::size_t>(count);
    };
    for (std::size_t made = 0; more(made); ++made) {
        std::vector<std::string> next;
        if (o.drill == Drill::kQso) {
            // One QSO gives several overs, all added in this round, so --count counts QSOs and not
            // overs.
            next = drills::RandomQso(random);
        } else {
            next.push_back(o.drill == Drill::kCalls ? drills::RandomStation(random).call
                                                    : drills::RandomGroup(o.pool, o.groupLength, random));
        }
        for (const std::string &item : next) {
            // Repeats stand next to each other (A A B B), and each is measured, so --minutes
            // includes the time they take.
            for (int i = 0; i < o.repeat; ++i) {
                items.push_back(item);
                std::u32string text;
                std::u32string skipped;
                // The space added stands for the gap to the next item, which belongs to the
                // drill's length. Without --minutes nothing is measured.
                if (o.minutes > 0 && Utf8ToUtf32(item + " ", text)) {
                    samples += static_cast<double>(synth::CountCharacters(timing, synth::ReadText(text, skipped, o.send.alphabet)));
                }
            }
        }
    }
    return items;
}

// The key: groups and callsigns a few to a line, a QSO an over a line.
// With a ramp the text keyed has the speed of each item before it (an
// inline command), where the key has none.
std::string KeyOf(const std::vector<std::string> &items, Drill drill, double rampFrom = 0, double rampTo = 0) {
    std::string key;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (rampFrom > 0) {
            // Runs from 0 at the first item to 1 at the last: a ramp of 15-30 over 4 items gives
            // 15, 20, 25 and 30 wpm. A single item keeps the first speed, which also avoids
            // dividing by zero.
            const double share = items.size() > 1 ? static_cast<double>(i) / static_cast<double>(items.size() - 1) : 0;
            char speed[32];
            // After a space or at the start, a command's own space takes no
            // room, and keeps a digit the item begins with out of its number.
            std::snprintf(speed, sizeof speed, "|w%.2f ", rampFrom + (rampTo - rampFrom) * share);
            key += speed;
        }
        key += items[i];
        // Seven groups make a line of five and a line of two. The last item ends its line too, so
        // the key always finishes with a newline unless it is empty.
        const bool lineEnds = drill == Drill::kQso || (i + 1) % kItemsPerLine == 0 || i + 1 == items.size();
        key += lineEnds ? "\n" : " ";
    }
    return key;
}

// fread returns 0 both at the end and on an error, so ferror decides whether what was read is the
// whole text. An empty file succeeds with nothing appended.
bool ReadWhole(std::FILE *in, std::string &text) {
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) {
        text.append(block, got);
    }
    return std::ferror(in) == 0;
}

int Check(const std::string &keyFile) {
    std::FILE *in = std::fopen(keyFile.c_str(), "rb");
    std::string key;
    if (in == nullptr || !ReadWhole(in, key)) {
        // The message is built before fclose, which could change errno. The stream is null here
        // when the file did not open, hence the test before closing.
        PrintError("cannot read the key '" + keyFile + "': " + std::strerror(errno));
        if (in != nullptr) {
            std::fclose(in);
        }
        return kExitFailure;
    }
    std::fclose(in);
    std::string copy;
    if (!ReadWhole(stdin, copy)) {
        PrintError(std::string("cannot read the copy on standard input: ") + std::strerror(errno));
        return kExitFailure;
    }
    const auto marked = drills::MarkCopy(key, copy);
    // An empty result means no marking could be made, which is a failure and not a score of zero.
    if (!marked) {
        PrintError("cannot mark that copy: the key and the copy must be UTF-8, and not both very long");
        return kExitFailure;
    }
    std::fputs(drills::FormatMarkedCopy(*marked).c_str(), stdout);
    // Output to a file or pipe is buffered, so a write error may show up only at this flush; the
    // exit code reports it.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

} // namespace

int RunPractice(int argc, char **argv) {
    PracticeOptions options;
    // Tests whether there is a code, not what it is, so the kExitOk of --help ends the command as
    // an error does.
    if (const auto done = ParsePractice(argc, argv, options)) {
        return *done;
    }
    if (options.check) {
        return Check(*options.check);
    }
    const std::vector<std::string> items = MakeDrill(options);
    // Built without the ramp even when there is one, so that the learner's key holds no speed
    // commands.
    const std::string key = KeyOf(items, options.drill);
    SendText text;
    if (!text.Open(std::nullopt, options.rampFrom > 0 ? KeyOf(items, options.drill, options.rampFrom, options.rampTo) : key,
                   "")) {
        PrintError(text.error());
        return kExitFailure;
    }
    const int sent = options.send.play ? PlayWithEngine(options.send, text) : SendWithEngine(options.send, text);
    // Returning here leaves no key behind for audio that was never finished, and an existing key
    // file stays untouched.
    if (sent != kExitOk) {
        return sent;
    }
    if (options.keyFile) {
        formats::OutputFile file;
        // Each step runs only if the one before it succeeded, and problem() is asked while the
        // file object is still alive.
        if (!file.Open(*options.keyFile) || !file.Write(key.data(), key.size()) || !file.Commit()) {
            PrintError("cannot write the key '" + *options.keyFile + "': " + file.problem());
            return kExitFailure;
        }
        return kExitOk;
    }
    std::fputs(key.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

} // namespace tolvane::cli
