// SPDX-License-Identifier: MIT
/* A C host: the public headers compile as C11 with all warnings, and the
 * C linkage of the exports works. */
#include <stdio.h>

#include "TolvaneMorseAudioDecode.h"
#include "TolvaneMorseDecode.h"
#include "TolvaneMorseWav.h"

// Calls the exported functions from plain C and turns the results into an exit code. A failed
// check is printed and counted without stopping the run, so one run shows every failure, and main
// returns 1 if there was one.
static int failures = 0;

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    const char16_t text[] = u"paris";
    expect(TexttoMorseWAV(NULL, u"x.wav", 20) == TOLVANE_MORSE_WAV_NULL_ARGUMENT, "null text refused");
    expect(TexttoMorseWAV(text, u"x.wav", 0) == TOLVANE_MORSE_WAV_ZERO_SPEED, "zero speed refused");
    expect(MorseAudioStart(NULL, 0) == TOLVANE_MORSE_AUDIO_CANNOT_CREATE, "null trace refused");
    expect(MorseAudioClose() == TOLVANE_MORSE_AUDIO_OK, "close without start");
    // Holds because the only start so far was refused, so no block has been measured in this
    // process.
    expect(MorseAudioCheck() == 0, "no level before any block");
    expect(MorseAudioStatus() == TOLVANE_MORSE_AUDIO_OK, "no device lost");
    MorseDecoder *decoder = NULL;
    expect(MorseDecoderCreate(8000, 0.0f, 0.0f, &decoder) == TOLVANE_MORSE_DECODE_OK, "decoder made");
    expect(MorseDecoderFeed(decoder, NULL, 0) == TOLVANE_MORSE_DECODE_OK, "nothing fed");
    MorseDecoderStatus status;
    status.size = (int32_t)sizeof status;
    // The other fields are uninitialised until the call succeeds; the && keeps signalFound from
    // being read if it did not.
    expect(MorseDecoderGetStatus(decoder, &status) == TOLVANE_MORSE_DECODE_OK && status.signalFound == 0,
           "no signal in nothing");
    MorseDecoderDestroy(decoder);
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
