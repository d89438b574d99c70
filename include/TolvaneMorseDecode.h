// SPDX-License-Identifier: MIT
/* TolvaneMorseDecode: Morse code audio (or keying) to text.
 *
 * A decoder reads one stream: samples at any rate from 4000 to 192000 per
 * second, mono (mix channels down before feeding), 16-bit or float, in
 * blocks of any size. It finds the tone (200 to 3000 Hz) and the speed (5 to
 * 60 wpm) by itself unless told them, follows both as they change, and
 * keeps levels that follow fading. Text comes out as characters complete,
 * in UTF-8: letters in upper case, digits, punctuation, the accented
 * letters of the code, prosigns in angle brackets ("<SK>"; those with a
 * mark of their own print the mark: "=" for BT, "+" for AR, "(" for KN, "&"
 * for AS), "*" for a pattern that means nothing, one space per word gap.
 *
 * Instead of samples a decoder can take keying decisions (key down or up,
 * as the detector's trace holds them), timed by the same decoder.
 *
 * A skimmer (MorseSkimmer...) decodes every signal of a band at once.
 *
 * There is no shared state: any number of decoders and skimmers at once,
 * each used from one thread at a time.
 *
 * Structs that grow: every struct the library fills (MorseDecoderStatus,
 * MorseSkimmerSignal, MorseSkimmerSpot, MorseSkimmerStatus) begins with `size`. The caller sets it to
 * sizeof(the struct) before the call; the library fills only what fits in
 * that size and leaves the size as it was. New fields are only ever added
 * at the end, so a host built against an older, smaller struct keeps
 * working with a newer library (it gets the fields it knows), and one built
 * against a newer header gets from an older library the fields that
 * library knows, the rest left as the host set them. A size smaller than
 * the size member itself (such as 0: not set) is refused with
 * TOLVANE_MORSE_DECODE_BAD_SIZE.
 *
 * Results: every call that can fail returns one of the codes below (some
 * as a negative number, where a count is returned otherwise);
 * MorseDecodeErrorText gives each one's meaning in words.
 */
#ifndef TOLVANE_MORSE_DECODE_H
#define TOLVANE_MORSE_DECODE_H

#include "TolvaneMorseExport.h"
#include "TolvaneMorseVersion.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Done. */
#define TOLVANE_MORSE_DECODE_OK 999
/** A pointer argument that must not be null is null. */
#define TOLVANE_MORSE_DECODE_NULL_ARGUMENT 201
/** The sample rate is outside 4000 to 192000 (a skimmer: 8000 to 192000; decisions: 1 to 192000 per second). */
#define TOLVANE_MORSE_DECODE_BAD_RATE 202
/** A value out of its range: a tone not 0 or 200 to 3000 Hz, a speed not 0
 *  or 5 to 60 wpm, a skimmer's band, or an option's value. */
#define TOLVANE_MORSE_DECODE_BAD_OPTION 203
/** Memory ran out; what this call fed may be partly lost, the decoder stays usable. */
#define TOLVANE_MORSE_DECODE_NO_MEMORY 204
/** Samples after decisions, or decisions after samples: a decoder takes one kind. */
#define TOLVANE_MORSE_DECODE_MIXED_INPUT 205
/** The count (or the capacity) is negative. */
#define TOLVANE_MORSE_DECODE_BAD_COUNT 206
/** Read: the room given cannot take the next character and its terminator;
 *  nothing was taken. TOLVANE_MORSE_DECODE_CHARACTER_ROOM bytes always can. */
#define TOLVANE_MORSE_DECODE_NO_ROOM 207
/** A struct's size member is smaller than the member itself (0: not set). */
#define TOLVANE_MORSE_DECODE_BAD_SIZE 208
/** SetOption: the key names no option. */
#define TOLVANE_MORSE_DECODE_UNKNOWN_OPTION 209
/** SetOption after the first feed: options are set before a stream starts
 *  (after Create or Reset); the decoder goes on as it was. */
#define TOLVANE_MORSE_DECODE_ALREADY_STARTED 210

/** Room for any one character of text and its terminator, in bytes. */
#define TOLVANE_MORSE_DECODE_CHARACTER_ROOM 5

/** The Morse alphabets the "alphabet" option takes: the International
 *  (Latin) code, and those of the Cyrillic, Greek, Hebrew and Arabic scripts
 *  and of Japanese (Wabun, katakana). */
