// SPDX-License-Identifier: MIT
// libFuzzer: TexttoMorseWAV on arbitrary UTF-16 text (lone surrogates,
// NULs, any length) and speeds. The first two bytes choose the speed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "TolvaneMorseWav.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const int null = open("/dev/null", O_WRONLY); // keep summary lines out of the log
    dup2(null, STDOUT_FILENO);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // Speeds from -64 to 1983, kept above 4 wpm where positive so that one
    // input stays a few hundred kilobytes at most.
    int32_t wpm = static_cast<int32_t>(data[0] | (data[1] << 8)) % 2048 - 64;
    if (wpm > 0 && wpm < 5) {
        wpm += 5;
    }
    std::u16string text((size - 2) / 2, u'\0');
    std::memcpy(text.data(), data + 2, text.size() * 2);
    static const std::string path = "/tmp/tolvane-synth-fuzz-" + std::to_string(getpid()) + ".wav";
    static const std::u16string wide(path.begin(), path.end());
    const int32_t result = TexttoMorseWAV(text.c_str(), wide.c_str(), wpm);
    if (result != TOLVANE_MORSE_WAV_OK && result != TOLVANE_MORSE_WAV_ZERO_SPEED &&
        result != TOLVANE_MORSE_WAV_TEXT_TOO_LONG) {
        __builtin_trap(); // no other result is possible for these arguments
    }
    return 0;
}
