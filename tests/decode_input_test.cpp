// SPDX-License-Identifier: MIT
// What a careless host feeds the decoder and the skimmer: samples that are
// not numbers or far beyond full scale, more input after Flush, and rates
// below the one the decoder works at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "morse_signal.h"

namespace {

using tolvane::test::CharacterErrorRate;
using tolvane::test::Conditions;
using tolvane::test::Station;

// 77 characters counting the spaces, keyed in every recording here and the reference for every
// error rate: a limit of 0.02 leaves room for about one wrong character, 0.05 for three, 0.10 for
// seven.
constexpr char kText[] = "CQ CQ DE DL1ABC DL1ABC PSE K = TNX FER CALL UR RST 599 599 QTH BERLIN = HW? K";

// One station at amplitude 0.5 whose keying starts 1 s in, so the tests share text and level and
// differ only in rate, tone, speed and noise.
std::vector<float> Recording(double rate, double toneHz, double wpm, double snrDb) {
    Conditions conditions;
    conditions.sampleRate = rate;
    conditions.snrDb = snrDb;
    return tolvane::test::Render({{kText, {wpm}, toneHz, 0.5, 1.0}}, conditions);
}

// Fed in pieces of random sizes, up to `longest`.
template <typename Feed> void FeedInPieces(const std::vector<float> &samples, std::size_t longest, Feed feed) {
    // A fixed seed gives the same piece sizes on every run, so a failure that depends on where the
    // input was split can be repeated.
    std::mt19937 random(4);
    for (std::size_t at = 0; at < samples.size();) {
        // The size runs from 1 to `longest`, so `at` advances on every pass; `longest` must not be
        // 0. The last piece is cut to what is left.
        const std::size_t n = std::min<std::size_t>(1 + random() % longest, samples.size() - at);
        feed(samples.data() + at, static_cast<int32_t>(n));
        at += n;
    }
}

// One stretch's text, with the status as it stood after that stretch was flushed and read out.
struct Decoded {
    std::string text;
    MorseDecoderStatus status{};
};

// Decodes each stretch in turn on one decoder, flushing after each.
std::vector<Decoded> Decode(int32_t rate, const std::vector<std::vector<float>> &stretches, std::size_t longest = 5000) {
    MorseDecoder *decoder = nullptr;
    // The zeros leave tone and speed for the decoder to find. EXPECT, not ASSERT, because gtest's
    // fatal checks return without a value and so need a void function.
    EXPECT_EQ(MorseDecoderCreate(rate, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    std::vector<Decoded> decoded;
    for (const auto &samples : stretches) {
        FeedInPieces(samples, longest, [&](const float *piece, int32_t n) {
            EXPECT_EQ(MorseDecoderFeedFloat(decoder, piece, n), TOLVANE_MORSE_DECODE_OK);
        });
        EXPECT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
        Decoded d;
        char piece[64];
        // Reads until nothing is left; a negative result, which is an error, ends the loop too.
        // `n` counts bytes, not characters.
        for (int32_t n; (n = MorseDecoderRead(decoder, piece, sizeof piece)) > 0;) {
            d.text.append(piece, static_cast<std::size_t>(n));
        }
        // The caller states the size of its struct before the call.
        d.status.size = sizeof d.status;
        EXPECT_EQ(MorseDecoderGetStatus(decoder, &d.status), TOLVANE_MORSE_DECODE_OK);
        decoded.push_back(d);
    }
    MorseDecoderDestroy(decoder);
    return decoded;
}

// The skimmer's text of each stretch, all its signals together; its
// status at the end into `status`, when given.
std::vector<std::string> Skim(int32_t rate, const std::vector<std::vector<float>> &stretches,
                              MorseSkimmerStatus *status = nullptr) {
    MorseSkimmer *skimmer = nullptr;
    // The upper edge of 3800 Hz stays below half of 8000, the lowest rate these tests pass in.
    EXPECT_EQ(MorseSkimmerCreate(rate, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    std::vector<std::string> texts;
    // Appends whatever each listed signal has ready. With a single station in the recording this
    // yields one running text; a second signal found by mistake would mix its characters in and
    // raise the error rate.
    const auto collect = [&](std::string &text) {
        MorseSkimmerSignal signals[16];
        signals[0].size = sizeof signals[0];
        const int32_t count = MorseSkimmerSignals(skimmer, signals, 16);
        // The bound keeps the loop inside the array should the count exceed 16, and a negative
        // count runs it zero times.
        for (int32_t i = 0; i < std::min(count, 16); ++i) {
            char piece[64];
            for (int32_t n; (n = MorseSkimmerRead(skimmer, signals[i].id, piece, sizeof piece)) > 0;) {
                text.append(piece, static_cast<std::size_t>(n));
            }
        }
    };
    for (const auto &samples : stretches) {
        std::string text;
        FeedInPieces(samples, 5000, [&](const float *piece, int32_t n) {
            EXPECT_EQ(MorseSkimmerFeedFloat(skimmer, piece, n), TOLVANE_MORSE_DECODE_OK);
            collect(text);
        });
        EXPECT_EQ(MorseSkimmerFlush(skimmer), TOLVANE_MORSE_DECODE_OK);
        // The flush can release the last characters, so the signals are read once more before the
        // next stretch begins.
        collect(text);
        texts.push_back(text);
    }
    if (status != nullptr) {
        status->size = sizeof *status;
        EXPECT_EQ(MorseSkimmerGetStatus(skimmer, status), TOLVANE_MORSE_DECODE_OK);
    }
    MorseSkimmerDestroy(skimmer);
    return texts;
}

// One bad sample (or a few) once the decoder is well into the text: the
// rest of the text still comes out, and the samples are counted.
TEST(DecodeInputTest, SamplesThatAreNotSamplesDoNotStopTheDecoding) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        float value;
        int count; // in a row
        // The `badSamples` expected, exactly. 1.5 is beyond full scale yet must count as 0.
        int64_t counted;
    };
    const Case cases[] = {
        {"one NaN", kNan, 1, 1},          {"one +Inf", kInf, 1, 1},    {"one -Inf", -kInf, 1, 1},
        {"one 1e30", 1e30f, 1, 1},        {"one -1e30", -1e30f, 1, 1}, {"the largest float", 3.4e38f, 1, 1},
        {"a burst of 80 NaN", kNan, 80, 80}, {"1.5, loud but real", 1.5f, 1, 0},
    };
    for (const double rate : {8000.0, 44100.0}) {
        const auto clean = Recording(rate, 800, 22, 20);
        for (const Case &c : cases) {
            auto samples = clean;
            const std::size_t at = samples.size() / 4;
            // Overwrites samples in place, so length and timing stay those of the clean recording.
            // Even the burst is short: 80 samples last 10 ms at 8000 Hz, against a dit of about 55
            // ms at 22 wpm (1.2 s / 22).
            std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at), c.count, c.value);
            const Decoded decoded = Decode(static_cast<int32_t>(rate), {samples}).front();
            EXPECT_LE(CharacterErrorRate(decoded.text, kText), 0.05) << c.what << " at " << rate << ": " << decoded.text;
            EXPECT_EQ(decoded.status.badSamples, c.counted) << c.what << " at " << rate;
            MorseSkimmerStatus skimmerStatus{};
            const std::string skimmed = Skim(static_cast<int32_t>(rate), {samples}, &skimmerStatus).front();
            EXPECT_LE(CharacterErrorRate(skimmed, kText), 0.10) << "skimmed, " << c.what << " at " << rate << ": " << skimmed;
            EXPECT_EQ(skimmerStatus.badSamples, c.counted) << "skimmed, " << c.what << " at " << rate;
        }
    }
}

// Flush ends a stretch of the stream; another may follow, at any rate.
TEST(DecodeInputTest, FeedingGoesOnAfterFlush) {
    for (const int32_t rate : {8000, 44100, 48000}) {
        const auto samples = Recording(rate, 650, 25, 20);
        // The same recording three times on one decoder, so a later stretch that reads worse
        // points to something carried over the flush.
        const auto decoded = Decode(rate, {samples, samples, samples});
        ASSERT_EQ(decoded.size(), 3u);
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_LE(CharacterErrorRate(decoded[i].text, kText), 0.02) << rate << ", stretch " << i << ": " << decoded[i].text;
        }
        const auto skimmed = Skim(rate, {samples, samples});
        for (std::size_t i = 0; i < skimmed.size(); ++i) {
            EXPECT_LE(CharacterErrorRate(skimmed[i], kText), 0.05) << "skimmed at " << rate << ", stretch " << i << ": " << skimmed[i];
        }
    }
}

