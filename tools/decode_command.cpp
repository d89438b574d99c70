// tolvane-morse decode: a keying trace or a WAV recording becomes text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cli.h"
#include "recording.h"
#include "trace_decoder.h"

namespace tolvane::cli {
namespace {

constexpr const char *kDecodeUsage =
    "Usage: tolvane-morse decode [--threshold N|auto] FILE\n"
    "\n"
    "Prints the text that FILE spells. FILE is a keying trace (as 'listen' writes)\n"
    "or a WAV recording (16-bit mono PCM at 8000 samples/s), which is judged in\n"
    "blocks of 10 samples exactly as 'listen' judges the microphone. The speed is\n"
    "found by itself (5 to 60 wpm). Letters print in upper case, an unknown pattern\n"
    "as '?', each gap between words as one space.\n"
    "\n"
    "Options:\n"
    "  --threshold N  for a WAV: the level above which a block is signal; 'auto'\n"
    "                 (the default) picks it between the recording's background\n"
    "                 and signal levels\n"
    "  --help         show this help\n";

} // namespace

int RunDecode(int argc, char **argv) {
    std::optional<int32_t> threshold;
    std::string path;
    for (int i = 0; i < argc;) {
        const std::string_view arg = argv[i];
        std::string value;
        bool missing = false;
        if (IsHelp(arg)) {
            std::fputs(kDecodeUsage, stdout);
            return kExitOk;
        }
        if (TakeOption(argc, argv, i, "--threshold", value, missing)) {
            threshold = missing || value == "auto" ? std::nullopt : ParseInt32(value);
            if (missing || (value != "auto" && !threshold)) {
                return UsageError("decode", "--threshold needs a whole number or 'auto'");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("decode", "unknown option '" + std::string(arg) + "'");
        } else if (!path.empty()) {
            return UsageError("decode", "too many arguments");
        } else {
            path = std::string(arg);
            ++i;
        }
    }
    if (path.empty()) {
        return UsageError("decode", "need the FILE to decode");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        PrintError("cannot read '" + path + "'");
        return kExitFailure;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const decode::Decisions read =
        decode::LooksLikeWav(bytes) ? decode::DecisionsFromWav(bytes, threshold) : decode::DecisionsFromTrace(bytes);
    if (!read.error.empty()) {
        PrintError(path + ": " + read.error);
        return kExitFailure;
    }
    std::printf("%s\n", decode::DecodeDecisions(read.decisions).c_str());
    return kExitOk;
}

} // namespace tolvane::cli
