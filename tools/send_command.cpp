// tolvane-morse send: a text becomes a Morse WAV file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "TolvaneMorseLoader.h"
#include "TolvaneMorseWav.h"
#include "cli.h"
#include "codepage.h"

namespace tolvane::cli {
namespace {

constexpr int32_t kDefaultWpm = 20;

constexpr const char *kSendUsage =
    "Usage: tolvane-morse send [--wpm N] [--loader] TEXT OUTPUT.wav\n"
    "\n"
    "Keys TEXT as Morse code and writes it to OUTPUT.wav (900 Hz, 8000 samples/s,\n"
    "16-bit mono). Letters and digits are keyed; every other character is a short\n"
    "pause. TEXT may be '-' to read it from standard input.\n"
    "\n"
    "Options:\n"
    "  --wpm N    speed in words per minute (default 20)\n"
    "  --loader   send through the loader library, which loads the synthesiser\n"
    "             from its installed folder for this one call\n"
    "  --help     show this help\n";

struct SendOptions {
    int32_t wpm = kDefaultWpm;
    bool throughLoader = false;
    std::string text;
    std::string output;
};

// Standard input without the line end(s) a shell or editor leaves.
std::string ReadStandardInput() {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string DescribeRefusal(int32_t result, const std::u16string &text, const SendOptions &options,
                            int savedErrno) {
    switch (result) {
    case TOLVANE_MORSE_WAV_ZERO_SPEED:
        return "a speed of 0 wpm cannot be keyed; give --wpm a non-zero number";
    case TOLVANE_MORSE_WAV_TEXT_TOO_LONG: { // the loader's limit too: 200 units are 100 characters at least
        const std::size_t length = Utf16ToWindows1252(text.c_str(), nullptr, 0);
        return "text is " + std::to_string(length) + " characters; at most " +
               std::to_string(TOLVANE_MORSE_WAV_MAX_TEXT_BYTES) + " fit";
    }
    case TOLVANE_MORSE_WAV_CANNOT_CREATE:
        return "cannot create '" + options.output + "'" +
               (savedErrno != 0 ? std::string(": ") + std::strerror(savedErrno) : std::string()) +
               "; check that its folder exists and is writable";
    case TOLVANE_MORSE_WAV_WRITE_FAILED:
        return "writing '" + options.output + "' failed; is the disk full?";
    case TOLVANE_MORSE_LOADER_FILENAME_TOO_LONG:
        return "the output name is too long for the loader (at most " +
               std::to_string(TOLVANE_MORSE_LOADER_MAX_UNITS) + " UTF-16 units)";
    case TOLVANE_MORSE_LOADER_NOT_LOADED:
        return "the loader cannot load libTolvaneMorseWav.so from its own folder; is it installed "
               "next to libTolvaneMorseLoader.so?";
    case TOLVANE_MORSE_LOADER_NO_ENTRY:
        return "the libTolvaneMorseWav.so next to the loader has no TexttoMorseWAV; reinstall it";
    default:
        return "sending failed with result " + std::to_string(result);
    }
}

} // namespace

int RunSend(int argc, char **argv) {
    SendOptions options;
    int positional = 0;
    for (int i = 0; i < argc;) {
        const std::string_view arg = argv[i];
        std::string value;
        bool missing = false;
        if (IsHelp(arg)) {
            std::fputs(kSendUsage, stdout);
            return kExitOk;
        }
        if (arg == "--loader") {
            options.throughLoader = true;
            ++i;
            continue;
        }
        if (TakeOption(argc, argv, i, "--wpm", value, missing)) {
            const auto wpm = missing ? std::nullopt : ParseInt32(value);
            if (!wpm) {
                return UsageError("send", "--wpm needs a whole number of words per minute");
            }
            options.wpm = *wpm;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("send", "unknown option '" + std::string(arg) + "'");
        }
        (positional++ == 0 ? options.text : options.output) = std::string(arg);
        ++i;
        if (positional > 2) {
            return UsageError("send", "too many arguments");
        }
    }
    if (positional != 2) {
        return UsageError("send", "need a TEXT and an OUTPUT.wav");
    }
    if (options.text == "-") {
        options.text = ReadStandardInput();
    }
    std::u16string text;
    std::u16string output;
    if (!Utf8ToUtf16(options.text, text)) {
        PrintError("the text is not valid UTF-8");
        return kExitFailure;
    }
    if (!Utf8ToUtf16(options.output, output)) {
        PrintError("the output name is not valid UTF-8");
        return kExitFailure;
    }
    errno = 0;
    const auto send = options.throughLoader ? MorseLoaderSend : TexttoMorseWAV;
    const int32_t result = send(text.c_str(), output.c_str(), options.wpm);
    const int savedErrno = errno;
    if (result != TOLVANE_MORSE_WAV_OK) {
        PrintError(DescribeRefusal(result, text, options, savedErrno));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace tolvane::cli
