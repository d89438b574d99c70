// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "demodulator.h"
#include "dsp_pieces.h"
#include "units.h"

namespace {

using tolvane::dsp::Baseband;
using tolvane::dsp::Demodulator;
using tolvane::dsp::kPi;

// The phase starts from zero at sample 0 on each call, so two tones fed one after the other meet
// with a jump, and a test that reads values after such a change must let them settle first.
std::vector<float> Tone(double hz, double amplitude, std::size_t count, double rate = 8000) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(amplitude * std::cos(2 * kPi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

std::vector<Baseband> Demodulate(Demodulator &demodulator, const std::vector<float> &samples, std::size_t piece) {
    return tolvane::test::ProcessInPieces<Baseband>(demodulator, samples, piece);
}

TEST(DspDemodulatorTest, ATuneOffByAFewHertzTurnsAtThatRateWithHalfTheAmplitude) {
    struct Case {
        double toneHz;
        double offsetHz;
        double amplitude;
    };
    const Case cases[] = {{700, 0, 0.5}, {700, 5, 0.5}, {1200, -12, 0.1}, {300, 20, 1.0}};
    for (const Case &c : cases) {
        Demodulator demodulator({8000, c.toneHz});
        const auto baseband = Demodulate(demodulator, Tone(c.toneHz + c.offsetHz, c.amplitude, 16000), 16000);
        // Two seconds at 8000 samples a second, one value from each 16 samples: 16000 / 16 = 1000.
        ASSERT_EQ(baseband.size(), 1000u);
        // The image at twice the tone is left to the filters after: a
        // ripple on each value, nearly gone in the mean (what stays of it
        // turns the mean by up to 0.03).
        double magnitude = 0;
        std::complex<double> turns{0, 0};
        // Starts at 1 because each turn needs the value before it; the mean below therefore
        // divides by size() - 1.
        for (std::size_t i = 1; i < baseband.size(); ++i) {
            // A real cosine is two halves turning opposite ways, and only one of them is brought
            // near 0 Hz, so amplitude 0.5 reads as 0.25, here give or take 0.05.
            ASSERT_NEAR(std::abs(baseband[i]), c.amplitude / 2, 0.1 * c.amplitude) << c.toneHz << " Hz, value " << i;
            magnitude += std::abs(baseband[i]);
            // The product's angle is the turn from one value to the next. Summing the products
            // before taking the angle lets the ripple average out and avoids averaging angles that
            // could wrap.
            turns += std::complex<double>(baseband[i] * std::conj(baseband[i - 1]));
        }
        EXPECT_NEAR(magnitude / static_cast<double>(baseband.size() - 1), c.amplitude / 2, 0.01 * c.amplitude) << c.toneHz;
        // At 500 values a second, 5 Hz is 0.063 radians a value and -12 Hz is -0.151, so the sign
        // tells which side of the tuning the tone lies.
        EXPECT_NEAR(std::arg(turns), 2 * kPi * c.offsetHz / demodulator.outputRate(), 0.04) << c.toneHz;
    }
}

TEST(DspDemodulatorTest, TheValuesDoNotDependOnHowTheInputIsCut) {
    const auto samples = Tone(705, 0.5, 5000);
    Demodulator whole({8000, 700});
    const auto expected = Demodulate(whole, samples, samples.size());
    // 5000 / 16 rounds down to 312: the last 8 samples do not fill a value and give none.
    EXPECT_EQ(expected.size(), 5000u / Demodulator::kDecimation);
    for (const std::size_t piece : {1u, 7u, 16u, 1000u}) {
        Demodulator cut({8000, 700});
        EXPECT_EQ(Demodulate(cut, samples, piece), expected) << "pieces of " << piece;
    }
    // The 5000 samples leave a part-filled value and a running phase behind, which would shift all
    // that follows if Reset kept them.
    whole.Reset();
    EXPECT_EQ(Demodulate(whole, samples, 333), expected) << "after Reset";
}

TEST(DspDemodulatorTest, SetToneRetunesFromTheNextSample) {
    Demodulator demodulator({8000, 1000});
    std::vector<Baseband> out;
    const auto first = Tone(1000, 0.5, 1600);
    demodulator.Process(first.data(), first.size(), out);
    EXPECT_NEAR(std::abs(out.back()), 0.25, 0.01);
    demodulator.SetTone(1500);
    EXPECT_EQ(demodulator.tone(), 1500);
    const auto second = Tone(1500, 0.5, 1600);
    demodulator.Process(second.data(), second.size(), out);
    EXPECT_NEAR(std::abs(out.back()), 0.25, 0.01);
    // Only the last value is read, once the change of tone has passed through.
    demodulator.Process(first.data(), first.size(), out); // 1000 Hz is now far off
    EXPECT_LT(std::abs(out.back()), 0.02);
}

} // namespace
