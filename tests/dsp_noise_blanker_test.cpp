// SPDX-License-Identifier: MIT
// The noise blanker on audio made to order: crashes in noise go, a tone
// under a crash runs on, and what is not a crash passes untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "noise_blanker.h"

namespace {

using tolvane::dsp::NoiseBlanker;

constexpr double kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

using Span = NoiseBlanker::Span;

// Everything out, in blocks of `block` samples, through Pass where
// `inPlace`; the stretches filled, taken after each block, into `filled`.
std::vector<float> Blanked(NoiseBlanker &blanker, const std::vector<float> &in, std::size_t block = 700,
                           std::vector<Span> *filled = nullptr, bool inPlace = false) {
    std::vector<float> out;
    std::vector<float> piece;
    std::vector<Span> spans;
    const auto take = [&] {
        blanker.TakeFilled(spans);
        if (filled != nullptr) {
            filled->insert(filled->end(), spans.begin(), spans.end());
        }
    };
    for (std::size_t at = 0; at < in.size(); at += block) {
        const std::size_t count = std::min(block, in.size() - at);
        if (inPlace) {
            std::size_t given = 0;
            const float *passed = blanker.Pass(in.data() + at, count, piece, given);
            out.insert(out.end(), passed, passed + given);
        } else {
            blanker.Process(in.data() + at, count, piece);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        take();
    }
    blanker.Flush(piece);
    out.insert(out.end(), piece.begin(), piece.end());
    take();
    return out;
}


struct Audio {
    std::vector<float> samples;
    std::vector<float> tone; // the tone alone
};

// Two seconds of white noise (RMS `sigma`) with a steady tone of
// amplitude `tone`, and a crash at 1 s: RMS 30 sigma, decaying in 10 ms.
Audio WithCrash(double sigma, double tone, bool crash = true) {
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, 1);
    Audio a;
    for (int i = 0; i < 2 * static_cast<int>(kRate); ++i) {
        const double t = i / kRate;
        const double sine = tone * std::sin(2 * kPi * 700 * t);
        double x = sine + sigma * normal(random);
        if (crash && t >= 1.0) {
            x += 30 * sigma * std::exp(-(t - 1.0) / 0.010) * normal(random);
        }
        a.samples.push_back(static_cast<float>(x));
        a.tone.push_back(static_cast<float>(sine));
    }
    return a;
}

double Energy(const std::vector<float> &v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(v[i]) * v[i];
    }
    return sum;
}

TEST(DspNoiseBlankerTest, ACrashInNoiseIsBlankedAndTheRestPasses) {
    const Audio a = WithCrash(0.01, 0);
    NoiseBlanker blanker;
    std::vector<Span> filled;
    const std::vector<float> out = Blanked(blanker, a.samples, 700, &filled);
    ASSERT_EQ(out.size(), a.samples.size());
    const auto crash = static_cast<std::size_t>(kRate);
    const auto after = crash + static_cast<std::size_t>(0.1 * kRate);
    // One stretch not heard: from the 2 ms window the crash rose in to past
    // its loudest tail (below 5 sigma after 18 ms), and within a crash's
    // longest blank.
    ASSERT_GE(filled.size(), 1u);
    EXPECT_EQ(filled[0].heard, 0.0);
    EXPECT_GE(filled[0].begin, static_cast<int64_t>(crash) - 16);
    EXPECT_LE(filled[0].begin, static_cast<int64_t>(crash));
    EXPECT_GE(filled[0].end, static_cast<int64_t>(crash + 0.018 * kRate));
    EXPECT_LE(filled[0].end, static_cast<int64_t>(crash + 0.15 * kRate));
    // The crash's energy was 45 times that of the noise in its 100 ms.
    EXPECT_LT(Energy(out, crash - 32, after), 2 * Energy(a.samples, crash - 32 - (after - crash), crash - 32));
    EXPECT_GT(blanker.blanked(), 0);
    for (std::size_t i = 0; i + 32 < crash; ++i) {
        ASSERT_EQ(out[i], a.samples[i]) << i;
    }
    // The rest of the tail is heard, through more noise the closer to the
    // crash: the stretches after the one filled follow on from it, each
    // with the share of its noise that is the background's. Its power is
    // 900 e^(-t / 5 ms) times the noise's: near the end of the fill (about
    // 20 ms) 10 to 20 times, about the noise's own by 35 ms, a tenth of it
    // by 45 ms.
    ASSERT_GE(filled.size(), 3u);
    double firstHeard = 1;
    double lastHeard = 0;
    for (std::size_t s = 1; s < filled.size(); ++s) {
        EXPECT_EQ(filled[s].begin, filled[s - 1].end) << s;
        EXPECT_GT(filled[s].heard, 0.0) << s;
        EXPECT_LT(filled[s].heard, 1.0) << s;
        firstHeard = std::min(firstHeard, s <= 2 ? filled[s].heard : 1.0);
        lastHeard = std::max(lastHeard, s + 2 >= filled.size() ? filled[s].heard : 0.0);
    }
    EXPECT_LT(firstHeard, 0.2);
    EXPECT_GT(lastHeard, 0.3);
    EXPECT_GE(filled.back().end, static_cast<int64_t>(crash + 0.025 * kRate));
    EXPECT_LE(filled.back().end, static_cast<int64_t>(crash + 0.060 * kRate));
}

