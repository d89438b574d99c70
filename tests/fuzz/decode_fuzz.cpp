// SPDX-License-Identifier: MIT
// libFuzzer: arbitrary bytes as a keying trace, as 16-bit samples (at
// 8 kHz, and resampled from 44.1 kHz) with the tone and speed found or
// given, as keying decisions, and as a band for the skimmer. Text is read
// through buffers of every small size; a decoder reset and fed the same
// decisions again gives the same text; any result the header does not
// promise for a call traps. Input that begins with 's' (a decoder) or 'k'
// (a skimmer) is a script of calls in any order instead: made at any rate,
// 16-bit or float pieces of any size and bits (NaN, infinities, huge
// values), flush, reads into buffers of 0 to 16 bytes, status, reset, and
// feeding again after any of them. tests/fuzz/decode_seeds starts both
// scripts with feed, flush and feed again at 44.1 and 48 kHz (which once
// crashed in the resampler).
#include <algorithm>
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

// A piece of samples from the script: 16-bit or float, up to 64 KiB,
// repeated up to four times to make up seconds of input cheaply.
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
            ExpectFed(feed16(samples.data(), static_cast<int32_t>(samples.size())));
        }
    } else {
        std::vector<float> samples(bytes / 4);
        if (!samples.empty()) {
            std::memcpy(samples.data(), raw, samples.size() * 4);
        }
        for (int r = 0; r < repeats; ++r) {
            ExpectFed(feedFloat(samples.data(), static_cast<int32_t>(samples.size())));
        }
    }
}

// A read into `capacity` bytes: text, none, or no room for the next character.
void ExpectRead(int32_t n, int32_t capacity) {
    Expect(n >= 0 ? n < std::max(capacity, 1) : n == -TOLVANE_MORSE_DECODE_NO_ROOM &&
                                                    capacity < TOLVANE_MORSE_DECODE_CHARACTER_ROOM);
}

void ScriptedDecoder(Script &script) {
    MorseDecoder *decoder = nullptr;
    const float tone = script.Byte() < 128 ? 0.0f : 700.0f;
    if (MorseDecoderCreate(kRates[script.Byte() % std::size(kRates)], tone, 0, &decoder) != TOLVANE_MORSE_DECODE_OK) {
        return;
    }
    while (!script.done()) {
        switch (script.Byte() % 5) {
        case 0:
            FeedPiece(
                script, [&](const int16_t *s, int32_t n) { return MorseDecoderFeed(decoder, s, n); },
                [&](const float *s, int32_t n) { return MorseDecoderFeedFloat(decoder, s, n); });
            break;
        case 1:
            ExpectFed(MorseDecoderFlush(decoder));
            break;
        case 2: {
            char text[16];
            const int32_t capacity = script.Byte() % (sizeof text + 1);
            ExpectRead(MorseDecoderRead(decoder, text, capacity), capacity);
            break;
        }
        case 3: {
            MorseDecoderStatus status;
            status.size = sizeof status;
            Expect(MorseDecoderGetStatus(decoder, &status) == TOLVANE_MORSE_DECODE_OK);
            break;
        }
        default: {
            const int32_t reset = MorseDecoderReset(decoder);
            Expect(reset == TOLVANE_MORSE_DECODE_OK || reset == TOLVANE_MORSE_DECODE_NO_MEMORY);
            break;
        }
        }
    }
    Drain(decoder, 64);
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
                script, [&](const int16_t *s, int32_t n) { return MorseSkimmerFeed(skimmer, s, n); },
                [&](const float *s, int32_t n) { return MorseSkimmerFeedFloat(skimmer, s, n); });
            break;
        case 1:
            ExpectFed(MorseSkimmerFlush(skimmer));
            break;
        default: {
            MorseSkimmerSignal signals[4];
            signals[0].size = sizeof signals[0];
            const int32_t count = MorseSkimmerSignals(skimmer, signals, 4);
            Expect(count >= 0 || count == -TOLVANE_MORSE_DECODE_NO_MEMORY);
            char text[16];
            for (int32_t i = 0; i < count && i < 4; ++i) {
                const int32_t capacity = script.Byte() % (sizeof text + 1);
                ExpectRead(MorseSkimmerRead(skimmer, signals[i].id, text, capacity), capacity);
            }
            break;
        }
        }
    }
    MorseSkimmerDestroy(skimmer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0 && (data[0] == 's' || data[0] == 'k')) {
        Script script(data + 1, size - 1);
        if (data[0] == 's') {
            ScriptedDecoder(script);
        } else {
            ScriptedSkimmer(script);
        }
        return 0;
    }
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
