// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "decimator.h"
#include "dsp_pieces.h"
#include "rate_adapter.h"
#include "units.h"

namespace {

using tolvane::dsp::kPi;
using tolvane::dsp::RateAdapter;

std::vector<float> Tone(double hz, std::size_t count, double rate) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

// The samples fed in pieces to a RateAdapter or a Decimator, and what the
// filter holds at the end.
template <typename Block>
std::vector<float> Adapt(Block &adapter, const std::vector<float> &samples, std::size_t piece) {
    std::vector<float> all = tolvane::test::ProcessInPieces<float>(adapter, samples, piece);
    std::vector<float> out;
    adapter.Flush(out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
}

// The frequency of the strongest of 1 Hz steps near `hz`, and its amplitude.
void Measure(const std::vector<float> &samples, double rate, double hz, double &foundHz, double &amplitude) {
    amplitude = 0;
    const std::size_t from = samples.size() / 4; // past the filter's start
    const std::size_t to = samples.size() * 3 / 4;
    for (double f = hz - 5; f <= hz + 5; f += 1) {
        std::complex<double> sum{0, 0};
        for (std::size_t i = from; i < to; ++i) {
            sum += static_cast<double>(samples[i]) * std::polar(1.0, -2 * kPi * f * static_cast<double>(i) / rate);
        }
        const double a = 2 * std::abs(sum) / static_cast<double>(to - from);
        if (a > amplitude) {
            amplitude = a;
            foundHz = f;
        }
    }
}

// A second of a 700 Hz tone of amplitude 0.5, come out at 8 kHz from `rate`.
void ExpectASecondOfTheTone(const std::vector<float> &out, double rate) {
    EXPECT_NEAR(static_cast<double>(out.size()), 8000, 20) << rate;
    double hz = 0;
    double amplitude = 0;
    Measure(out, 8000, 700, hz, amplitude);
    EXPECT_EQ(hz, 700) << rate;
    EXPECT_NEAR(amplitude, 0.5, 0.02) << rate;
}

TEST(DspRateAdapterTest, ATonesKeepsItsPitchAndLevelAtEveryRate) {
    for (const double rate : {4000.0, 6000.0, 8000.0, 11025.0, 44100.0, 48000.0, 192000.0}) {
        RateAdapter adapter({rate, 8000});
        const auto out = Adapt(adapter, Tone(700, static_cast<std::size_t>(rate), rate), 4096);
        ExpectASecondOfTheTone(out, rate);
    }
}

// A caller that needs only the band below passHz has it through the
// Decimator where the ratio fits (the same samples as the Decimator's own),
// and through libsoxr where it does not, the tone kept either way.
TEST(DspRateAdapterTest, ANarrowBandComesDownThroughTheDecimatorWhereItFits) {
    for (const double rate : {4000.0, 11025.0, 22050.0, 44100.0, 48000.0, 44099.0}) {
        RateAdapter adapter({rate, 8000, 3000});
        const auto samples = Tone(700, static_cast<std::size_t>(rate), rate);
        const auto out = Adapt(adapter, samples, 4096);
        ExpectASecondOfTheTone(out, rate);
        const tolvane::dsp::DecimatorSettings narrow{rate, 8000, 3000};
        if (tolvane::dsp::Decimator::Fits(narrow)) {
            tolvane::dsp::Decimator decimator(narrow);
            EXPECT_EQ(out, Adapt(decimator, samples, 4096)) << rate;
        }
    }
}

TEST(DspRateAdapterTest, PassesThroughAtTheSameRate) {
    RateAdapter adapter({8000, 8000});
    EXPECT_TRUE(adapter.passesThrough());
    const auto samples = Tone(700, 1000, 8000);
    EXPECT_EQ(Adapt(adapter, samples, 300), samples);
}

TEST(DspRateAdapterTest, TheOutputDoesNotDependOnHowTheInputIsCut) {
    const auto samples = Tone(900, 44100, 44100);
    RateAdapter whole({44100, 8000});
    const auto expected = Adapt(whole, samples, samples.size());
    for (const std::size_t piece : {1u, 100u, 4096u}) {
        RateAdapter cut({44100, 8000});
        EXPECT_EQ(Adapt(cut, samples, piece), expected) << "pieces of " << piece;
    }
}

// libsoxr takes no input after its end; a stream that goes on after a flush
// starts afresh, at every rate.
TEST(DspRateAdapterTest, InputMayFollowAFlushAsANewStream) {
    for (const double rate : {4000.0, 44100.0, 48000.0}) {
        const auto samples = Tone(700, static_cast<std::size_t>(rate / 2), rate);
        RateAdapter adapter({rate, 8000});
        const auto first = Adapt(adapter, samples, 1000);
        const auto again = Adapt(adapter, samples, 1000);
        EXPECT_EQ(again, first) << rate;
        adapter.Reset();
        EXPECT_EQ(Adapt(adapter, samples, 1000), first) << rate << " after Reset";
    }
}

} // namespace
