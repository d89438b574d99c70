// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "fft.h"
#include "units.h"

namespace {

using tolvane::dsp::kPi;
using tolvane::dsp::RealFft;

// The reference, straight from the definition and in double: squared magnitudes with no scaling,
// so 16 ones would give 256 in bin 0. Bins past n / 2 mirror the lower ones for real input, which
// leaves n / 2 + 1.
std::vector<double> DirectPower(const std::vector<float> &frame) {
    const std::size_t n = frame.size();
    std::vector<double> power(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum{0, 0};
        for (std::size_t t = 0; t < n; ++t) {
            sum += static_cast<double>(frame[t]) * std::polar(1.0, -2 * kPi * static_cast<double>(k * t) / static_cast<double>(n));
        }
        power[k] = std::norm(sum);
    }
    return power;
}

TEST(DspFftTest, PowerMatchesADirectDft) {
    // A fixed seed gives the same frames on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1, 1);
    for (const std::size_t size : {4u, 8u, 64u, 512u, 1024u}) {
        std::vector<float> frame(size);
        for (std::size_t t = 0; t < size; ++t) {
            // Noise with a tone between bins and a DC offset: every bin, both ends.
            frame[t] = 0.3f * sample(random) + std::sin(2 * static_cast<float>(kPi) * 5.3f * static_cast<float>(t) / static_cast<float>(size)) + 0.2f;
        }
        RealFft fft({size});
        std::vector<float> power;
        fft.Process(frame.data(), frame.size(), power);
        const std::vector<double> expected = DirectPower(frame);
        // Must stop the test on a mismatch, since the loop below indexes power by the length of
        // expected.
        ASSERT_EQ(power.size(), expected.size());
        double peak = 0;
        for (const double p : expected) {
            peak = std::max(peak, p);
        }
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // The error allowed is a share of the largest bin: float rounding follows the
            // strongest parts of the frame, and a bin near zero could not meet a bound relative to
            // itself.
            EXPECT_NEAR(power[k], expected[k], 1e-5 * peak) << "size " << size << ", bin " << k;
        }
    }
}

TEST(DspFftTest, AFrameOfTheWrongSizeGivesNothing) {
    RealFft fft({16});
    std::vector<float> frame(15, 1.0f);
    // Filled beforehand, so that an empty result shows Process cleared it and did not just leave
    // it alone.
    std::vector<float> power(3, 1.0f);
    fft.Process(frame.data(), frame.size(), power);
    EXPECT_TRUE(power.empty());
}

} // namespace