TEST(DspNoiseBlankerTest, ATonesMarkRunsOnThroughACrash) {
    const Audio a = WithCrash(0.01, 0.02); // +12 dB in 500 Hz
    NoiseBlanker blanker;
    const std::vector<float> out = Blanked(blanker, a.samples);
    ASSERT_EQ(out.size(), a.samples.size());
    // Where the crash was blanked, the fill holds the tone: its projection
    // on the tone is near the tone's own energy.
    const auto crash = static_cast<std::size_t>(kRate);
    double along = 0;
    double tone = 0;
    for (std::size_t i = crash; i < crash + 160; ++i) {
        along += static_cast<double>(out[i]) * a.tone[i];
        tone += static_cast<double>(a.tone[i]) * a.tone[i];
    }
    EXPECT_GT(along, 0.7 * tone);
    EXPECT_LT(along, 1.3 * tone);
}

// A strong tone keyed out of silence, with no noise at all, is not a crash,
// however far it stands above the silence before it; nor is a tone keyed
// hard, every mark starting at full amplitude.
TEST(DspNoiseBlankerTest, KeyingWithNoNoiseIsNeverBlanked) {
    std::vector<float> keyed;
    for (int mark = 0; mark < 20; ++mark) {
        keyed.insert(keyed.end(), 480 + 37 * mark, 0.0f);
        for (int i = 0; i < 480 * (1 + mark % 3); ++i) {
            keyed.push_back(static_cast<float>(0.85 * std::sin(2 * kPi * (450 + 40 * mark) * i / kRate)));
        }
    }
    NoiseBlanker blanker;
    EXPECT_EQ(Blanked(blanker, keyed), keyed);
    EXPECT_EQ(blanker.blanked(), 0);
}

// What a blank takes out is kept with it: the samples as they came are
// the fill plus the crash kept, and each window says how much of its noise
// is the floor, next to nothing where the crash rose (30 sigma: a
// thousandth) and more as it dies down (below 5 sigma at the blank's end:
// a twenty-fifth). The tail after it is given out as it came: nothing kept.
TEST(DspNoiseBlankerTest, ABlankKeepsTheCrashItTookOut) {
    const Audio a = WithCrash(0.01, 0.02);
    NoiseBlanker blanker;
    std::vector<Span> filled;
    const std::vector<float> out = Blanked(blanker, a.samples, 700, &filled);
    ASSERT_EQ(out.size(), a.samples.size());
    ASSERT_GE(filled.size(), 2u);
    const Span &blank = filled[0];
    ASSERT_EQ(blank.heard, 0.0);
    const auto length = static_cast<std::size_t>(blank.end - blank.begin);
    ASSERT_EQ(blank.crash.size(), length);
    ASSERT_EQ(blank.through.size(), (length + blanker.windowLength() - 1) / blanker.windowLength());
    for (std::size_t i = 0; i < length; ++i) {
        const auto at = static_cast<std::size_t>(blank.begin) + i;
        ASSERT_NEAR(out[at] + blank.crash[i], a.samples[at], 1e-6) << i;
    }
    for (const float through : blank.through) {
        EXPECT_GT(through, 0.0f);
        EXPECT_LT(through, 0.2f);
    }
    EXPECT_LT(blank.through.front(), 0.01f);
    EXPECT_GT(blank.through.back(), 5 * blank.through.front());
    for (std::size_t s = 1; s < filled.size(); ++s) {
        EXPECT_TRUE(filled[s].crash.empty()) << s;
        EXPECT_TRUE(filled[s].through.empty()) << s;
    }
}

