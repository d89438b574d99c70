// SPDX-License-Identifier: MIT
// libFuzzer: arbitrary bytes as a keying trace, as 16-bit samples (at
// 8 kHz, and resampled from 44.1 kHz) with the tone and speed found or
// given, as keying decisions, and as a band for the skimmer; and as a
// script of calls in any order (create at any rate, feed 16-bit or float
// pieces of any size, flush, read into small buffers, status, feed again).
#include <algorithm>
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

// Takes bytes off the front of the input.
class Script {
  public:
    Script(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // The next `count` bytes (fewer at the end), as they are.
    const uint8_t *Take(size_t &count) {
        count = std::min(count, size_ - at_);
        const uint8_t *taken = data_ + at_;
        at_ += count;
        return taken;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr int32_t kRates[] = {4000, 6000, 8000, 11025, 22050, 44100, 48000, 96000, 192000};

// A piece of samples from the script: 16-bit or float (any bits: NaN,
// infinities, huge values), up to 64 KiB, repeated up to four times to make
// up seconds of input cheaply.
template <typename Feed16, typename FeedFloat> void FeedPiece(Script &script, Feed16 feed16, FeedFloat feedFloat) {
    const uint8_t kind = script.Byte();
    size_t bytes = (static_cast<size_t>(script.Byte()) << 8 | script.Byte()) & 0xFFFC;
    const uint8_t *raw = script.Take(bytes);
    const int repeats = 1 + (kind >> 6);
    if ((kind & 1) == 0) {
        std::vector<int16_t> samples(bytes / 2);
        if (!samples.empty()) {
            std::memcpy(samples.data(), raw, samples.size() * 2);
        }
        for (int r = 0; r < repeats; ++r) {
            feed16(samples.data(), static_cast<int32_t>(samples.size()));
        }
    } else {
        std::vector<float> samples(bytes / 4);
        if (!samples.empty()) {
            std::memcpy(samples.data(), raw, samples.size() * 4);
        }
        for (int r = 0; r < repeats; ++r) {
            feedFloat(samples.data(), static_cast<int32_t>(samples.size()));
        }
    }
}

void ScriptedDecoder(Script &script) {
    MorseDecoder *decoder = nullptr;
    const float tone = script.Byte() < 128 ? 0.0f : 700.0f;
    if (MorseDecoderCreate(kRates[script.Byte() % std::size(kRates)], tone, 0, &decoder) != TOLVANE_MORSE_DECODE_OK) {
        return;
    }
    while (!script.done()) {
        switch (script.Byte() % 4) {
        case 0:
            FeedPiece(
                script, [&](const int16_t *s, int32_t n) { MorseDecoderFeed(decoder, s, n); },
                [&](const float *s, int32_t n) { MorseDecoderFeedFloat(decoder, s, n); });
            break;
        case 1:
            MorseDecoderFlush(decoder);
            break;
        case 2: {
            char text[16];
            MorseDecoderRead(decoder, text, script.Byte() % (sizeof text + 1));
            break;
        }
        default: {
            MorseDecoderStatus status;
            MorseDecoderGetStatus(decoder, &status);
            break;
        }
        }
    }
    Drain(decoder);
    MorseDecoderDestroy(decoder);
}

void ScriptedSkimmer(Script &script) {
    MorseSkimmer *skimmer = nullptr;
    if (MorseSkimmerCreate(kRates[2 + script.Byte() % (std::size(kRates) - 2)], 200, 3800, &skimmer) !=
        TOLVANE_MORSE_DECODE_OK) {
        return;
    }
    while (!script.done()) {
        switch (script.Byte() % 3) {
        case 0:
            FeedPiece(
                script, [&](const int16_t *s, int32_t n) { MorseSkimmerFeed(skimmer, s, n); },
                [&](const float *s, int32_t n) { MorseSkimmerFeedFloat(skimmer, s, n); });
            break;
        case 1:
            MorseSkimmerFlush(skimmer);
            break;
        default: {
            MorseSkimmerSignal signals[4];
            const int32_t count = MorseSkimmerSignals(skimmer, signals, 4);
            char text[16];
            for (int32_t i = 0; i < count && i < 4; ++i) {
                MorseSkimmerRead(skimmer, signals[i].id, text, script.Byte() % (sizeof text + 1));
            }
            break;
        }
        }
    }
    MorseSkimmerDestroy(skimmer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first byte chooses: the script paths, or the bytes as a signal.
    if (size > 0 && data[0] == 's') {
        Script script(data + 1, size - 1);
        ScriptedDecoder(script);
        return 0;
    }
    if (size > 0 && data[0] == 'k') {
        Script script(data + 1, size - 1);
        ScriptedSkimmer(script);
        return 0;
    }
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
