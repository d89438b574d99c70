// SPDX-License-Identifier: MIT
#include "cli.h"

#include <alsa/asoundlib.h>
#include <getopt.h>

#include <algorithm>
#include <csignal>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "TolvaneMorseDecode.h"

namespace tolvane::cli {

// Holds the command line's common parts: reporting errors, parsing and printing numbers, checking
// arguments and stopping on a signal. The checks that return an optional int give an exit code
// once the usage error has been printed, and nullopt when the command may go on. Option handling
// runs on getopt's globals, so StartOptions comes before parsing, and OptionError and the file
// checks read optind afterwards.
void PrintError(const std::string &message) {
    std::fprintf(stderr, "tolvane-morse: %s\n", message.c_str());
}

int UsageError(const std::string &subcommand, const std::string &message) {
    PrintError(message);
    std::fprintf(stderr, "Try 'tolvane-morse %s --help'.\n", subcommand.c_str());
    return kExitUsage;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    int32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading space or '+', and reports a value beyond 32 bits as an error.
    // For "12x" it stops at the 'x', short of the end, so that is refused too.
    if (text.empty() || error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseNumber(const char *text) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod stops at the first character it cannot use, so "5s" is refused. The finite check
    // turns away "inf", "nan" and overflows such as "1e999".
    if (*text == '\0' || *end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseNumberIn(const char *text, double low, double high) {
    const auto value = ParseNumber(text);
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

std::optional<int> TakeSeconds(const std::string &command, const char *text, double &seconds) {
    const auto value = ParseNumber(text);
    // Zero is refused because GoOn takes 0 seconds to mean no limit.
    if (!value || *value <= 0) {
        return UsageError(command, "--seconds needs a number of seconds above 0");
    }
    seconds = *value;
    return std::nullopt;
}

std::string FormatNumber(double value, int significant) {
    // Zero and non-finite values skip the logarithm, whose result could not be converted to an
    // int.
    const int magnitude = value != 0 && std::isfinite(value) ? static_cast<int>(std::floor(std::log10(std::abs(value)))) : 0;
    // For 0.05 at 3 digits the magnitude is -2, giving 4 decimals: "0.0500", later cut to "0.05".
    // For 1234.6 the count would be -1 and is raised to 0, giving "1235": digits before the point
    // are all kept.
    const int decimals = std::clamp(significant - 1 - magnitude, 0, 20);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string shown = text;
    // Only zeros after a decimal point may go; without this test "100" would shrink to "1".
    if (shown.find('.') != std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.') {
            shown.pop_back();
        }
    }
    // A negative value that rounds to zero prints with its sign, which is dropped here.
    return shown == "-0" ? "0" : shown;
}

std::optional<int32_t> ParseThreshold(std::string_view text) {
    const auto value = ParseInt32(text);
    if (!value || *value < 0 || *value > kMaxThreshold) {
        return std::nullopt;
    }
    return value;
}

void StartOptions() {
    optind = 0; // glibc: start afresh, and allow a new argv
    // Keeps getopt from printing its own messages, as OptionError words them.
    opterr = 0;
}

int OptionError(const std::string &subcommand, int result, char **argv) {
    const std::string typed = argv[optind - 1];
    if (result == ':') {
        return UsageError(subcommand, "option '" + typed + "' needs a value");
    }
    // optopt holds the letter of an unknown short option. It can also be set for a long option
    // given a value it does not take, hence the look at the dashes.
    if (optopt != 0 && typed.substr(0, 2) != "--") {
        return UsageError(subcommand, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
    }
    // Cuts off an attached value, so "--foo=3" is named as "--foo".
    return UsageError(subcommand, "unknown option '" + typed.substr(0, typed.find('=')) + "'");
}

namespace {

// A signal handler may portably write this type; volatile makes the polling loops read it afresh.
volatile std::sig_atomic_t gStopRequested = 0;

void OnStopSignal(int) { gStopRequested = 1; }

} // namespace

void CatchStopSignals() {
    // The flags stay zero, so without SA_RESTART a signal can break a blocking call off with
    // EINTR, and its caller gets to look at the flag.
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &stop, nullptr);
    }
}

bool StopRequested() { return gStopRequested != 0; }

bool GoOn(std::chrono::steady_clock::time_point start, double seconds) {
    // The steady clock does not jump when the system time is set, so the limit holds.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return !StopRequested() && (seconds == 0 || elapsed < seconds);
}

std::optional<int> TakeFilesOrMicrophone(const std::string &command, int argc, char **argv, bool mic,
                                         std::vector<std::string> &paths) {
    // optind is the first argument left after option parsing, so this counts the file names.
    const int left = argc - optind;
    if (mic && left > 0) {
        return UsageError(command, "too many arguments");
    }
    if (!mic && left == 0) {
        return UsageError(command, "need the FILE to " + command + " ('-' for standard input) or --mic");
    }
    // With --mic and no files this range is empty, which also clears whatever `paths` held.
    paths.assign(argv + optind, argv + argc);
    return std::nullopt;
}

std::optional<int> TakeFileOrMicrophone(const std::string &command, int argc, char **argv, bool mic,
                                        std::string &path) {
    std::vector<std::string> paths;
    if (const auto error = TakeFilesOrMicrophone(command, argc, argv, mic, paths)) {
        return error;
    }
    if (paths.size() > 1) {
        return UsageError(command, "too many arguments");
    }
    // An empty path tells the caller that the input is the microphone.
    path = paths.empty() ? "" : paths.front();
    return std::nullopt;
}

std::optional<int> SecondsNeedMicrophone(const std::string &command, bool mic, double seconds) {
    if (seconds > 0 && !mic) {
        return UsageError(command, "--seconds limits --mic; a file is read to its end");
    }
    return std::nullopt;
}

namespace {

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

} // namespace

void QuietLibraries(bool verbose) {
    if (!verbose) {
        // ALSA prints its errors to stderr by default; the empty handler swallows them.
        snd_lib_error_set_handler(QuietAlsa);
    }
}

int PrintVersion() {
    // The library's version is one number, two decimal digits each for minor and patch: 10203
    // shows as 1.2.3.
    std::printf("tolvane-morse %s (decoder library %d.%d.%d)\n", TOLVANE_MORSE_VERSION_STRING,
                MorseDecoderVersion() / 10000, MorseDecoderVersion() / 100 % 100, MorseDecoderVersion() % 100);
    return kExitOk;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

} // namespace tolvane::cli