#define TOLVANE_MORSE_ALPHABET_LATIN 0
#define TOLVANE_MORSE_ALPHABET_CYRILLIC 1
#define TOLVANE_MORSE_ALPHABET_GREEK 2
#define TOLVANE_MORSE_ALPHABET_HEBREW 3
#define TOLVANE_MORSE_ALPHABET_ARABIC 4
#define TOLVANE_MORSE_ALPHABET_WABUN 5

/**
 * What a result code means, in a few words for a person ("a count is
 * negative"): for every code above, given as a call returned it (201 or
 * -201 alike); any other code gives "unknown result". The text is static: never freed, never changed.
 *
 * Thread: any thread.
 */
TOLVANE_MORSE_API const char *MorseDecodeErrorText(int32_t result) TOLVANE_MORSE_NOEXCEPT;

/** A decoder; made by MorseDecoderCreate, ended by MorseDecoderDestroy. */
typedef struct MorseDecoder MorseDecoder;

/** What a decoder has found, for a display. */
typedef struct MorseDecoderStatus {
    int32_t size;         /**< Set by the caller: sizeof(MorseDecoderStatus). */
    float wpm;            /**< Speed of the characters; 0 until known. */
    float toneHz;         /**< Tone followed; 0 until found (and for decisions). */
    float levelDbfs;      /**< Peak level of the marks, dB below full scale; -120 before. */
    float snrDb;          /**< Estimated signal to noise in 500 Hz, dB; 0 before. */
    int32_t keyDown;      /**< 1 while the key is down. */
    int32_t signalFound;  /**< 1 once a Morse signal has been found and a character read. */
    int64_t badSamples;   /**< Float samples fed that were NaN or infinite (taken as silence) or beyond
                               +-8.0 (taken as +-8.0); decoding goes on over them. */
} MorseDecoderStatus;

