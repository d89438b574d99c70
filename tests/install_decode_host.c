// SPDX-License-Identifier: MIT
/* A host built against an installed decoder: keys "PARIS" as decisions at
 * 800 per second (a dit of 48), decodes them and prints the text. */
#include <stdio.h>
#include <string.h>

#include <TolvaneMorseDecode.h>

int main(void) {
    static const char *const kParis[] = {".--.", ".-", ".-.", "..", "..."};
    static uint8_t keying[20000];
    int32_t n = 0;
    for (size_t c = 0; c < 5; ++c) {
        for (const char *e = kParis[c]; *e != '\0'; ++e) {
            const int32_t mark = *e == '.' ? 48 : 144;
            memset(keying + n, 1, (size_t)mark);
            n += mark + 48;
        }
        n += 96;
    }
    MorseDecoder *decoder = NULL;
    if (MorseDecoderCreate(800, 0.0f, 0.0f, &decoder) != TOLVANE_MORSE_DECODE_OK) {
        return 1;
    }
    char text[64];
    const int ok = MorseDecoderFeedDecisions(decoder, keying, n + 400) == TOLVANE_MORSE_DECODE_OK &&
                   MorseDecoderFlush(decoder) == TOLVANE_MORSE_DECODE_OK &&
                   MorseDecoderRead(decoder, text, sizeof text) >= 0;
    MorseDecoderDestroy(decoder);
    if (!ok) {
        return 1;
    }
    printf("decoded %s\n", text);
    return 0;
}
