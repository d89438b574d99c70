// SPDX-License-Identifier: MIT
// libFuzzer: arbitrary bytes as a keying trace, as 16-bit samples (at
// 8 kHz, and resampled from 44.1 kHz) with the tone and speed found or
// given, as keying decisions, and as a band for the skimmer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "trace_format.h"

namespace {

void Drain(MorseDecoder *decoder) {
    char text[64];
    while (MorseDecoderRead(decoder, text, sizeof text) > 0) {
    }
}

void DecodeSamples(const uint8_t *data, size_t size, int32_t rate, float tone, float wpm) {
    MorseDecoder *decoder = nullptr;
    if (MorseDecoderCreate(rate, tone, wpm, &decoder) != TOLVANE_MORSE_DECODE_OK) {
        return;
    }
    std::vector<int16_t> samples(size / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), data, samples.size() * 2);
    }
    // Repeated, so that the seconds held to find tone and speed fill up.
    for (int round = 0; round < 4; ++round) {
        MorseDecoderFeed(decoder, samples.data(), static_cast<int32_t>(samples.size()));
        Drain(decoder);
    }
    MorseDecoderFlush(decoder);
    Drain(decoder);
    MorseDecoderDestroy(decoder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tolvane::formats::TraceReader reader;
    std::vector<uint8_t> decisions;
    reader.Read(reinterpret_cast<const char *>(data), size, decisions);
    MorseDecoder *decoder = nullptr;
    if (MorseDecoderCreate(800, 0, 0, &decoder) == TOLVANE_MORSE_DECODE_OK) {
        MorseDecoderFeedDecisions(decoder, decisions.data(), static_cast<int32_t>(decisions.size()));
        MorseDecoderFeedDecisions(decoder, data, static_cast<int32_t>(size)); // any byte: key down unless 0
        MorseDecoderFlush(decoder);
        Drain(decoder);
        MorseDecoderDestroy(decoder);
    }
    DecodeSamples(data, size, 8000, 0, 0);
    DecodeSamples(data, size, 44100, 700, 20);
    MorseSkimmer *skimmer = nullptr;
    if (MorseSkimmerCreate(8000, 200, 3800, &skimmer) == TOLVANE_MORSE_DECODE_OK) {
        std::vector<int16_t> samples(size / 2);
        if (!samples.empty()) {
            std::memcpy(samples.data(), data, samples.size() * 2);
        }
        for (int round = 0; round < 8; ++round) {
            MorseSkimmerFeed(skimmer, samples.data(), static_cast<int32_t>(samples.size()));
        }
        MorseSkimmerFlush(skimmer);
        MorseSkimmerSignal signals[8];
        const int32_t count = MorseSkimmerSignals(skimmer, signals, 8);
        char text[64];
        for (int32_t i = 0; i < count && i < 8; ++i) {
            MorseSkimmerRead(skimmer, signals[i].id, text, sizeof text);
        }
        MorseSkimmerDestroy(skimmer);
    }
    return 0;
}
