// SPDX-License-Identifier: MIT
// The C interface of the decoder library: argument checks, conversions and
// the one place where an exception turns into a result code.
#include <algorithm>
#include <new>

#include <vector>

#include "units.h"
#include "TolvaneMorseDecode.h"
#include "decoder.h"
#include "skimmer.h"

struct MorseDecoder {
    explicit MorseDecoder(const tolvane::decode::DecoderSettings &settings) : decoder(settings) {}
    tolvane::decode::Decoder decoder;
    bool samples = false;
    bool decisions = false;
};

namespace {

constexpr int32_t kLowestRate = 8000;
constexpr int32_t kHighestRate = 192000;
constexpr std::size_t kConvertBlock = 1024;

bool ValidOptions(float toneHz, float wpm) {
    const bool toneOk = toneHz == 0 || (toneHz >= tolvane::decode::Decoder::kLowestTone &&
                                        toneHz <= tolvane::decode::Decoder::kHighestTone);
    const bool wpmOk = wpm == 0 || (wpm >= tolvane::dsp::kMinWpm && wpm <= tolvane::dsp::kMaxWpm);
    return toneOk && wpmOk;
}

// The refusals every feed shares: no handle, no data for a count, a
// negative count.
int32_t CheckArguments(const void *handle, const void *data, int32_t count) {
    if (handle == nullptr || (data == nullptr && count > 0)) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return count < 0 ? TOLVANE_MORSE_DECODE_BAD_COUNT : TOLVANE_MORSE_DECODE_OK;
}

// Checks a feed and notes what kind of input the decoder now takes.
int32_t CheckFeed(MorseDecoder *decoder, const void *data, int32_t count, bool decisions) {
    if (const int32_t refused = CheckArguments(decoder, data, count); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    if (decisions ? decoder->samples : decoder->decisions) {
        return TOLVANE_MORSE_DECODE_MIXED_INPUT;
    }
    if (!decisions && decoder->decoder.settings().sampleRate < kLowestRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    (decisions ? decoder->decisions : decoder->samples) = true;
    return TOLVANE_MORSE_DECODE_OK;
}

template <typename Work>
int32_t Guarded(Work work) noexcept {
    try {
        work();
        return TOLVANE_MORSE_DECODE_OK;
    } catch (const std::bad_alloc &) {
        return TOLVANE_MORSE_DECODE_NO_MEMORY;
    } catch (...) {
        return TOLVANE_MORSE_DECODE_NO_MEMORY; // nothing else is thrown inside
    }
}

// 16-bit samples as floats of full scale 1, a block at a time.
template <typename Feed>
void ForEachConverted(const int16_t *samples, int32_t count, Feed feed) {
    float block[kConvertBlock];
    for (int32_t done = 0; done < count;) {
        const auto n = std::min<std::size_t>(kConvertBlock, static_cast<std::size_t>(count - done));
        for (std::size_t i = 0; i < n; ++i) {
            block[i] = samples[static_cast<std::size_t>(done) + i] * (1.0f / 32768.0f);
        }
        feed(block, n);
        done += static_cast<int32_t>(n);
    }
}

// A UTF-8 prefix of at most `limit` bytes that does not cut a character.
std::size_t WholeCharacters(const std::string &text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

int32_t TakeText(std::string &pending, char *text, int32_t capacity) {
    if (capacity <= 0) {
        return 0;
    }
    const std::size_t length = WholeCharacters(pending, static_cast<std::size_t>(capacity) - 1);
    std::copy_n(pending.begin(), length, text);
    text[length] = '\0';
    pending.erase(0, length);
    return static_cast<int32_t>(length);
}

} // namespace

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderCreate(int32_t sampleRate, float toneHz, float wpm,
                                                        MorseDecoder **decoder) noexcept {
    if (decoder == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    *decoder = nullptr;
    if (sampleRate < 1 || sampleRate > kHighestRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    if (!ValidOptions(toneHz, wpm)) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    tolvane::decode::DecoderSettings settings;
    settings.sampleRate = sampleRate;
    settings.toneHz = toneHz;
    settings.wpm = wpm;
    return Guarded([&] { *decoder = new MorseDecoder(settings); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFeed(MorseDecoder *decoder, const int16_t *samples,
                                                      int32_t count) noexcept {
    if (const int32_t checked = CheckFeed(decoder, samples, count, false); checked != TOLVANE_MORSE_DECODE_OK) {
        return checked;
    }
    return Guarded([&] {
        ForEachConverted(samples, count, [&](const float *block, std::size_t n) { decoder->decoder.FeedSamples(block, n); });
    });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFeedFloat(MorseDecoder *decoder, const float *samples,
                                                           int32_t count) noexcept {
    if (const int32_t checked = CheckFeed(decoder, samples, count, false); checked != TOLVANE_MORSE_DECODE_OK) {
        return checked;
    }
    return Guarded([&] { decoder->decoder.FeedSamples(samples, static_cast<std::size_t>(count)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFeedDecisions(MorseDecoder *decoder, const uint8_t *decisions,
                                                               int32_t count) noexcept {
    if (const int32_t checked = CheckFeed(decoder, decisions, count, true); checked != TOLVANE_MORSE_DECODE_OK) {
        return checked;
    }
    return Guarded([&] { decoder->decoder.FeedDecisions(decisions, static_cast<std::size_t>(count)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderFlush(MorseDecoder *decoder) noexcept {
    if (decoder == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return Guarded([&] { decoder->decoder.Flush(); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderRead(MorseDecoder *decoder, char *text, int32_t capacity) noexcept {
    if (decoder == nullptr || (text == nullptr && capacity > 0)) {
        return -TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return TakeText(decoder->decoder.pendingText(), text, capacity);
}

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderGetStatus(const MorseDecoder *decoder,
                                                           MorseDecoderStatus *status) noexcept {
    if (decoder == nullptr || status == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    const tolvane::decode::DecoderStatus s = decoder->decoder.Status();
    *status = MorseDecoderStatus{static_cast<float>(s.wpm),       static_cast<float>(s.toneHz),
                                 static_cast<float>(s.levelDbfs), static_cast<float>(s.snrDb),
                                 s.keyDown ? 1 : 0,               s.signalFound ? 1 : 0};
    return TOLVANE_MORSE_DECODE_OK;
}

extern "C" TOLVANE_MORSE_API void MorseDecoderDestroy(MorseDecoder *decoder) noexcept { delete decoder; }

extern "C" TOLVANE_MORSE_API int32_t MorseDecoderVersion(void) noexcept { return TOLVANE_MORSE_VERSION_NUMBER; }

// ---- The skimmer

struct MorseSkimmer {
    MorseSkimmer(double rate, double low, double high) : skimmer(rate, low, high) {}
    tolvane::decode::Skimmer skimmer;
};

namespace {

// The signals a caller sees, low tone first; null for an id not listed.
std::vector<tolvane::decode::SkimmedSignal *> Listed(const MorseSkimmer *skimmer) {
    std::vector<tolvane::decode::SkimmedSignal *> listed;
    auto &s = const_cast<MorseSkimmer *>(skimmer)->skimmer;
    for (std::size_t i = 0; i < s.size(); ++i) {
        tolvane::decode::SkimmedSignal &signal = s.signal(i);
        if (signal.Plausible() && (signal.active || !signal.text.empty())) {
            listed.push_back(&signal);
        }
    }
    std::sort(listed.begin(), listed.end(), [](const auto *a, const auto *b) { return a->toneHz < b->toneHz; });
    return listed;
}

} // namespace

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerCreate(int32_t sampleRate, float lowHz, float highHz,
                                                        MorseSkimmer **skimmer) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    *skimmer = nullptr;
    if (sampleRate < kLowestRate || sampleRate > kHighestRate) {
        return TOLVANE_MORSE_DECODE_BAD_RATE;
    }
    if (!(lowHz >= tolvane::decode::Decoder::kLowestTone && highHz > lowHz &&
          highHz <= tolvane::decode::Skimmer::kHighestTone && highHz < sampleRate / 2.0f)) {
        return TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    return Guarded([&] { *skimmer = new MorseSkimmer(sampleRate, lowHz, highHz); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFeedFloat(MorseSkimmer *skimmer, const float *samples,
                                                           int32_t count) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, samples, count); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    return Guarded([&] { skimmer->skimmer.FeedSamples(samples, static_cast<std::size_t>(count)); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFeed(MorseSkimmer *skimmer, const int16_t *samples,
                                                      int32_t count) noexcept {
    if (const int32_t refused = CheckArguments(skimmer, samples, count); refused != TOLVANE_MORSE_DECODE_OK) {
        return refused;
    }
    return Guarded([&] {
        ForEachConverted(samples, count, [&](const float *block, std::size_t n) { skimmer->skimmer.FeedSamples(block, n); });
    });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerFlush(MorseSkimmer *skimmer) noexcept {
    if (skimmer == nullptr) {
        return TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    return Guarded([&] { skimmer->skimmer.Flush(); });
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerSignals(const MorseSkimmer *skimmer, MorseSkimmerSignal *signals,
                                                         int32_t capacity) noexcept {
    if (skimmer == nullptr || (signals == nullptr && capacity > 0)) {
        return -TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    try {
        const auto listed = Listed(skimmer);
        for (std::size_t i = 0; i < listed.size() && static_cast<int32_t>(i) < capacity; ++i) {
            const tolvane::decode::SkimmedSignal &s = *listed[i];
            signals[i] = MorseSkimmerSignal{s.id,
                                            static_cast<float>(s.toneHz),
                                            static_cast<float>(s.status.wpm),
                                            static_cast<float>(s.status.snrDb),
                                            s.active ? 1 : 0,
                                            static_cast<int32_t>(s.text.size())};
        }
        return static_cast<int32_t>(listed.size());
    } catch (...) {
        return -TOLVANE_MORSE_DECODE_NO_MEMORY;
    }
}

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerRead(MorseSkimmer *skimmer, int32_t id, char *text,
                                                      int32_t capacity) noexcept {
    if (skimmer == nullptr || (text == nullptr && capacity > 0)) {
        return -TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    for (std::size_t i = 0; i < skimmer->skimmer.size(); ++i) {
        tolvane::decode::SkimmedSignal &signal = skimmer->skimmer.signal(i);
        if (signal.id == id && signal.Plausible()) {
            return TakeText(signal.text, text, capacity);
        }
    }
    if (capacity > 0) {
        text[0] = '\0';
    }
    return 0;
}

extern "C" TOLVANE_MORSE_API void MorseSkimmerDestroy(MorseSkimmer *skimmer) noexcept { delete skimmer; }

extern "C" TOLVANE_MORSE_API int32_t MorseSkimmerTakeSpot(MorseSkimmer *skimmer, MorseSkimmerSpot *spot) noexcept {
    if (skimmer == nullptr || spot == nullptr) {
        return -TOLVANE_MORSE_DECODE_NULL_ARGUMENT;
    }
    if (spot->size < sizeof(MorseSkimmerSpot)) {
        return -TOLVANE_MORSE_DECODE_BAD_OPTION;
    }
    auto &spots = skimmer->skimmer.spots();
    if (spots.empty()) {
        return 0;
    }
    const tolvane::decode::SkimmedSpot &s = spots.front();
    MorseSkimmerSpot taken{};
    taken.size = sizeof taken;
    taken.id = s.id;
    s.call.call.copy(taken.call, sizeof taken.call - 1);
    s.call.kind.copy(taken.kind, sizeof taken.kind - 1);
    taken.toneHz = static_cast<float>(s.toneHz);
    taken.wpm = static_cast<float>(s.wpm);
    taken.snrDb = static_cast<float>(s.snrDb);
    taken.seconds = s.seconds;
    *spot = taken;
    spots.erase(spots.begin());
    return 1;
}
