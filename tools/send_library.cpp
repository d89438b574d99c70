// SPDX-License-Identifier: MIT
// send --library and --loader: TexttoMorseWAV, the synthesiser library, writes the file.
// It is given a file it can seek in, named through /proc/self/fd: the
// temporary file that then replaces the output, or, for standard output,
// a device or a pipe, a scratch file copied there afterwards. Its summary
// line, printed on stdout during the call, is caught and printed naming the
// user's output once that is complete.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TolvaneMorseLoader.h"
#include "TolvaneMorseWav.h"
#include "cli.h"
#include "codepage.h"
#include "messages.h"
#include "output_file.h"
#include "send_paths.h"

namespace tolvane::cli {
namespace {

// Well past what either library takes: a text cut here is refused alike.
constexpr std::size_t kKeptUnits = 4 * (TOLVANE_MORSE_LOADER_MAX_UNITS + 1);

// The text in UTF-16 as the libraries take it, cut at kKeptUnits, and its
// length in characters (each one byte in Windows-1252).
bool GatherText(SendText &text, std::u16string &wide, std::size_t &characters) {
    characters = 0;
    return text.Read([&](std::u32string_view piece, bool) {
        for (const char32_t c : piece) {
            ++characters;
            if (wide.size() + 2 > kKeptUnits) {
                continue;
            }
            if (c < 0x10000) {
                wide += static_cast<char16_t>(c);
            } else {
                wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        return true;
    });
}

// Standard output sent to a scratch file for the length of a call.
class CaughtOutput {
  public:
    CaughtOutput() {
        std::fflush(stdout);
        caught_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        catching_ = caught_ != nullptr && saved_ >= 0 && dup2(fileno(caught_), STDOUT_FILENO) >= 0;
    }
    ~CaughtOutput() {
        Restore();
        if (caught_ != nullptr) {
            std::fclose(caught_);
        }
    }
    CaughtOutput(const CaughtOutput &) = delete;
    CaughtOutput &operator=(const CaughtOutput &) = delete;

    bool catching() const { return catching_; }

    // Standard output back as it was, and what was printed meanwhile.
    std::string Restore() {
        std::string text;
        if (saved_ < 0) {
            return text;
        }
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
        if (caught_ != nullptr) {
            std::rewind(caught_);
            char block[4096];
            for (std::size_t got; (got = std::fread(block, 1, sizeof block, caught_)) > 0;) {
                text.append(block, got);
            }
        }
        return text;
    }

  private:
    std::FILE *caught_ = nullptr;
    int saved_ = -1;
    bool catching_ = false;
};

// The scratch file's bytes onto the output.
bool CopyOut(const formats::OutputFile &from, formats::OutputFile &to) {
    std::vector<char> block(65536);
    for (off_t at = 0;;) {
        const ssize_t got = pread(from.descriptor(), block.data(), block.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            to.Fail(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!to.Write(block.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        at += got;
    }
}

int Failed(const SendOptions &options, int32_t code, const MessageDetails &details) {
    PrintError(ResultMessage(options.throughLoader ? ResultSource::kLoader : ResultSource::kSynthesiser, code, details));
    return kExitFailure;
}

} // namespace

int SendThroughLibrary(const SendOptions &options, SendText &text) {
    const double wpm = options.sound.wpm;
    if (std::floor(wpm) != wpm || wpm > INT32_MAX) {
        return UsageError("send", "--library and --loader take a whole number of words per minute");
    }
    std::u16string wide;
    std::size_t characters = 0;
    if (!GatherText(text, wide, characters)) {
        PrintError(text.error());
        return kExitFailure;
    }
    std::u16string outputName;
    if (!Utf8ToUtf16(options.output, outputName)) {
        PrintError("the output name is not valid UTF-8");
        return kExitFailure;
    }
    const MessageDetails about{options.output, "", std::to_string(characters)};
    // The loader's limit on the name is the user's name's, whatever the
    // library is given; it looks at the text first.
    if (options.throughLoader && wide.size() <= TOLVANE_MORSE_LOADER_MAX_UNITS &&
        outputName.size() > TOLVANE_MORSE_LOADER_MAX_UNITS) {
        return Failed(options, TOLVANE_MORSE_LOADER_FILENAME_TOO_LONG, about);
    }
    formats::OutputFile output;
    if (const auto failed = OpenOutput(options.output, output)) {
        return *failed;
    }
    formats::OutputFile scratch;
    formats::OutputFile *written = &output;
    if (!output.temporary()) {
        if (!scratch.OpenScratch()) {
            PrintError("cannot create a scratch file in $TMPDIR (or /tmp): " + scratch.problem());
            return kExitFailure;
        }
        written = &scratch;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(written->descriptor());
    std::u16string widePath;
    Utf8ToUtf16(path, widePath);
    const auto send = options.throughLoader ? MorseLoaderSend : TexttoMorseWAV;
    CaughtOutput caught;
    if (!caught.catching()) {
        PrintError(std::string("cannot catch the library's summary line: ") + std::strerror(errno));
        return kExitFailure;
    }
    errno = 0;
    const int32_t result = send(wide.c_str(), widePath.c_str(), static_cast<int32_t>(wpm));
    const int error = errno;
    std::string summary = caught.Restore();
    if (result != TOLVANE_MORSE_WAV_OK) {
        return Failed(options, result,
                      {options.output, error != 0 && result == TOLVANE_MORSE_WAV_WRITE_FAILED ? formats::ErrorInWords(error) : "",
                       about.detail});
    }
    const bool standardOutput = output.standardOutput();
    if ((written == &scratch && !CopyOut(scratch, output)) || !output.Commit()) {
        return Failed(options, TOLVANE_MORSE_WAV_WRITE_FAILED, {options.output, output.problem(), ""});
    }
    for (std::size_t at = 0; (at = summary.find(path, at)) != std::string::npos; at += options.output.size()) {
        summary.replace(at, path.size(), options.output);
    }
    std::fputs(summary.c_str(), standardOutput ? stderr : stdout);
    return kExitOk;
}

} // namespace tolvane::cli
