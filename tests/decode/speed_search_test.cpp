// SPDX-License-Identifier: MIT
// The speed search on baseband made to order: the speed found at every
// speed, none in noise alone, the noise before the sender trimmed, and a
// speed followed wrongly put right.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "morse_signal.h"
#include "speed_search.h"
#include "units.h"

namespace {

using tolvane::decode::SpeedCheck;
using tolvane::decode::SpeedSearch;
using tolvane::decode::TimingDecoder;
using tolvane::dsp::Baseband;

constexpr double kRate = 500; // the decoder's baseband rate
constexpr char kText[] = "CQ CQ DE W1AW W1AW K TEST 73";

// The text keyed at `wpm` in baseband, amplitude 1 in noise of variance
// `noise`, after `leadSeconds` of the noise alone.
std::vector<Baseband> Keyed(double wpm, double noise, double leadSeconds = 0.2, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0, static_cast<float>(std::sqrt(noise / 2)));
    std::vector<Baseband> values(static_cast<std::size_t>(leadSeconds * kRate), Baseband{0, 0});
    tolvane::test::Keying keying;
    keying.wpm = wpm;
    for (const auto &run : tolvane::test::KeyText(kText, keying)) {
        values.insert(values.end(), static_cast<std::size_t>(std::lround(run.seconds * kRate)),
                      run.down ? Baseband{0.6F, 0.8F} : Baseband{0, 0});
    }
    values.insert(values.end(), static_cast<std::size_t>(kRate), Baseband{0, 0});
    for (Baseband &v : values) {
        v += Baseband{normal(random), normal(random)};
    }
    return values;
}

TEST(SpeedSearchTest, FindsTheSpeedAtEverySpeed) {
    const SpeedSearch search(kRate);
    for (const double wpm : {5.0, 8.0, 12.0, 20.0, 30.0, 45.0, 60.0}) {
        std::vector<Baseband> values = Keyed(wpm, 0.01);
        const std::optional<TimingDecoder> found = search.FirstSpeed(values);
        ASSERT_TRUE(found.has_value()) << wpm << " wpm";
        EXPECT_NEAR(found->Wpm() / wpm, 1.0, 0.1) << wpm << " wpm";
        const double dit = tolvane::dsp::DitSeconds(wpm);
        EXPECT_GT(search.FitAt(values, dit), search.FitAt(values, dit / 3)) << wpm << " wpm: the speed fits best";
    }
}

// Deep in noise (the noise's variance three times the tone's power, about
// -5 dB in 500 Hz) the shortest filter reads noise as keying far faster
// than a slow sender, and fits enough marks by chance to win his first
// seconds. The first speed found is the sender's, or none yet (more
// seconds are waited for); nor is a fast sender taken for the slower one
// his marks run together into through a long filter.
TEST(SpeedSearchTest, TheFirstSpeedInDeepNoiseIsTheSenders) {
    const SpeedSearch search(kRate);
    const struct {
        double wpm;
        double noise;
    } cases[] = {{12, 3.0}, {30, 1.0}};
    for (const auto &c : cases) {
        int found = 0;
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            std::vector<Baseband> values = Keyed(c.wpm, c.noise, 0.2, seed);
            values.resize(static_cast<std::size_t>(5 * kRate)); // the first seconds, as the decoder looks
            if (const std::optional<TimingDecoder> first = search.FirstSpeed(values)) {
                ++found;
                EXPECT_NEAR(first->Wpm() / c.wpm, 1.0, 0.25) << c.wpm << " wpm, seed " << seed;
            }
        }
        EXPECT_GE(found, 20) << c.wpm << " wpm: found on most";
    }
}

TEST(SpeedSearchTest, FindsNoSpeedInNoiseAlone) {
    const SpeedSearch search(kRate);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::normal_distribution<float> normal(0, 0.7F);
        std::vector<Baseband> noise(static_cast<std::size_t>(5 * kRate));
        for (Baseband &v : noise) {
            v = {normal(random), normal(random)};
        }
        EXPECT_FALSE(search.FirstSpeed(noise).has_value()) << "seed " << seed;
    }
}

TEST(SpeedSearchTest, TrimsTheNoiseBeforeTheSender) {
    const SpeedSearch search(kRate);
    for (const double lead : {0.2, 2.0, 4.0}) {
        std::vector<Baseband> values = Keyed(20, 0.1, lead);
        const std::size_t keyed = values.size() - static_cast<std::size_t>(lead * kRate);
        search.TrimLeadingNoise(values);
        // Kept: the keying, and before it half a second and what the
        // window the onset is judged over takes in early (up to its half
        // second, and the filter's).
        EXPECT_GE(values.size(), keyed) << lead << " s";
        EXPECT_LE(values.size(), keyed + static_cast<std::size_t>(1.2 * kRate)) << lead << " s";
    }
}

// A sender read at a speed far off (the first speed found on noise, or a
// new sender): the check finds the speed the keying shows.
TEST(SpeedSearchTest, TheCheckPutsAWrongSpeedRight) {
    const struct {
        double sent;
        double followed;
        bool put;
    } cases[] = {{15, 40, true}, {30, 10, true}, {20, 20, false}};
    for (const auto &c : cases) {
        SpeedCheck check(kRate);
        TimingDecoder followed(1.0 / kRate, c.followed);
        std::optional<TimingDecoder> found;
        for (int repeat = 0; repeat < 3 && !found; ++repeat) {
            for (const Baseband v : Keyed(c.sent, 0.01, 0.2, static_cast<uint32_t>(repeat + 1))) {
                followed.Tick(std::abs(v) > 0.5F);
                if (std::optional<TimingDecoder> now = check.Push(v, followed); now && !found) {
                    found = now;
                }
            }
        }
        EXPECT_EQ(found.has_value(), c.put) << c.sent << " wpm followed at " << c.followed;
        if (found) {
            EXPECT_NEAR(found->Wpm() / c.sent, 1.0, 0.15) << c.sent << " wpm";
        }
    }
}

} // namespace
