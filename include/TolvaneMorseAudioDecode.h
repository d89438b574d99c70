// SPDX-License-Identifier: MIT
/* TolvaneMorseAudioDecode: records the default microphone as a keying trace.
 *
 * Audio is captured at 8000 samples/s, 16-bit mono. Each block of 10 samples
 * (1.25 ms) becomes one decision: "1" when its mean absolute amplitude is
 * above the threshold, "0" otherwise. From the first "1" on, the decisions go
 * to a text file of "1" and "0" bytes, in chunks of 30000 bytes that each
 * begin with a "1" (so the file begins "11"). No block above the threshold
 * means an empty file.
 */
#ifndef TOLVANE_MORSE_AUDIO_DECODE_H
#define TOLVANE_MORSE_AUDIO_DECODE_H

#include "TolvaneMorseExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Start: capture is running. Close: done. */
#define TOLVANE_MORSE_AUDIO_OK 999
/** The default capture device cannot be opened at 8000 samples/s, 16-bit mono. */
#define TOLVANE_MORSE_AUDIO_OPEN_FAILED 1
/** The capture buffer cannot be queued on the device. */
#define TOLVANE_MORSE_AUDIO_QUEUE_FAILED 2
/** The device does not start capturing. */
#define TOLVANE_MORSE_AUDIO_START_FAILED 3
/** The trace file cannot be created, or `filename` is null; the device was not opened. */
#define TOLVANE_MORSE_AUDIO_CANNOT_CREATE 4
/** A recording is already running; it goes on untouched. */
#define TOLVANE_MORSE_AUDIO_ALREADY_RUNNING 5
/** Close: writing the trace failed at some point (disk full); all is stopped and closed anyway. */
#define TOLVANE_MORSE_AUDIO_WRITE_FAILED 6
/**
 * Close and Status: the capture device went away during the recording (a USB
 * microphone unplugged, the sound server stopped). The trace holds every
 * decision made before the loss.
 */
#define TOLVANE_MORSE_AUDIO_DEVICE_LOST 7

/**
 * Creates the keying trace file and starts recording the default capture
 * device (ALSA's "default" PCM) into it.
 *
 * @param filename   NUL-terminated UTF-16 path of the trace file, opened as
 *                   UTF-8; an existing file is replaced once the device has
 *                   started. Owned by the caller, only read during the call.
 * @param threshold  A block whose level (mean absolute sample value, 0 to
 *                   32768) is greater than this counts as signal.
 * @return TOLVANE_MORSE_AUDIO_OK, or 1 to 5 above. On 1, 2 or 3 the device
 *         is closed again and the file system is as it was: an existing file
 *         keeps its content, a new one is removed. On 4 and 5 nothing changes.
 *
 * Thread: any thread. One recording at a time per process: a Start or Close
 * while another Start or Close runs waits for it.
 */
TOLVANE_MORSE_API int32_t MorseAudioStart(const char16_t *filename, int32_t threshold) TOLVANE_MORSE_NOEXCEPT;

/**
 * The level of the latest block: 0 to 32768, the last level of an earlier
 * recording while none has arrived yet, or 0 before any block at all.
 *
 * Thread: any thread, at any time; it never blocks.
 */
TOLVANE_MORSE_API int32_t MorseAudioCheck(void) TOLVANE_MORSE_NOEXCEPT;

/**
 * Stops and releases the device, writes the decisions not yet written and
 * closes the trace file. Nothing recorded up to the stop is lost, except the
 * samples of a block that was not complete.
 *
 * @return TOLVANE_MORSE_AUDIO_OK, also when no recording is running (then it
 *         does nothing); TOLVANE_MORSE_AUDIO_WRITE_FAILED; or, when the
 *         writes succeeded but the device went away during the recording,
 *         TOLVANE_MORSE_AUDIO_DEVICE_LOST.
 *
 * Thread: any thread; waits for a Start or Close running on another.
 */
TOLVANE_MORSE_API int32_t MorseAudioClose(void) TOLVANE_MORSE_NOEXCEPT;

/**
 * Whether the device of the running (or the latest) recording still
 * delivers: TOLVANE_MORSE_AUDIO_OK, or TOLVANE_MORSE_AUDIO_DEVICE_LOST once it
 * has gone. A host polls this to notice a lost device without waiting for
 * Close; the recording still has to be closed. Cleared by the next Start.
 *
 * Thread: any thread, at any time; it never blocks.
 */
TOLVANE_MORSE_API int32_t MorseAudioStatus(void) TOLVANE_MORSE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_MORSE_AUDIO_DECODE_H */