TEST(DspNoiseBlankerTest, TheOutputDoesNotDependOnTheBlocks) {
    const Audio a = WithCrash(0.01, 0.02);
    NoiseBlanker whole;
    std::vector<Span> wholeFilled;
    const std::vector<float> reference = Blanked(whole, a.samples, a.samples.size(), &wholeFilled);
    EXPECT_FALSE(wholeFilled.empty());
    for (const std::size_t block : {1, 7, 333}) {
        NoiseBlanker blanker;
        std::vector<Span> filled;
        EXPECT_EQ(Blanked(blanker, a.samples, block, &filled), reference) << block;
        EXPECT_EQ(filled, wholeFilled) << block;
    }
    // Taken in place: whole windows, part windows, blocks that hold the
    // crash's start and blocks that start within its blank.
    for (const std::size_t block : {1, 16, 23, 4096}) {
        NoiseBlanker blanker;
        std::vector<Span> filled;
        EXPECT_EQ(Blanked(blanker, a.samples, block, &filled, true), reference) << block;
        EXPECT_EQ(filled, wholeFilled) << block;
    }
}

// Noise that rises and stays (a receiver switched on after a sound card's
// hiss) is no crash: blanked for a crash's length at most, then heard.
TEST(DspNoiseBlankerTest, NoiseThatStaysIsHeardAfterACrashsLength) {
    std::mt19937 random(5);
    std::normal_distribution<double> normal(0, 1);
    std::vector<float> in;
    for (int i = 0; i < 2 * static_cast<int>(kRate); ++i) {
        in.push_back(static_cast<float>((i < kRate ? 0.0003 : 0.05) * normal(random)));
    }
    NoiseBlanker blanker;
    const std::vector<float> out = Blanked(blanker, in);
    EXPECT_LT(blanker.blanked(), static_cast<int64_t>(0.16 * kRate));
    const auto later = static_cast<std::size_t>(1.2 * kRate);
    EXPECT_EQ(std::vector<float>(out.begin() + later, out.end()), std::vector<float>(in.begin() + later, in.end()));
}

TEST(DspNoiseBlankerTest, ResetForgetsTheLevel) {
    const Audio a = WithCrash(0.01, 0);
    NoiseBlanker blanker;
    const std::vector<float> first = Blanked(blanker, a.samples);
    blanker.Reset();
    EXPECT_EQ(blanker.blanked(), 0);
    EXPECT_EQ(blanker.level(), 0);
    EXPECT_EQ(Blanked(blanker, a.samples), first);
}

// A crash rising in the last few samples of a blanker's window, its first
// samples by chance on a smooth curve (as one crash in a hundred's are):
// those few loud samples are foretold by a predictor as a tone's are, but
// stand far above the window's RMS, as a tone's peak does not. Every
// crash is blanked (each was taken as a tone, which set the level at the
// crash's: the rest of it, and the crashes of the next second, went
// unblanked).
TEST(DspNoiseBlankerTest, CrashesRisingLateInAWindowAreBlankedEveryOne) {
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0, 1);
    constexpr double kSigma = 0.01;
    constexpr std::size_t kWindow = 16; // 2 ms at 8 kHz
    constexpr double kRise[] = {12, 24, 25, 14}; // in sigmas
    std::vector<std::size_t> onsets;
    for (std::size_t k = 0; k < 20; ++k) {
        // 0.2 s apart, from 0.5 s on, their rise the last 4 samples of a
        // window.
        onsets.push_back((250 + 100 * k) * kWindow + kWindow - 4);
    }
    std::vector<float> in;
    std::size_t next = 0;
    for (std::size_t i = 0; i < 5 * static_cast<std::size_t>(kRate); ++i) {
        while (next < onsets.size() && i >= onsets[next] + static_cast<std::size_t>(0.04 * kRate)) {
            ++next;
        }
        double x = kSigma * normal(random);
        if (next < onsets.size() && i >= onsets[next]) {
            const std::size_t n = i - onsets[next];
            x += kSigma * (n < 4 ? kRise[n] : 30 * std::exp(-static_cast<double>(n) / (0.005 * kRate)) * normal(random));
        }
        in.push_back(static_cast<float>(x));
    }
    NoiseBlanker blanker;
    std::vector<Span> filled;
    Blanked(blanker, in, 700, &filled);
    for (const std::size_t onset : onsets) {
        const bool blanked = std::any_of(filled.begin(), filled.end(), [&](const Span &s) {
            return s.heard == 0 && s.begin <= static_cast<int64_t>(onset) && s.end > static_cast<int64_t>(onset + kWindow);
        });
        EXPECT_TRUE(blanked) << onset;
    }
}

} // namespace
