// SPDX-License-Identifier: MIT
// tolvane-morse listen: the default microphone becomes a keying trace.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "TolvaneMorseAudioDecode.h"
#include "cli.h"
#include "codepage.h"
#include "messages.h"
#include "output_file.h"
#include "trace_format.h"

namespace tolvane::cli {
namespace {

// A room's background through a laptop microphone stays well below this,
// a whistle or a tone near the microphone goes well above it.
constexpr int32_t kDefaultThreshold = 1000;
// Columns between the brackets; the positions in the bar run from 0 to 39.
constexpr int kMeterWidth = 40;
constexpr auto kMeterInterval = std::chrono::milliseconds(100);

// The default threshold and its range are typed out here as well, so they must be changed along
// with kDefaultThreshold and kMaxThreshold.
constexpr const char *kListenUsage =
    "Usage: tolvane-morse listen [OPTIONS] TRACE\n"
    "\n"
    "Records the default microphone (ALSA's \"default\" device, so PulseAudio or\n"
    "PipeWire pick it as usual) into the keying trace TRACE: one '1' or '0' per\n"
    "1.25 ms, '1' when the mean level of the block is above the threshold.\n"
    "TRACE '-' is standard output (the report then goes to standard error).\n"
    "Recording stops on Ctrl-C, SIGTERM or SIGHUP, or after S seconds; nothing\n"
    "recorded is lost. On a terminal a live level meter shows the level against\n"
    "the threshold.\n"
    "\n"
    "Options:\n"
    "  -t, --threshold N  level (0 to 32768) above which a block is signal\n"
    "                     (default 1000)\n"
    "  -s, --seconds S    stop after S seconds (default: until Ctrl-C)\n"
    "  -v, --verbose      let ALSA's own diagnostics through\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse listen -t 2000 -s 60 qso.trace\n"
    "  tolvane-morse listen - | tolvane-morse decode -\n";


// Filled by ParseListen. `trace` holds the argument as given, so "-" is still to be turned into a
// path by RunListen.
struct ListenOptions {
    int32_t threshold = kDefaultThreshold;
    double seconds = 0; // 0: until interrupted
    bool verbose = false;
    std::string trace;
};

// The meter runs on a logarithmic scale so that quiet levels still move it.
// Levels outside 0 to 32768 sit at the ends of the bar.
int MeterPosition(int32_t level) {
    // The clamp keeps log1p away from values of -1 and below, where it has no finite result. Level
    // 0 lands on column 0 and 32768 on column 39; 1000 gives 6.909 / 10.397 * 39 = 25.9, so column
    // 25.
    const double clamped = std::clamp<int32_t>(level, 0, kMaxThreshold);
    return static_cast<int>(std::log1p(clamped) / std::log1p(double{kMaxThreshold}) * (kMeterWidth - 1));
}

void DrawMeter(int32_t level, int32_t threshold) {
    std::string bar(kMeterWidth, ' ');
    const int filled = MeterPosition(level);
    // Column 0 belongs to the filled part, so without the test for level > 0 silence would still
    // show one '#'.
    for (int i = 0; i <= filled && level > 0; ++i) {
        bar[static_cast<std::size_t>(i)] = '#';
    }
    // Drawn after the bar, so that the threshold stays visible when the level passes it.
    bar[static_cast<std::size_t>(MeterPosition(threshold))] = '|';
    // The carriage return draws over the previous meter, and the fixed width of the level keeps
    // the line from shrinking and leaving old characters behind. No newline is written here;
    // RunListen adds it when recording ends.
    std::fprintf(stderr, "\rlevel %5d [%s] threshold %d ", level, bar.c_str(), threshold);
}

// The decisions a trace file holds; nothing for a pipe, which cannot tell.
std::optional<std::size_t> DecisionsIn(const std::string &path) {
    // Works from the file's size, so it must be asked after the trace is closed. stat follows
    // links, so /dev/stdout leads to whatever standard output is.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(formats::TraceDecisionCount(static_cast<uint64_t>(info.st_size)));
}

// Why a trace cannot be created at `path`, where the usual reasons (a
// missing or read-only folder) are not it; nullopt when they may be.
std::optional<std::string> WhyNotCreated(const std::string &path) {
    struct stat link {};
    struct stat target {};
    // lstat looks at the link itself and stat at what it points to, so success of the first and
    // failure of the second mean a link whose target cannot be reached.
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat(path.c_str(), &target) != 0) {
        std::string to(PATH_MAX, '\0');
        // readlink writes no terminator and returns the length, so the string is cut to that; a
        // failure (-1) leaves it empty.
        const ssize_t length = readlink(path.c_str(), to.data(), to.size());
        to.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return "it is a symbolic link to '" + to + "', which does not exist";
    }
    if (stat(path.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)) {
        return "it is a named pipe (FIFO) that nothing opened for reading; start its reader first "
               "(e.g. 'tolvane-morse decode " + path + "')";
    }
    return std::nullopt;
}

// Fills `options`; an exit code when there is nothing more to do.
std::optional<int> ParseListen(int argc, char **argv, ListenOptions &options) {
    static const option kLong[] = {
        {"threshold", required_argument, nullptr, 't'}, {"seconds", required_argument, nullptr, 's'},
        {"verbose", no_argument, nullptr, 'v'},         {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},         {nullptr, 0, nullptr, 0},
    };
    StartOptions();
    // The leading ':' makes getopt_long return ':' for a missing value and '?' for an unknown
    // option, which OptionError needs to tell them apart.
    for (int c; (c = getopt_long(argc, argv, ":t:s:vhV", kLong, nullptr)) != -1;) {
        switch (c) {
        case 't': {
            const auto threshold = ParseThreshold(optarg);
            if (!threshold) {
                return UsageError("listen", "--threshold needs a whole number (0 to 32768)");
            }
            options.threshold = *threshold;
            break;
        }
        case 's':
            if (const auto error = TakeSeconds("listen", optarg, options.seconds)) {
                return error;
            }
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            std::fputs(kListenUsage, stdout);
            return kExitOk;
        case 'V':
            return PrintVersion();
        default:
            return OptionError("listen", c, argv);
        }
    }
    // getopt_long has left optind at the first operand, so the difference is the number of
    // operands, and exactly one must remain.
    if (argc - optind > 1) {
        return UsageError("listen", "too many arguments");
    }
    if (argc - optind < 1) {
        return UsageError("listen", "need the TRACE file to write ('-' for standard output)");
    }
    options.trace = argv[optind];
    return std::nullopt;
}

} // namespace

