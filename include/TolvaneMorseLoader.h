// SPDX-License-Identifier: MIT
/* TolvaneMorseLoader: sends a text through the synthesiser library, loaded
 * afresh for each call from the folder this library is installed in.
 *
 * The loader does not link against libTolvaneMorseWav: it loads
 * <its own folder>/libTolvaneMorseWav.so by that absolute path (never
 * through the library search path), calls TexttoMorseWAV and unloads it.
 */
#ifndef TOLVANE_MORSE_LOADER_H
#define TOLVANE_MORSE_LOADER_H

#include "TolvaneMorseExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Sent: the synthesiser wrote the file (its own TOLVANE_MORSE_WAV_OK). */
#define TOLVANE_MORSE_LOADER_OK 999
/** `text` or `filename` is a null pointer. */
#define TOLVANE_MORSE_LOADER_NULL_ARGUMENT 101
/** `text` has more than TOLVANE_MORSE_LOADER_MAX_UNITS UTF-16 units. */
#define TOLVANE_MORSE_LOADER_TEXT_TOO_LONG 103
/** `filename` has more than TOLVANE_MORSE_LOADER_MAX_UNITS UTF-16 units. */
#define TOLVANE_MORSE_LOADER_FILENAME_TOO_LONG 105
/** The synthesiser library cannot be loaded; no file is created. */
#define TOLVANE_MORSE_LOADER_NOT_LOADED 123
/** The library loaded has no TexttoMorseWAV; it is unloaded again, no file is created. */
#define TOLVANE_MORSE_LOADER_NO_ENTRY 124

/** Most UTF-16 units `text` and `filename` may each have (the terminator not counted). */
#define TOLVANE_MORSE_LOADER_MAX_UNITS 199

/**
 * Loads the synthesiser, calls TexttoMorseWAV(text, filename, wpm) on copies
 * of the strings, unloads it and returns its result.
 *
 * @param text      NUL-terminated UTF-16 message; owned by the caller, only
 *                  read during the call.
 * @param filename  NUL-terminated UTF-16 path of the WAV file to create;
 *                  owned by the caller, only read during the call.
 * @param wpm       Speed in words per minute, passed on unchanged.
 * @return The synthesiser's result (TOLVANE_MORSE_WAV_OK and the other codes
 *         of TolvaneMorseWav.h come through unchanged), or one of the codes
 *         above. Refusals here (101, 103, 105, 123, 124) create no file.
 *
 * Thread: any thread. One send at a time per process (the synthesiser keeps
 * process-wide state): a call made while another one runs waits for it.
 */
TOLVANE_MORSE_API int32_t MorseLoaderSend(const char16_t *text, const char16_t *filename,
                                          int32_t wpm) TOLVANE_MORSE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_MORSE_LOADER_H */