/**
 * Makes a decoder.
 *
 * @param sampleRate  Samples (or decisions) per second of what will be fed.
 * @param toneHz      The tone, 200 to 3000 Hz, or 0 to find it.
 * @param wpm         The speed, 5 to 60 wpm, or 0 to find and follow it.
 * @param decoder     Receives the new decoder (null on failure).
 * @return TOLVANE_MORSE_DECODE_OK, or 201 to 204.
 *
 * Thread: any thread.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderCreate(int32_t sampleRate, float toneHz, float wpm, MorseDecoder **decoder) TOLVANE_MORSE_NOEXCEPT;

/**
 * Sets an option by its key, between MorseDecoderCreate (or
 * MorseDecoderReset) and the first feed. The options, and the values each
 * takes:
 *
 *   "tone"       the tone in Hz, 200 to 3000, or 0 to find it (as Create's toneHz)
 *   "wpm"        the speed, 5 to 60, or 0 to find and follow it (as Create's wpm)
 *   "max-drift"  how far in Hz the tone may be followed from where it was
 *                found or given, 0 to 1000; 150 unless set
 *   "alphabet"   the Morse alphabet the text is read in, one of the
 *                TOLVANE_MORSE_ALPHABET_ values; Latin unless set
 *
 * An option keeps its value through MorseDecoderReset.
 *
 * @return TOLVANE_MORSE_DECODE_OK; 201 when decoder or key is null; 209
 *         for a key not listed; 203 for a value out of its range; 210 once
 *         fed. A refused call changes nothing.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderSetOption(MorseDecoder *decoder, const char *key, double value) TOLVANE_MORSE_NOEXCEPT;

/**
 * Feeds 16-bit samples (full scale 32768).
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201, 204, 205 or 206; 202 when the
 *         decoder was made for fewer than 4000 samples per second.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderFeed(MorseDecoder *decoder, const int16_t *samples, int32_t count) TOLVANE_MORSE_NOEXCEPT;

/**
 * Feeds float samples (full scale 1.0; louder values up to 8.0 are taken as
 * they are, louder ones as 8.0, and NaN or infinities as silence, each
 * counted in MorseDecoderStatus.badSamples).
 *
 * @return As MorseDecoderFeed.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderFeedFloat(MorseDecoder *decoder, const float *samples, int32_t count) TOLVANE_MORSE_NOEXCEPT;

/**
 * Feeds keying decisions, one per 1 / sampleRate seconds: nonzero for key
 * down. A keying trace's decisions (the bytes after each chunk's leading
 * "1", as '0' and '1' minus '0') are fed at 800 per second.
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201, 204, 205 or 206.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderFeedDecisions(MorseDecoder *decoder, const uint8_t *decisions, int32_t count) TOLVANE_MORSE_NOEXCEPT;

/**
 * The input has ended: decodes what is still held (the last character, and
 * at the start of a stream the seconds held to find the tone and speed).
 * Feeding may go on afterwards, as a new stretch of the same stream.
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201 or 204.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseDecoderFlush(MorseDecoder *decoder) TOLVANE_MORSE_NOEXCEPT;

/**
 * Takes decoded text out of the decoder: at most capacity - 1 bytes of
 * UTF-8 (never a character cut in two) and a terminator. What does not fit
 * stays for the next call. TOLVANE_MORSE_DECODE_CHARACTER_ROOM bytes always
 * take the next character.
 *
 * @param text      Receives the text (a terminator alone when nothing is
 *                  taken); may be null when capacity is 0.
 * @param capacity  Bytes at text.
 * @return The number of bytes written before the terminator (0 when there
 *         is no new text); -207 when text is waiting but the next character
 *         and its terminator do not fit in capacity (nothing is taken: call
 *         again with more room); -201 when decoder is null, or text is null
 *         with a capacity above 0; -206 when capacity is negative.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderRead(MorseDecoder *decoder, char *text, int32_t capacity) TOLVANE_MORSE_NOEXCEPT;

/**
 * Takes decoded text out of the decoder as MorseDecoderRead does, but never
 * past a line break (a new sender's text begins a new line), and says when
 * what it took was keyed: the sample (or decision) at which the first mark
 * of its first character began, counted from the first one fed after
 * MorseDecoderCreate or MorseDecoderReset (0 is the first; divided by the
 * rate, seconds into the stream). A mark is placed where the decoder heard
 * it begin, within a dot or so. Called at the start of a line, it gives
 * the time of that line.
 *
 * @param text      As MorseDecoderRead.
 * @param capacity  As MorseDecoderRead.
 * @param position  Receives the position; -1 when no character was taken
 *                  (no text, or only a line break or a space).
 * @return As MorseDecoderRead; -201 too when position is null (nothing is
 *         taken).
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderReadTimed(MorseDecoder *decoder, char *text, int32_t capacity, int64_t *position) TOLVANE_MORSE_NOEXCEPT;

/**
 * What the decoder has found so far, into the fields of `status` that fit
 * in status->size (see "Structs that grow" above).
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201 or 208.
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseDecoderGetStatus(const MorseDecoder *decoder, MorseDecoderStatus *status) TOLVANE_MORSE_NOEXCEPT;

/**
 * Takes the decoder back to the state MorseDecoderCreate left it in, with
 * its rate and the options set: what it found, what it holds and the text
 * not read are dropped, and it takes either kind of input again. The same
 * input then gives the same text as on a new decoder.
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201, or 204 (the decoder is left as it
 *         was).
 *
 * Thread: one thread at a time per decoder.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseDecoderReset(MorseDecoder *decoder) TOLVANE_MORSE_NOEXCEPT;

/**
 * The version of this library as loaded: TOLVANE_MORSE_VERSION_NUMBER of
 * the build it came from (major * 10000 + minor * 100 + patch), to compare
 * with the one in the headers a host was built with.
 *
 * Thread: any thread.
 */
TOLVANE_MORSE_API int32_t MorseDecoderVersion(void) TOLVANE_MORSE_NOEXCEPT;

/**
 * Ends a decoder and frees what it holds; text not read is lost. Null does
 * nothing.
 *
 * Thread: any thread, once no other call on this decoder runs.
 */
TOLVANE_MORSE_API void MorseDecoderDestroy(MorseDecoder *decoder) TOLVANE_MORSE_NOEXCEPT;

/* ---- Every signal at once ------------------------------------------- */

/** A skimmer: all the Morse signals of a band, each with a decoder of its own. */
typedef struct MorseSkimmer MorseSkimmer;

/** One signal a skimmer hears. */
typedef struct MorseSkimmerSignal {
    int32_t size;        /**< sizeof(MorseSkimmerSignal); see MorseSkimmerSignals. */
    int32_t id;          /**< The signal's own number, for MorseSkimmerRead; not reused before a Reset. */
    float toneHz;        /**< Its tone as followed. */
    float wpm;           /**< Its speed; 0 until known. */
    float snrDb;         /**< Its estimated signal to noise in 500 Hz, dB. */
    int32_t active;      /**< 1 while heard; 0 once let go (quiet for 20 s, or the input ended). */
    int32_t textBytes;   /**< Bytes of its text not yet read. */
    double frequencyHz;  /**< Where it is: the tone, or for I/Q the centre plus toneHz (see MorseSkimmerCreateIq). */
} MorseSkimmerSignal;

