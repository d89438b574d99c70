// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "decimator.h"
#include "dsp_pieces.h"
#include "units.h"

namespace {

using tolvane::dsp::Decimator;
using tolvane::dsp::DecimatorSettings;
using tolvane::dsp::kPi;

constexpr double kOut = 8000;
constexpr double kPass = 3000;

std::vector<float> Tone(double hz, double seconds, double rate, double amplitude = 0.5) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

std::vector<float> Decimate(Decimator &decimator, const std::vector<float> &samples, std::size_t piece) {
    std::vector<float> all = tolvane::test::ProcessInPieces<float>(decimator, samples, piece);
    std::vector<float> out;
    decimator.Flush(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
}

// The amplitude at `hz` over the middle half, through a Hann window (so
// that a tone elsewhere leaks far below the alias rejection measured).
double Amplitude(const std::vector<float> &samples, double rate, double hz) {
    const std::size_t from = samples.size() / 4;
    const std::size_t to = samples.size() * 3 / 4;
    std::complex<double> sum{0, 0};
    double weights = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i - from) / static_cast<double>(to - from));
        sum += w * static_cast<double>(samples[i]) * std::polar(1.0, -2 * kPi * hz * static_cast<double>(i) / rate);
        weights += w;
    }
    return 2 * std::abs(sum) / weights;
}

// Where a tone at `hz` lands at the output rate.
double Folded(double hz) {
    double f = std::fmod(hz, kOut);
    return f > kOut / 2 ? kOut - f : f;
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// The response at each rate the decoder meets, printed as a table: the
// pass band (200 Hz to passHz) within a few hundredths of a dB, the band
// that would fold into it (outputRate - passHz up to the input's Nyquist)
// 65 dB down or more, and the roll-off between at the output's Nyquist.
TEST(DspDecimatorTest, PassBandFlatAndWhatFoldsIntoItHeldDown) {
    std::printf("%8s %5s %5s %12s %12s %12s %14s\n", "rate", "L/M", "taps", "ripple dB", "at 3.5k dB", "at 4k dB",
                "worst fold dB");
    for (const double rate : {11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
        const DecimatorSettings settings{rate, kOut, kPass};
        ASSERT_TRUE(Decimator::Fits(settings)) << rate;
        Decimator decimator(settings);
        double ripple = 0;
        for (double hz = 200; hz <= kPass; hz += 200) {
            const double gain = Amplitude(Decimate(decimator, Tone(hz, 0.5, rate), 4096), kOut, hz) / 0.5;
            ripple = std::max(ripple, std::abs(Db(gain)));
        }
        const double at3500 = Db(Amplitude(Decimate(decimator, Tone(3500, 0.5, rate), 4096), kOut, 3500) / 0.5);
        const double at4000 = Db(Amplitude(Decimate(decimator, Tone(3990, 0.5, rate), 4096), kOut, 3990) / 0.5);
        double worstFold = -1000;
        for (double hz = kOut - kPass; hz < rate / 2; hz += 250) {
            if (Folded(hz) > kPass) {
                continue; // folds above the band kept
            }
            const double fold = Db(Amplitude(Decimate(decimator, Tone(hz, 0.5, rate), 4096), kOut, Folded(hz)) / 0.5);
            worstFold = std::max(worstFold, fold);
        }
        int common = 1;
        for (int d = 1; d <= static_cast<int>(kOut); ++d) {
            if (static_cast<int>(rate) % d == 0 && static_cast<int>(kOut) % d == 0) {
                common = d;
            }
        }
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%d/%d", static_cast<int>(kOut) / common, static_cast<int>(rate) / common);
        std::printf("%8.0f %5s %5zu %12.4f %12.2f %12.2f %14.1f\n", rate, ratio, decimator.taps(), ripple, at3500, at4000,
                    worstFold);
        EXPECT_LT(ripple, 0.02) << rate;
        EXPECT_LT(worstFold, -65) << rate;
        EXPECT_LT(at4000, -3) << rate; // rolling off about the output's Nyquist
        EXPECT_GT(at4000, -9) << rate;
    }
}

// A tone keeps its time: a burst's edges come out where they went in, at
// the output's rate (the filter's delay taken out), however long the
// filter.
TEST(DspDecimatorTest, ABurstComesOutWhereItWentIn) {
    for (const double rate : {22050.0, 44100.0, 48000.0}) {
        std::vector<float> samples(static_cast<std::size_t>(rate), 0.0F);
        const auto start = static_cast<std::size_t>(0.3 * rate);
        const auto end = static_cast<std::size_t>(0.6 * rate);
        for (std::size_t i = start; i < end; ++i) {
            samples[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 700 * static_cast<double>(i) / rate));
        }
        Decimator decimator({rate, kOut, kPass});
        const auto out = Decimate(decimator, samples, 1000);
        EXPECT_EQ(out.size(), 8000u) << rate; // as long as the input
        // Where the power over a few cycles of the tone is half the
        // burst's: the window half over it.
        auto level = [&](std::size_t at) {
            double sum = 0;
            for (std::size_t i = at - 20; i < at + 20; ++i) {
                sum += static_cast<double>(out[i]) * out[i];
            }
            return std::sqrt(2 * sum / 40);
        };
        std::size_t rise = 0;
        while (rise < 7000 && level(rise + 20) < 0.5 * std::sqrt(0.5)) {
            ++rise;
        }
        std::size_t fall = 4000;
        while (fall < 7900 && level(fall + 20) > 0.5 * std::sqrt(0.5)) {
            ++fall;
        }
        EXPECT_NEAR(static_cast<double>(rise + 20), 0.3 * kOut, 1) << rate;
        EXPECT_NEAR(static_cast<double>(fall + 20), 0.6 * kOut, 1) << rate;
    }
}

TEST(DspDecimatorTest, TheOutputDoesNotDependOnHowTheInputIsCut) {
    const auto samples = Tone(900, 1, 22050);
    Decimator whole({22050, kOut, kPass});
    const auto expected = Decimate(whole, samples, samples.size());
    for (const std::size_t piece : {1u, 7u, 441u, 4096u}) {
        Decimator cut({22050, kOut, kPass});
        EXPECT_EQ(Decimate(cut, samples, piece), expected) << "pieces of " << piece;
    }
}

TEST(DspDecimatorTest, InputMayFollowAFlushAsANewStream) {
    const auto samples = Tone(700, 0.25, 48000);
    Decimator decimator({48000, kOut, kPass});
    const auto first = Decimate(decimator, samples, 1000);
    EXPECT_EQ(Decimate(decimator, samples, 1000), first);
    std::vector<float> out;
    decimator.Process(samples.data(), 500, out);
    decimator.Reset();
    EXPECT_EQ(Decimate(decimator, samples, 1000), first) << "after Reset";
}

// What it cannot do is said, for the caller to take another way.
TEST(DspDecimatorTest, FitsOnlyAWholeRatioDownwardsWithARoomyBand) {
    struct Case {
        double input;
        double pass;
        bool fits;
    };
    const Case cases[] = {
        {48000, 3000, true},   {44100, 3000, true},  {22050, 3000, true}, {8000, 3000, false}, // no lower
        {4000, 1500, false},   {44100.5, 3000, false},                                          // up; not whole
        {48000, 4000, false},  {48000, 0, false},                                               // no band left
        {44099, 3000, false},                                                                   // 8000/44099 phases
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Decimator::Fits({c.input, kOut, c.pass}), c.fits) << c.input << " " << c.pass;
    }
}

} // namespace