// The library records and writes the trace by itself between MorseAudioStart and MorseAudioClose;
// this function waits, draws the meter and turns the outcome into a message and an exit code.
int RunListen(int argc, char **argv) {
    ListenOptions options;
    if (const auto done = ParseListen(argc, argv, options)) {
        return *done;
    }
    const bool toStandardOutput = options.trace == "-";
    // The library takes a file name, not a descriptor, so standard output is given by its path.
    // `shown` is the name for messages.
    const std::string path = toStandardOutput ? "/dev/stdout" : options.trace;
    const std::string shown = toStandardOutput ? "standard output" : options.trace;
    // With the trace on standard output, a report there would end up among the decisions.
    std::FILE *report = toStandardOutput ? stderr : stdout;
    // /dev/stdout is itself a symbolic link on Linux, so the check must not refuse it.
    if (const auto refused = formats::RefusedSymlink(path); refused && !toStandardOutput) {
        PrintError("cannot write the trace: " + *refused);
        return kExitFailure;
    }
    std::u16string trace;
    if (!Utf8ToUtf16(path, trace)) {
        PrintError("the trace name is not valid UTF-8");
        return kExitFailure;
    }
    QuietLibraries(options.verbose);
    // A closed terminal or SSH session (SIGHUP) ends the recording as
    // Ctrl-C does, with every decision written.
    CatchStopSignals();

    // The stop signals are caught before this call. The other way round, a Ctrl-C in between would
    // end the process with the trace still open.
    const int32_t started = MorseAudioStart(trace.c_str(), options.threshold);
    if (started != TOLVANE_MORSE_AUDIO_OK) {
        // The path is looked into only for this one result; for other codes, and when
        // WhyNotCreated finds nothing, the library's own message is used.
        const auto why = started == TOLVANE_MORSE_AUDIO_CANNOT_CREATE ? WhyNotCreated(path) : std::nullopt;
        PrintError(why ? "cannot create '" + options.trace + "': " + *why
                       : ResultMessage(ResultSource::kCapture, started, {options.trace, "", ""}));
        return kExitFailure;
    }
    const bool meter = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Ends on a stop signal, on the time limit or when the library's status is no longer OK. Which
    // of them it was shows in the result of MorseAudioClose.
    while (MorseAudioStatus() == TOLVANE_MORSE_AUDIO_OK && GoOn(start, options.seconds)) {
        if (meter) {
            DrawMeter(MorseAudioCheck(), options.threshold);
        }
        // Shortens the last wait so that recording does not overrun the limit by a whole interval:
        // with 2 s asked and 1.95 s gone, it sleeps 0.05 s. Without a limit, 1.0 is simply more
        // than the interval, so the interval is taken. Time also passes after GoOn, so `left` can
        // fall below 0 and is held at 0.
        const double left = options.seconds == 0 ? 1.0 : options.seconds - elapsed();
        std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
            kMeterInterval, std::chrono::duration<double>(std::max(left, 0.0))));
    }
    // Taken before the close, so that the time spent closing does not count as recorded.
    const double recorded = elapsed();
    const int32_t closed = MorseAudioClose();
    if (meter) {
        // Leaves the meter's line, so that the messages below start on a line of their own.
        std::fputs("\n", stderr);
    }
    if (closed == TOLVANE_MORSE_AUDIO_WRITE_FAILED) {
        // The library gives no reason; a pipe or socket fails a write only
        // when its reader has gone, where a file's most likely cause is a
        // full disk.
        struct stat written {};
        // For standard output the open descriptor itself is asked, and for a named trace its path.
        // When the call fails, the output counts as no pipe and the library's message is used.
        const bool pipe = (toStandardOutput ? fstat(STDOUT_FILENO, &written) : stat(path.c_str(), &written)) == 0 &&
                          (S_ISFIFO(written.st_mode) || S_ISSOCK(written.st_mode));
        PrintError(pipe ? "writing '" + shown + "' failed: " + formats::ErrorInWords(EPIPE)
                        : ResultMessage(ResultSource::kCapture, closed, {shown, "", ""}));
        return kExitFailure;
    }
    // Asked after the close, when the file has its final size. A pipe has no count, so the wording
    // falls back to "the decisions".
    const std::optional<std::size_t> decisions = DecisionsIn(path);
    const std::string count = decisions ? std::to_string(*decisions) + " decisions" : "the decisions";
    // What was recorded before the device went away stays in the trace and is reported, but the
    // command still fails because the recording ended early.
    if (closed == TOLVANE_MORSE_AUDIO_DEVICE_LOST) {
        char when[32];
        std::snprintf(when, sizeof when, "%.1f", recorded);
        PrintError("recording ended after " + std::string(when) + " s: " +
                   ResultMessage(ResultSource::kCapture, closed) + "; " +
                   (toStandardOutput ? "standard output has " : "'" + shown + "' holds ") + count + " made before");
        return kExitFailure;
    }
    std::fprintf(report, "recorded %.1f s, wrote %s to %s\n", recorded, count.c_str(), shown.c_str());
    return kExitOk;
}

} // namespace tolvane::cli
