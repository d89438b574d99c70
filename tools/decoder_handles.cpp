// SPDX-License-Identifier: MIT
#include "decoder_handles.h"

#include <algorithm>

#include "cli.h"
#include "messages.h"

namespace tolvane::cli {
namespace {

// "WHAT: the library's text", with the rate where it is the reason.
std::string Refusal(int32_t result, const std::string &what, int32_t rate) {
    // The rate is named only when it is both the reason and known; callers that leave Fed's rate
    // at 0 get the plain message.
    const bool rateRefused = result == TOLVANE_MORSE_DECODE_BAD_RATE && rate > 0;
    return what + ": " + ResultMessage(ResultSource::kDecoder, result) +
           (rateRefused ? " (this one has " + std::to_string(rate) + ")" : "");
}

} // namespace

// The raw pointer is wrapped only after the library reported success; from then on DecoderDeleter
// frees it.
DecoderPtr CreateDecoder(int32_t rate, float toneHz, float wpm, const std::string &what) {
    MorseDecoder *decoder = nullptr;
    const int32_t result = MorseDecoderCreate(rate, toneHz, wpm, &decoder);
    if (result != TOLVANE_MORSE_DECODE_OK) {
        PrintError(Refusal(result, what, rate));
        return nullptr;
    }
    return DecoderPtr(decoder);
}

SkimmerPtr CreateSkimmer(int32_t rate, float lowHz, float highHz, const std::string &what) {
    MorseSkimmer *skimmer = nullptr;
    // A sampled signal holds nothing above half its rate, so the top of the band is pulled 1 Hz
    // below that: at 8000 samples/s a highHz of 5000 becomes 3999.
    const float high = std::min(highHz, static_cast<float>(rate) / 2 - 1);
    const int32_t result = MorseSkimmerCreate(rate, lowHz, high, &skimmer);
    // Handled apart because the band and the rate together may be the reason. The message shows
    // the band after the cut, which is what the library was given.
    if (result == TOLVANE_MORSE_DECODE_BAD_OPTION) {
        PrintError(what + ": cannot skim " + std::to_string(rate) + " samples/s in the band " +
                   std::to_string(static_cast<int>(lowHz)) + "-" + std::to_string(static_cast<int>(high)) +
                   " Hz: " + ResultMessage(ResultSource::kDecoder, result));
        return nullptr;
    }
    if (result != TOLVANE_MORSE_DECODE_OK) {
        PrintError(Refusal(result, what, rate));
        return nullptr;
    }
    return SkimmerPtr(skimmer);
}

// No band to cut here, just a centre. It is a double because a float cannot hold every whole hertz
// above 16777216.
SkimmerPtr CreateIqSkimmer(int32_t rate, double centerHz, const std::string &what) {
    MorseSkimmer *skimmer = nullptr;
    if (const int32_t result = MorseSkimmerCreateIq(rate, centerHz, &skimmer); result != TOLVANE_MORSE_DECODE_OK) {
        PrintError(Refusal(result, what, rate));
        return nullptr;
    }
    return SkimmerPtr(skimmer);
}

bool Fed(int32_t result, const std::string &what, int32_t rate) {
    if (result == TOLVANE_MORSE_DECODE_OK) {
        return true;
    }
    // The message is printed here, so callers just stop and must not report the same failure
    // again.
    PrintError(Refusal(result, what, rate));
    return false;
}

void WarnOfBadSamples(const std::string &what, int64_t badSamples) {
    if (badSamples > 0) {
        PrintError(what + ": " + std::to_string(badSamples) + (badSamples == 1 ? " sample was" : " samples were") +
                   " not a number or far beyond full scale (taken as silence or clipped); decoding went on");
    }
}

std::string BadSamplesNote(int64_t badSamples) {
    return badSamples > 0 ? ", " + std::to_string(badSamples) + " bad samples" : "";
}

} // namespace tolvane::cli
