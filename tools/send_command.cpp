// tolvane-morse send: a text becomes a Morse WAV file.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "TolvaneMorseLoader.h"
#include "TolvaneMorseWav.h"
#include "cli.h"
#include "codepage.h"
#include "messages.h"

namespace tolvane::cli {
namespace {

constexpr int32_t kDefaultWpm = 20;

constexpr const char *kSendUsage =
    "Usage: tolvane-morse send [OPTIONS] TEXT OUTPUT.wav\n"
    "\n"
    "Keys TEXT as Morse code and writes it to OUTPUT.wav (900 Hz, 8000 samples/s,\n"
    "16-bit mono). Letters and digits are keyed; every other character is a short\n"
    "pause. TEXT '-' reads standard input; OUTPUT '-' writes standard output (the\n"
    "summary line then goes to standard error); '--' ends the options, so a text\n"
    "may begin with '-'.\n"
    "\n"
    "Options:\n"
    "  -w, --wpm N    speed in words per minute (default 20)\n"
    "  -l, --loader   send through the loader library, which loads the synthesiser\n"
    "                 from its installed folder for this one call\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Examples:\n"
    "  tolvane-morse send \"CQ CQ DE W1AW K\" cq.wav\n"
    "  echo paris | tolvane-morse send -w 12 - paris.wav\n"
    "  tolvane-morse send \"test\" - | aplay\n";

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

// Fills `options`; an exit code when there is nothing more to do.
std::optional<int> ParseSend(int argc, char **argv, SendOptions &options) {
    static const option kLong[] = {
        {"wpm", required_argument, nullptr, 'w'}, {"loader", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},      {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    StartOptions();
    for (int c; (c = getopt_long(argc, argv, ":w:lhV", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'w': {
            const auto wpm = ParseInt32(optarg);
            if (!wpm || *wpm == 0) {
                return UsageError("send", "--wpm needs a whole number of words per minute, not 0");
            }
            options.wpm = *wpm;
            break;
        }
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
    if (argc - optind > 2) {
        return UsageError("send", "too many arguments");
    }
    if (argc - optind < 2) {
        return UsageError("send", "need a TEXT and an OUTPUT.wav");
    }
    options.text = argv[optind];
    options.output = argv[optind + 1];
    return std::nullopt;
}

// The synthesiser writes files it can seek in: for standard output it
// writes a scratch file, which is then copied out; its summary line, which
// would land in the WAV, goes to standard error, naming "-".
int32_t SendToStandardOutput(const std::u16string &text, const SendOptions &options) {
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
    int32_t result = send(text.c_str(), path.c_str(), options.wpm);
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    if (summary != nullptr) {
        std::rewind(summary);
        char line[PATH_MAX + 128];
        while (std::fgets(line, sizeof line, summary) != nullptr) {
            std::string text = line;
            if (const std::size_t at = text.find(scratch); at != std::string::npos) {
                text.replace(at, scratch.size(), "-");
            }
            std::fputs(text.c_str(), stderr);
        }
        std::fclose(summary);
    }
    if (result == TOLVANE_MORSE_WAV_OK) {
        std::FILE *wav = std::fopen(scratch.c_str(), "rb");
        char block[65536];
        std::size_t got = 0;
        while (wav != nullptr && (got = std::fread(block, 1, sizeof block, wav)) > 0) {
            if (std::fwrite(block, 1, got, stdout) != got) {
                result = TOLVANE_MORSE_WAV_WRITE_FAILED;
                break;
            }
        }
        if (wav == nullptr || std::fflush(stdout) != 0) {
            result = TOLVANE_MORSE_WAV_WRITE_FAILED;
        }
        if (wav != nullptr) {
            std::fclose(wav);
        }
    }
    std::remove(scratch.c_str());
    return result;
}

} // namespace

int RunSend(int argc, char **argv) {
    SendOptions options;
    if (const auto done = ParseSend(argc, argv, options)) {
        return *done;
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
    const int32_t result = options.output == "-" ? SendToStandardOutput(text, options)
                                                 : send(text.c_str(), output.c_str(), options.wpm);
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

} // namespace tolvane::cli
