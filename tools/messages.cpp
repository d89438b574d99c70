// SPDX-License-Identifier: MIT
#include "messages.h"

#include <stdexcept>

#include "TolvaneMorseAudioDecode.h"
#include "TolvaneMorseDecode.h"
#include "TolvaneMorseLoader.h"
#include "TolvaneMorseWav.h"

namespace tolvane::cli {
namespace {

// Turns result codes into text for the user, either as a message to print or as an exception. The
// codes of different libraries overlap, so a row is found by source and code together, and its
// placeholders are then filled from MessageDetails. Decoder codes have no rows here: ResultMessage
// asks the library for them, and CheckDecoder and CheckedCount throw with that text.
struct Message {
    ResultSource source;
    int32_t code;
    const char *text;
};

// Searched from the top, so the first row for a source and code wins. A new placeholder in a text
// also needs its own Fill in ResultMessage, or it would be printed as written.
constexpr Message kMessages[] = {
    {ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_ZERO_SPEED, "a speed of 0 wpm cannot be keyed"},
    {ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_TEXT_TOO_LONG, "text is {detail} characters; at most 99 fit"},
    {ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_CANNOT_CREATE,
     "cannot create '{file}'{reason}; check that its folder exists and is writable"},
    {ResultSource::kSynthesiser, TOLVANE_MORSE_WAV_WRITE_FAILED, "writing '{file}' failed{reason}"},
    {ResultSource::kLoader, TOLVANE_MORSE_LOADER_FILENAME_TOO_LONG,
     "the output name is too long for the loader (at most 199 UTF-16 units)"},
    {ResultSource::kLoader, TOLVANE_MORSE_LOADER_NOT_LOADED,
     "the loader cannot load libTolvaneMorseWav.so from its own folder; is it installed next to "
     "libTolvaneMorseLoader.so?"},
    {ResultSource::kLoader, TOLVANE_MORSE_LOADER_NO_ENTRY,
     "the libTolvaneMorseWav.so next to the loader has no TexttoMorseWAV; reinstall it"},
    {ResultSource::kCapture, TOLVANE_MORSE_AUDIO_OPEN_FAILED,
     "no capture device could be opened at 8000 samples/s; check ALSA's \"default\" device ('arecord -L', "
     "~/.asoundrc, or that PulseAudio/PipeWire is running)"},
    {ResultSource::kCapture, TOLVANE_MORSE_AUDIO_QUEUE_FAILED, "the capture device opened but would not start recording"},
    {ResultSource::kCapture, TOLVANE_MORSE_AUDIO_START_FAILED, "the capture device opened but would not start recording"},
    {ResultSource::kCapture, TOLVANE_MORSE_AUDIO_CANNOT_CREATE,
     "cannot create '{file}'; check that its folder exists and is writable"},
    {ResultSource::kCapture, TOLVANE_MORSE_AUDIO_WRITE_FAILED, "writing '{file}' failed; is the disk full?"},
    {ResultSource::kCapture, TOLVANE_MORSE_AUDIO_DEVICE_LOST,
     "the capture device went away (unplugged, or the sound server stopped)"},
};

void Fill(std::string &text, const std::string &name, const std::string &value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, name.size(), value);
    }
}

} // namespace

std::string ResultMessage(ResultSource source, int32_t code, const MessageDetails &details) {
    if (source == ResultSource::kDecoder) {
        return MorseDecodeErrorText(code); // the library's own table
    }
    // The loader passes the synthesiser's codes through, and shares 101 and 103 with it.
    for (const ResultSource from : {source, ResultSource::kSynthesiser}) {
        // The first pass looks at the source's own rows, so where the loader and the synthesiser
        // both have a row for a code, the loader's meaning wins.
        for (const Message &message : kMessages) {
            if (message.source == from && message.code == code) {
                std::string text = message.text;
                Fill(text, "{file}", details.file);
                // The colon comes with the reason, so an empty one leaves no stray mark: "writing
                // 'a.wav' failed" against "writing 'a.wav' failed: No space left on device".
                Fill(text, "{reason}", details.reason.empty() ? "" : ": " + details.reason);
                Fill(text, "{detail}", details.detail);
                return text;
            }
        }
        // Any other source stops after its own rows; a second pass could give its code the
        // synthesiser's unrelated meaning.
        if (source != ResultSource::kLoader) {
            break;
        }
    }
    // Reached by a code with no row, so that the user still has a number to report.
    return "failed with result " + std::to_string(code);
}

void CheckDecoder(int32_t result, const std::string &what) {
    if (result != TOLVANE_MORSE_DECODE_OK) {
        throw std::runtime_error(what + ": " + ResultMessage(ResultSource::kDecoder, result));
    }
}

int32_t CheckedCount(int32_t result, const std::string &what) {
    if (result < 0) {
        throw std::runtime_error(what + ": " + ResultMessage(ResultSource::kDecoder, result));
    }
    return result;
}

} // namespace tolvane::cli
