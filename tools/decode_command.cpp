// tolvane-morse decode: a keying trace or a WAV recording becomes text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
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

// Reads all of `path` into `bytes`; the reason on failure, empty on success.
std::string ReadWholeFile(const std::string &path, std::string &bytes) {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return std::strerror(errno);
    }
    std::string error;
    try {
        char block[65536];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
            bytes.append(block, got);
        }
        if (std::ferror(in) != 0) {
            error = std::strerror(errno);
        }
    } catch (const std::bad_alloc &) {
        error = "the file is too large to decode in the memory available";
        bytes.clear();
        bytes.shrink_to_fit();
    }
    std::fclose(in);
    return error;
}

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
            threshold = missing || value == "auto" ? std::nullopt : ParseThreshold(value);
            if (missing || (value != "auto" && !threshold)) {
                return UsageError("decode", "--threshold needs a whole number (0 to 32768) or 'auto'");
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
    std::string bytes;
    if (const std::string error = ReadWholeFile(path, bytes); !error.empty()) {
        PrintError("cannot read '" + path + "': " + error);
        return kExitFailure;
    }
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
