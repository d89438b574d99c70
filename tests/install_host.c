// SPDX-License-Identifier: MIT
/* A host built against an installed copy: sends argv[1] to argv[2] at 20
 * wpm through the loader and prints the result code. */
#include <stdio.h>
#include <string.h>

#include <TolvaneMorseLoader.h>

/* ASCII arguments only: enough for the test that drives it. */
static void widen(const char *narrow, char16_t *wide, size_t room) {
    size_t i = 0;
    for (; narrow[i] != '\0' && i + 1 < room; ++i) {
        wide[i] = (char16_t)(unsigned char)narrow[i];
    }
    wide[i] = 0;
}

int main(int argc, char **argv) {
    char16_t text[256];
    char16_t filename[256];
    if (argc != 3) {
        return 2;
    }
    widen(argv[1], text, 256);
    widen(argv[2], filename, 256);
    printf("result %d\n", (int)MorseLoaderSend(text, filename, 20));
    return 0;
}
