// TexttoMorseWAV: the synthesiser's entry point.
#include <climits>
#include <cstdio>
#include <mutex>

#include "TolvaneMorseWav.h"
#include "codepage.h"
#include "synth_internal.h"

namespace tolvane::synth {
namespace {

void PrintSummary(const char *path) noexcept {
    const SynthState &s = gSynthState;
    const double seconds = s.sampleCount / s.samplesPerSecond;
    const double kiloHertz = s.samplesPerSecond * 0.001;
    const double fileBytes = 44.0 + 2.0 * s.sampleCount;
    std::printf(" (%.1lf s @ %.1lf kHz)", seconds, kiloHertz);
    std::printf(" written to %s (%.1f kB)\n", path, fileBytes / 1024.0);
    std::fflush(stdout);
}

// Writes header, samples and final header; false if any write, the rewind
// or the close failed. The stream is closed in every case.
bool WriteWav(const char *narrowText, std::FILE *output) noexcept {
    WriteWavHeader(); // placeholder: claims no data until it is rewritten
    SendText(narrowText);
    bool ok = std::fseek(output, 0, SEEK_SET) == 0;
    if (ok) {
        WriteWavHeader();
    }
    ok = ok && std::ferror(output) == 0;
    gSynthState.output = nullptr;
    return std::fclose(output) == 0 && ok;
}

// One synthesis at a time: the state record, and the summary line, belong
// to one call until it returns.
std::mutex gSynthesisMutex;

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
    if (tolvane::Utf16ToWindows1252(text, narrowText, sizeof narrowText) >
        TOLVANE_MORSE_WAV_MAX_TEXT_BYTES) {
        return TOLVANE_MORSE_WAV_TEXT_TOO_LONG;
    }
    char path[PATH_MAX];
    if (!tolvane::Utf16ToUtf8(filename, path, sizeof path)) {
        return TOLVANE_MORSE_WAV_CANNOT_CREATE;
    }
    const std::lock_guard<std::mutex> lock(gSynthesisMutex);
    std::FILE *output = std::fopen(path, "wb");
    if (output == nullptr) {
        return TOLVANE_MORSE_WAV_CANNOT_CREATE;
    }
    BeginSynthesis(wpm, output);
    if (!WriteWav(narrowText, output)) {
        return TOLVANE_MORSE_WAV_WRITE_FAILED;
    }
    PrintSummary(path);
    return TOLVANE_MORSE_WAV_OK;
}
