// SPDX-License-Identifier: MIT
/* TolvaneMorseWav: turns a text into a Morse-code WAV file.
 *
 * The text is keyed at a given speed as a 900 Hz tone, 8000 samples/s,
 * 16-bit mono PCM, and written as a RIFF/WAVE file with a 44-byte header.
 */
#ifndef TOLVANE_MORSE_WAV_H
#define TOLVANE_MORSE_WAV_H

#include "TolvaneMorseExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The file was written and the summary line printed. */
#define TOLVANE_MORSE_WAV_OK 999
/** `text` or `filename` is a null pointer. */
#define TOLVANE_MORSE_WAV_NULL_ARGUMENT 101
/** `wpm` is 0: a dit would last forever. */
#define TOLVANE_MORSE_WAV_ZERO_SPEED 102
/** The text is longer than TOLVANE_MORSE_WAV_MAX_TEXT_BYTES once converted to Windows-1252. */
#define TOLVANE_MORSE_WAV_TEXT_TOO_LONG 103
/** The output file cannot be created (missing folder, no permission, a folder, a name that is not valid UTF-16). */
#define TOLVANE_MORSE_WAV_CANNOT_CREATE 104
/** Writing the file failed (disk full, failed header rewrite or close); no summary line was printed. */
#define TOLVANE_MORSE_WAV_WRITE_FAILED 106

/** Most bytes a text may have in Windows-1252 (one byte per character). */
#define TOLVANE_MORSE_WAV_MAX_TEXT_BYTES 99

/**
 * Keys `text` as Morse code and writes it to the WAV file `filename`.
 *
 * Letters a-z/A-Z and digits are keyed in International Morse Code; every
 * other character is a 2-dit pause. The text is converted to Windows-1252
 * first (a character without a byte there becomes "?"). On success one
 * summary line, e.g. " (3.0 s @ 8.0 kHz) written to out.wav (46.9 kB)",
 * goes to standard output.
 *
 * @param text      NUL-terminated UTF-16 message; owned by the caller, only
 *                  read during the call.
 * @param filename  NUL-terminated UTF-16 path of the file to create (an
 *                  existing file is replaced); opened and printed as UTF-8.
 *                  Owned by the caller, only read during the call.
 * @param wpm       Speed in words per minute. A negative speed, or one so
 *                  fast that a dit is shorter than one sample, gives a file
 *                  with a header and no samples.
 * @return TOLVANE_MORSE_WAV_OK, or one of the codes above. A refused call
 *         (101 to 104) creates, truncates and prints nothing.
 *
 * Thread: any thread. One synthesis at a time per process (the library keeps
 * its working state in one process-wide record): a call made while another
 * one writes waits for it, and each gives the file it would give alone.
 */
TOLVANE_MORSE_API int32_t TexttoMorseWAV(const char16_t *text, const char16_t *filename,
                                         int32_t wpm) TOLVANE_MORSE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_MORSE_WAV_H */
