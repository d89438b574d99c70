// SPDX-License-Identifier: MIT
// TexttoMorseWAV: the synthesiser's entry point, the engine with the
// library's own settings.
#include <climits>
#include <cstdio>
#include <mutex>

#include "TolvaneMorseWav.h"
#include "codepage.h"
#include "engine.h"
#include "sample_stream.h"

namespace tolvane::synth {
namespace {

// The one synthesis the library runs at a time, and its lock: the state
// record, and the summary line, belong to one call until it returns.
SynthState gSynthState;
std::mutex gSynthesisMutex;

void PrintSummary(const SynthState &s, const char *path) {
    const double seconds = static_cast<double>(s.sampleCount) / s.settings.sampleRate;
    const double kiloHertz = s.settings.sampleRate * 0.001;
    const double fileBytes = 44.0 + 2.0 * static_cast<double>(s.sampleCount);
    std::printf(" (%.1lf s @ %.1lf kHz)", seconds, kiloHertz);
    std::printf(" written to %s (%.1f kB)\n", path, fileBytes / 1024.0);
    std::fflush(stdout);
}

bool WriteHeader(const SynthState &s, std::FILE *output) {
    unsigned char header[kWavHeaderBytes];
    FormatWavHeader(header, static_cast<uint32_t>(s.settings.sampleRate), static_cast<uint32_t>(s.sampleCount));
    return std::fwrite(header, 1, sizeof header, output) == sizeof header;
}

// Writes header, samples and final header; false if any write, the rewind
// or the close failed. The stream is closed in every case.
bool WriteWav(SynthState &s, const char *narrowText, int32_t wpm, std::FILE *output) {
    StreamSink sink(output);
    SynthSettings system;
    system.wpm = static_cast<double>(wpm);
    BeginSynthesis(s, system, sink);
    bool ok = WriteHeader(s, output); // placeholder: claims no data until it is rewritten
    ok = SendText(s, ReadLibraryText(narrowText)) && ok;
    ok = std::fseek(output, 0, SEEK_SET) == 0 && ok;
    ok = ok && WriteHeader(s, output);
    ok = ok && std::ferror(output) == 0;
    s.sink = nullptr;
    return std::fclose(output) == 0 && ok;
}

} // namespace
} // namespace tolvane::synth

extern "C" TOLVANE_MORSE_API int32_t TexttoMorseWAV(const char16_t *text, const char16_t *filename,
                                                    int32_t wpm) noexcept {
    using namespace tolvane::synth;
    if (text == nullptr || filename == nullptr) {
        return TOLVANE_MORSE_WAV_NULL_ARGUMENT;
    }
    if (wpm == 0) {
        return TOLVANE_MORSE_WAV_ZERO_SPEED;
    }
    // Everything that can refuse the call is checked before the file is
    // opened, so a refused call leaves an existing file untouched.
    char narrowText[TOLVANE_MORSE_WAV_MAX_TEXT_BYTES + 1];
    if (tolvane::Utf16ToWindows1252(text, narrowText, sizeof narrowText) > TOLVANE_MORSE_WAV_MAX_TEXT_BYTES) {
        return TOLVANE_MORSE_WAV_TEXT_TOO_LONG;
    }
    char path[PATH_MAX];
    if (!tolvane::Utf16ToUtf8(filename, path, sizeof path)) {
        return TOLVANE_MORSE_WAV_CANNOT_CREATE;
    }
    try {
        const std::lock_guard<std::mutex> lock(gSynthesisMutex);
        std::FILE *output = std::fopen(path, "wb");
        if (output == nullptr) {
            return TOLVANE_MORSE_WAV_CANNOT_CREATE;
        }
        if (!WriteWav(gSynthState, narrowText, wpm, output)) {
            return TOLVANE_MORSE_WAV_WRITE_FAILED;
        }
        PrintSummary(gSynthState, path);
        return TOLVANE_MORSE_WAV_OK;
    } catch (...) { // memory for the sample buffer ran out
        return TOLVANE_MORSE_WAV_WRITE_FAILED;
    }
}