TEST(DecodeInputTest, RatesBelowTheWorkRateDecode) {
    struct Case {
        int32_t rate;
        double toneHz;
        double wpm;
    };
    // Each tone lies below half its rate, as it must to be represented: 1500 under 2000, 2400
    // under 3000.
    const Case cases[] = {{4000, 600, 18}, {4000, 1500, 30}, {6000, 900, 22}, {6000, 2400, 14}};
    for (const Case &c : cases) {
        const Decoded decoded = Decode(c.rate, {Recording(c.rate, c.toneHz, c.wpm, 15)}).front();
        EXPECT_LE(CharacterErrorRate(decoded.text, kText), 0.02) << c.rate << ": " << decoded.text;
        // Checks the tone as well as the text, since a slip in handling the rate could shift the
        // reported frequency while the keying still reads correctly.
        EXPECT_NEAR(decoded.status.toneHz, c.toneHz, 10) << c.rate;
    }
    MorseDecoder *decoder = nullptr;
    ASSERT_EQ(MorseDecoderCreate(3999, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK); // decisions may come slower
    const float sample = 0;
    // The refusal comes with the first samples, not at creation. 3999 is one below the 4000
    // decoded above, which pins the lowest rate for samples.
    EXPECT_EQ(MorseDecoderFeedFloat(decoder, &sample, 1), TOLVANE_MORSE_DECODE_BAD_RATE);
    MorseDecoderDestroy(decoder);
}

} // namespace
