// tolvane-morse listen: the default microphone becomes a keying trace.
#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "TolvaneMorseAudioDecode.h"
#include "cli.h"
#include "codepage.h"
#include "trace_format.h"

namespace tolvane::cli {
namespace {

// A room's background through a laptop microphone stays well below this,
// a whistle or a tone near the microphone goes well above it.
constexpr int32_t kDefaultThreshold = 1000;
constexpr int kMeterWidth = 40;
constexpr auto kMeterInterval = std::chrono::milliseconds(100);

constexpr const char *kListenUsage =
    "Usage: tolvane-morse listen [--threshold N] [--seconds S] [--verbose] TRACE\n"
    "\n"
    "Records the default microphone (ALSA's \"default\" device, so PulseAudio or\n"
    "PipeWire pick it as usual) into the keying trace TRACE: one '1' or '0' per\n"
    "1.25 ms, '1' when the mean level of the block is above the threshold.\n"
    "Recording stops on Ctrl-C or after S seconds; nothing recorded is lost.\n"
    "On a terminal a live level meter shows the level against the threshold.\n"
    "\n"
    "Options:\n"
    "  --threshold N  level (0 to 32768) above which a block is signal (default 1000)\n"
    "  --seconds S    stop after S seconds (default: until Ctrl-C)\n"
    "  --verbose      let ALSA's own diagnostics through\n"
    "  --help         show this help\n";

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

struct ListenOptions {
    int32_t threshold = kDefaultThreshold;
    double seconds = 0; // 0: until interrupted
    bool verbose = false;
    std::string trace;
};

std::optional<double> ParseSeconds(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The meter runs on a logarithmic scale so that quiet levels still move it.
// Levels outside 0 to 32768 sit at the ends of the bar.
int MeterPosition(int32_t level) {
    const double clamped = std::clamp<int32_t>(level, 0, kMaxThreshold);
    return static_cast<int>(std::log1p(clamped) / std::log1p(double{kMaxThreshold}) * (kMeterWidth - 1));
}

void DrawMeter(int32_t level, int32_t threshold) {
    std::string bar(kMeterWidth, ' ');
    const int filled = MeterPosition(level);
    for (int i = 0; i <= filled && level > 0; ++i) {
        bar[static_cast<std::size_t>(i)] = '#';
    }
    bar[static_cast<std::size_t>(MeterPosition(threshold))] = '|';
    std::fprintf(stderr, "\rlevel %5d [%s] threshold %d ", level, bar.c_str(), threshold);
}

std::size_t DecisionsIn(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || info.st_size <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(formats::TraceDecisionCount(static_cast<uint64_t>(info.st_size)));
}

std::string DescribeStartFailure(int32_t result, const std::string &trace) {
    switch (result) {
    case TOLVANE_MORSE_AUDIO_OPEN_FAILED:
        return "no capture device could be opened at 8000 samples/s; check ALSA's \"default\" "
               "device ('arecord -L', ~/.asoundrc, or that PulseAudio/PipeWire is running)";
    case TOLVANE_MORSE_AUDIO_QUEUE_FAILED:
    case TOLVANE_MORSE_AUDIO_START_FAILED:
        return "the capture device opened but would not start recording";
    case TOLVANE_MORSE_AUDIO_CANNOT_CREATE:
        return "cannot create '" + trace + "'; check that its folder exists and is writable";
    default:
        return "listening failed with result " + std::to_string(result);
    }
}

int ParseListen(int argc, char **argv, ListenOptions &options) {
    int positional = 0;
    for (int i = 0; i < argc;) {
        const std::string_view arg = argv[i];
        std::string value;
        bool missing = false;
        if (IsHelp(arg)) {
            std::fputs(kListenUsage, stdout);
            return -1;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            ++i;
        } else if (TakeOption(argc, argv, i, "--threshold", value, missing)) {
            const auto threshold = missing ? std::nullopt : ParseThreshold(value);
            if (!threshold) {
                return UsageError("listen", "--threshold needs a whole number (0 to 32768)");
            }
            options.threshold = *threshold;
        } else if (TakeOption(argc, argv, i, "--seconds", value, missing)) {
            const auto seconds = missing ? std::nullopt : ParseSeconds(value);
            if (!seconds) {
                return UsageError("listen", "--seconds needs a number of seconds above 0");
            }
            options.seconds = *seconds;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("listen", "unknown option '" + std::string(arg) + "'");
        } else {
            options.trace = std::string(arg);
            ++i;
            if (++positional > 1) {
                return UsageError("listen", "too many arguments");
            }
        }
    }
    return positional == 1 ? kExitOk : UsageError("listen", "need the TRACE file to write");
}

} // namespace

int RunListen(int argc, char **argv) {
    ListenOptions options;
    if (const int parsed = ParseListen(argc, argv, options); parsed != kExitOk) {
        return parsed < 0 ? kExitOk : parsed;
    }
    std::u16string trace;
    if (!Utf8ToUtf16(options.trace, trace)) {
        PrintError("the trace name is not valid UTF-8");
        return kExitFailure;
    }
    if (!options.verbose) {
        snd_lib_error_set_handler(QuietAlsa);
    }
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    // A closed terminal or SSH session (SIGHUP) ends the recording as
    // Ctrl-C does, with every decision written.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &interrupt, nullptr);
    }

    const int32_t started = MorseAudioStart(trace.c_str(), options.threshold);
    if (started != TOLVANE_MORSE_AUDIO_OK) {
        PrintError(DescribeStartFailure(started, options.trace));
        return kExitFailure;
    }
    const bool meter = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (gInterrupted == 0 && MorseAudioStatus() == TOLVANE_MORSE_AUDIO_OK &&
           (options.seconds == 0 || elapsed() < options.seconds)) {
        if (meter) {
            DrawMeter(MorseAudioCheck(), options.threshold);
        }
        const double left = options.seconds == 0 ? 1.0 : options.seconds - elapsed();
        std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
            kMeterInterval, std::chrono::duration<double>(std::max(left, 0.0))));
    }
    const double recorded = elapsed();
    const int32_t closed = MorseAudioClose();
    if (meter) {
        std::fputs("\n", stderr);
    }
    if (closed == TOLVANE_MORSE_AUDIO_WRITE_FAILED) {
        PrintError("writing '" + options.trace + "' failed; is the disk full?");
        return kExitFailure;
    }
    if (closed == TOLVANE_MORSE_AUDIO_DEVICE_LOST) {
        char when[32];
        std::snprintf(when, sizeof when, "%.1f", recorded);
        PrintError("recording ended after " + std::string(when) +
                   " s: the capture device went away (unplugged, or the sound server stopped); '" +
                   options.trace + "' holds the " + std::to_string(DecisionsIn(options.trace)) +
                   " decisions made before");
        return kExitFailure;
    }
    std::printf("recorded %.1f s, wrote %zu decisions to %s\n", recorded, DecisionsIn(options.trace),
                options.trace.c_str());
    return kExitOk;
}

} // namespace tolvane::cli