/**
 * Makes a skimmer for a band.
 *
 * @param sampleRate  Samples per second, 8000 to 192000.
 * @param lowHz       The band's low edge, 200 Hz or more.
 * @param highHz      Its high edge: at most 3800 Hz and below half the rate
 *                    (the work is done at 8000 samples/s); above lowHz.
 * @param skimmer     Receives the new skimmer (null on failure).
 * @return TOLVANE_MORSE_DECODE_OK, 201, 202, 203 or 204.
 *
 * Thread: any thread.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerCreate(int32_t sampleRate, float lowHz, float highHz, MorseSkimmer **skimmer) TOLVANE_MORSE_NOEXCEPT;

/**
 * Feeds 16-bit mono samples (full scale 32768) in blocks of any size.
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201, 204, 205 (an I/Q skimmer) or 206.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerFeed(MorseSkimmer *skimmer, const int16_t *samples, int32_t count) TOLVANE_MORSE_NOEXCEPT;

/**
 * Feeds float mono samples (full scale 1.0) in blocks of any size; bad
 * samples are taken as MorseDecoderFeedFloat takes them, and counted in
 * MorseSkimmerStatus.badSamples.
 *
 * @return As MorseSkimmerFeed.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerFeedFloat(MorseSkimmer *skimmer, const float *samples, int32_t count) TOLVANE_MORSE_NOEXCEPT;

/**
 * The input has ended: every signal's last characters come out and all
 * are let go.
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201 or 204.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseSkimmerFlush(MorseSkimmer *skimmer) TOLVANE_MORSE_NOEXCEPT;

/**
 * The signals heard, worth showing (read at a sender's speed), low tone
 * first: up to `capacity` into `signals`. A let-go signal stays listed
 * until its text has been read. With a capacity above 0 the caller sets
 * signals[0].size to sizeof(MorseSkimmerSignal): every element is taken to
 * be that size (see "Structs that grow" above), and each one filled gets
 * the same size.
 *
 * @return How many there are (which may be more than capacity); -201 when
 *         skimmer is null or signals is null with a capacity above 0; -204
 *         when memory ran out; -206 when capacity is negative; -208 for
 *         signals[0].size.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerSignals(const MorseSkimmer *skimmer, MorseSkimmerSignal *signals, int32_t capacity) TOLVANE_MORSE_NOEXCEPT;

/**
 * Takes the text of signal `id` out of the skimmer, as MorseDecoderRead
 * does for a decoder.
 *
 * @return The bytes written before the terminator (0 for no new text or an
 *         id no longer listed), or -201, -206 or -207 as MorseDecoderRead.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerRead(MorseSkimmer *skimmer, int32_t id, char *text, int32_t capacity) TOLVANE_MORSE_NOEXCEPT;

/** What a skimmer has met in its input as a whole. */
typedef struct MorseSkimmerStatus {
    int32_t size;         /**< Set by the caller: sizeof(MorseSkimmerStatus). */
    int64_t badSamples;   /**< Float samples fed that were NaN or infinite (taken as silence) or beyond
                               +-8.0 (taken as +-8.0), as MorseDecoderStatus.badSamples; 0 for I/Q. */
} MorseSkimmerStatus;

/**
 * What the skimmer has met so far, into the fields of `status` that fit in
 * status->size (see "Structs that grow" above).
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201 or 208.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerGetStatus(const MorseSkimmer *skimmer, MorseSkimmerStatus *status) TOLVANE_MORSE_NOEXCEPT;

/**
 * Takes the skimmer back to the state MorseSkimmerCreate left it in, with
 * its rate and band: every signal and its text not read are dropped, and
 * ids start again from the first.
 *
 * @return TOLVANE_MORSE_DECODE_OK, 201, or 204 (the skimmer is left as it
 *         was).
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseSkimmerReset(MorseSkimmer *skimmer) TOLVANE_MORSE_NOEXCEPT;

/**
 * Ends a skimmer and frees what it holds. Null does nothing.
 *
 * Thread: any thread, once no other call on this skimmer runs.
 */
TOLVANE_MORSE_API void MorseSkimmerDestroy(MorseSkimmer *skimmer) TOLVANE_MORSE_NOEXCEPT;

/* ---- Spots ---------------------------------------------------------- */

