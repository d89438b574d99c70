// SPDX-License-Identifier: MIT
// libFuzzer: arbitrary bytes as a keying trace, as 16-bit samples (at
// 8 kHz, and resampled from 44.1 kHz) with the tone and speed found or
// given, as keying decisions, and as a band for the skimmer. Text is read
// through buffers of every small size; a decoder reset and fed the same
// decisions again gives the same text; any result the header does not
// promise for a call traps.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "trace_format.h"

namespace {

void Expect(bool promised) {
    if (!promised) {
        __builtin_trap();
    }
}

// A feed or flush: done, or out of memory under the fuzzer's limit.
void ExpectFed(int32_t result) {
    Expect(result == TOLVANE_MORSE_DECODE_OK || result == TOLVANE_MORSE_DECODE_NO_MEMORY);
}

// Reads through a buffer of `room` bytes (1 and up), taking more room only
// when the next character does not fit: the text never sticks.
template <typename Read>
std::string Drain(Read read, int32_t room) {
    std::string text;
    char piece[64];
    for (int32_t n; (n = read(piece, room)) != 0;) {
        if (n == -TOLVANE_MORSE_DECODE_NO_ROOM) {
            Expect(room < TOLVANE_MORSE_DECODE_CHARACTER_ROOM);
            n = read(piece, TOLVANE_MORSE_DECODE_CHARACTER_ROOM);
        }
        Expect(n > 0 && std::strlen(piece) == static_cast<std::size_t>(n));
        text.append(piece, static_cast<std::size_t>(n));
    }
    return text;
}

std::string Drain(MorseDecoder *decoder, int32_t room) {
    return Drain([&](char *text, int32_t capacity) { return MorseDecoderRead(decoder, text, capacity); }, room);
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
        ExpectFed(MorseDecoderFeed(decoder, samples.data(), static_cast<int32_t>(samples.size())));
        Drain(decoder, 64);
    }
    ExpectFed(MorseDecoderFlush(decoder));
    Drain(decoder, 64);
    MorseDecoderStatus status;
    status.size = sizeof status;
    Expect(MorseDecoderGetStatus(decoder, &status) == TOLVANE_MORSE_DECODE_OK);
    MorseDecoderDestroy(decoder);
}

// The decisions, decoded to the end; read through `room` bytes at a time.
std::string DecodeDecisions(MorseDecoder *decoder, const std::vector<uint8_t> &decisions, const uint8_t *data,
                            size_t size, int32_t room) {
    ExpectFed(MorseDecoderFeedDecisions(decoder, decisions.data(), static_cast<int32_t>(decisions.size())));
    std::string text = Drain(decoder, room);
    ExpectFed(MorseDecoderFeedDecisions(decoder, data, static_cast<int32_t>(size))); // any byte: key down unless 0
    ExpectFed(MorseDecoderFlush(decoder));
    return text + Drain(decoder, room);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tolvane::formats::TraceReader reader;
    std::vector<uint8_t> decisions;
    reader.Read(reinterpret_cast<const char *>(data), size, decisions);
    const int32_t room = size > 0 ? 1 + data[0] % 8 : 1;
    MorseDecoder *decoder = nullptr;
    if (MorseDecoderCreate(800, 0, 0, &decoder) == TOLVANE_MORSE_DECODE_OK) {
        const std::string first = DecodeDecisions(decoder, decisions, data, size, room);
        if (MorseDecoderReset(decoder) == TOLVANE_MORSE_DECODE_OK) {
            Expect(DecodeDecisions(decoder, decisions, data, size, 64) == first);
        }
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
            ExpectFed(MorseSkimmerFeed(skimmer, samples.data(), static_cast<int32_t>(samples.size())));
        }
        ExpectFed(MorseSkimmerFlush(skimmer));
        MorseSkimmerSignal signals[8];
        signals[0].size = sizeof signals[0];
        const int32_t count = MorseSkimmerSignals(skimmer, signals, 8);
        Expect(count >= 0 || count == -TOLVANE_MORSE_DECODE_NO_MEMORY);
        for (int32_t i = 0; i < count && i < 8; ++i) {
            const int32_t id = signals[i].id;
            Drain([&](char *text, int32_t capacity) { return MorseSkimmerRead(skimmer, id, text, capacity); }, room);
        }
        MorseSkimmerDestroy(skimmer);
    }
    return 0;
}
