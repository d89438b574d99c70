// SPDX-License-Identifier: MIT
#include "decoder_handles.h"

#include <algorithm>

#include "cli.h"
#include "messages.h"

namespace tolvane::cli {

DecoderPtr CreateDecoder(int32_t rate, float toneHz, float wpm, const std::string &what) {
    MorseDecoder *decoder = nullptr;
    const int32_t result = MorseDecoderCreate(rate, toneHz, wpm, &decoder);
    if (result != TOLVANE_MORSE_DECODE_OK) {
        PrintError(ResultMessage(ResultSource::kDecoder, result, {what, "", " of " + std::to_string(rate)}));
        return nullptr;
    }
    return DecoderPtr(decoder);
}

SkimmerPtr CreateSkimmer(int32_t rate, float lowHz, float highHz, const std::string &what) {
    MorseSkimmer *skimmer = nullptr;
    const float high = std::min(highHz, static_cast<float>(rate) / 2 - 1);
    const int32_t result = MorseSkimmerCreate(rate, lowHz, high, &skimmer);
    if (result == TOLVANE_MORSE_DECODE_BAD_OPTION) {
        PrintError(what + ": cannot skim " + std::to_string(rate) + " samples/s in the band " +
                   std::to_string(static_cast<int>(lowHz)) + "-" + std::to_string(static_cast<int>(high)) + " Hz");
        return nullptr;
    }
    if (result != TOLVANE_MORSE_DECODE_OK) {
        PrintError(ResultMessage(ResultSource::kDecoder, result, {what, "", " of " + std::to_string(rate)}));
        return nullptr;
    }
    return SkimmerPtr(skimmer);
}

bool Fed(int32_t result, const std::string &what, int32_t rate) {
    if (result == TOLVANE_MORSE_DECODE_OK) {
        return true;
    }
    PrintError(ResultMessage(ResultSource::kDecoder, result, {what, "", rate > 0 ? " of " + std::to_string(rate) : ""}));
    return false;
}

} // namespace tolvane::cli