/** A callsign heard calling, as the spotting networks take it. */
typedef struct MorseSkimmerSpot {
    int32_t size;        /**< sizeof(MorseSkimmerSpot); see "Structs that grow" above. */
    int32_t id;          /**< The signal it was heard on (MorseSkimmerSignal.id). */
    char call[24];       /**< The callsign, NUL-terminated, e.g. "DL1ABC" or "EA8/DL1ABC/P". */
    char kind[4];        /**< "CQ" (CQ, TEST, QRZ) or "DE" (heard signing only). */
    float toneHz;        /**< The signal's tone when spotted (for I/Q: Hz from the centre). */
    float wpm;           /**< Its speed. */
    float snrDb;         /**< Its estimated signal to noise in 500 Hz, dB. */
    double seconds;      /**< When: seconds of input fed before the call was read. */
    double frequencyHz;  /**< Where: as MorseSkimmerSignal.frequencyHz. */
} MorseSkimmerSpot;

/**
 * Takes the oldest spot not yet taken. A call is spotted when it is heard
 * calling (after CQ, TEST, QRZ or DE) and read the same twice on its
 * signal, or once in the pattern "CQ ... DE CALL K", or twice in a row just
 * before CQ or TEST (a CQ whose first words were misread); it must be built as a
 * callsign (prefix, digit, suffix; a prefix before a slash; /P, /M, /MM,
 * /AM, /QRP, /A or an area digit after one). The same call within 500 Hz
 * of where it was spotted is spotted again only after 600 seconds of input.
 *
 * @param spot  Receives the spot; the caller sets spot->size (see "Structs
 *              that grow" above).
 * @return 1 when a spot was taken, 0 when there is none (spot untouched),
 *         -201 when skimmer or spot is null, -208 for spot->size.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseSkimmerTakeSpot(MorseSkimmer *skimmer,
                                                                          MorseSkimmerSpot *spot) TOLVANE_MORSE_NOEXCEPT;

/* ---- A software-defined radio's band (I/Q) --------------------------- */

/**
 * Makes a skimmer for the whole band of an I/Q stream: complex samples, the
 * band as wide as the rate (192000 pairs a second: 192 kHz of band, from
 * centre - 96 kHz to centre + 96 kHz). Each signal's toneHz is then its
 * distance from the centre (negative below it) and its frequencyHz
 * centreHz + toneHz. Everything else is as for MorseSkimmerCreate; such a
 * skimmer is fed with MorseSkimmerFeedIq only.
 *
 * @param sampleRate  I/Q pairs per second, 8000 to 3200000.
 * @param centerHz    The frequency at the band's centre (the radio's tuning), 0 or more.
 * @param skimmer     Receives the new skimmer (null on failure).
 * @return TOLVANE_MORSE_DECODE_OK, 201, 202, 203 or 204.
 *
 * Thread: any thread.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerCreateIq(int32_t sampleRate, double centerHz, MorseSkimmer **skimmer) TOLVANE_MORSE_NOEXCEPT;

/**
 * Feeds I/Q pairs, interleaved (I, Q, I, Q, ...), full scale -1 to 1, in
 * blocks of any size.
 *
 * @param pairs  The pairs in `iq` (2 * pairs floats).
 * @return TOLVANE_MORSE_DECODE_OK, 201, 204, 205 (an audio skimmer; and
 *         MorseSkimmerFeed on an I/Q skimmer gives 205 too) or 206.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t
MorseSkimmerFeedIq(MorseSkimmer *skimmer, const float *iq, int32_t pairs) TOLVANE_MORSE_NOEXCEPT;

/**
 * Spreads an I/Q skimmer's work over `threads` threads, which it starts and
 * ends within each MorseSkimmerFeedIq (a wide band, 2.4 MS/s, needs more
 * than one core). What it hears is the same whatever the number; a reset
 * keeps it. An audio skimmer takes 1 only.
 *
 * @param threads  1 (the default: all on the caller's thread) to 64.
 * @return TOLVANE_MORSE_DECODE_OK, 201 or 203.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseSkimmerSetThreads(MorseSkimmer *skimmer,
                                                                            int32_t threads) TOLVANE_MORSE_NOEXCEPT;

/**
 * Sets the Morse alphabet the signals found from now on are read in, one
 * of the TOLVANE_MORSE_ALPHABET_ values (Latin unless set), as the
 * decoder's "alphabet" option; a reset keeps it.
 *
 * @param alphabet  TOLVANE_MORSE_ALPHABET_LATIN to TOLVANE_MORSE_ALPHABET_WABUN.
 * @return TOLVANE_MORSE_DECODE_OK, 201 or 203.
 *
 * Thread: one thread at a time per skimmer.
 */
TOLVANE_MORSE_CHECK_RESULT TOLVANE_MORSE_API int32_t MorseSkimmerSetAlphabet(MorseSkimmer *skimmer,
                                                                             int32_t alphabet) TOLVANE_MORSE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TOLVANE_MORSE_DECODE_H */
