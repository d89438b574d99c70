// SPDX-License-Identifier: MIT
// The decoder library's handles as the commands hold them: owned, made or
// refused with a message, and every result of a feed checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TolvaneMorseDecode.h"

namespace tolvane::cli {

struct DecoderDeleter {
    void operator()(MorseDecoder *decoder) const { MorseDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<MorseDecoder, DecoderDeleter>;

struct SkimmerDeleter {
    void operator()(MorseSkimmer *skimmer) const { MorseSkimmerDestroy(skimmer); }
};
using SkimmerPtr = std::unique_ptr<MorseSkimmer, SkimmerDeleter>;

// A decoder for `what` (a file's name, "microphone"); null after printing
// why the library refused it.
DecoderPtr CreateDecoder(int32_t rate, float toneHz, float wpm, const std::string &what);
// A skimmer of `lowHz` to `highHz`, the top kept below half the rate.
SkimmerPtr CreateSkimmer(int32_t rate, float lowHz, float highHz, const std::string &what);
// A skimmer of a whole I/Q band around `centerHz`; null, said why, if refused.
SkimmerPtr CreateIqSkimmer(int32_t rate, double centerHz, const std::string &what);

// True for TOLVANE_MORSE_DECODE_OK; else prints what went wrong decoding
// `what` (at `rate`, when known) and gives false, so that the command fails
// rather than leave out what the call lost.
bool Fed(int32_t result, const std::string &what, int32_t rate = 0);

// Once the input of `what` has ended: a warning that `badSamples` of it
// were no samples (NaN, infinite, far beyond full scale) when there were
// any, since the text about them may be wrong although decoding went on.
void WarnOfBadSamples(const std::string &what, int64_t badSamples);
// ", N bad samples" for a status line when there were any; else nothing.
std::string BadSamplesNote(int64_t badSamples);

} // namespace tolvane::cli
