// SPDX-License-Identifier: MIT
// The level follower: the peak of the window centred span values back,
// against a brute-force look at the same values, whatever the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "level_follower.h"

namespace {

using tolvane::dsp::LevelFollower;

TEST(DspLevelFollowerTest, GivesThePeakAroundTheValueSpanBack) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> level(0, 1);
    std::vector<double> in(500);
    for (double &v : in) {
        v = level(random);
    }
    // Long runs of one value and of rising and falling ones, where a
    // queue of maxima is easiest to get wrong.
    std::fill(in.begin() + 100, in.begin() + 160, 0.5);
    for (int i = 0; i < 40; ++i) {
        in[200 + static_cast<std::size_t>(i)] = i / 40.0;
        in[240 + static_cast<std::size_t>(i)] = 1 - i / 40.0;
    }
    for (const int span : {1, 3, 8, 40}) {
        LevelFollower follower({span});
        std::vector<double> out;
        follower.Process(in.data(), in.size(), out);
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            const std::size_t from = i >= static_cast<std::size_t>(2 * span) ? i - static_cast<std::size_t>(2 * span) : 0;
            EXPECT_EQ(out[i], *std::max_element(in.begin() + static_cast<std::ptrdiff_t>(from),
                                                in.begin() + static_cast<std::ptrdiff_t>(i) + 1))
                << "span " << span << " at " << i;
        }
    }
}

TEST(DspLevelFollowerTest, BlocksAndResetChangeNothing) {
    std::vector<double> in;
    for (int i = 0; i < 300; ++i) {
        in.push_back((i * 37 % 101) / 101.0);
    }
    LevelFollower whole({5});
    std::vector<double> reference;
    whole.Process(in.data(), in.size(), reference);
    LevelFollower follower({5});
    std::vector<double> out;
    for (std::size_t at = 0; at < in.size(); at += 7) {
        std::vector<double> piece;
        follower.Process(in.data() + at, std::min<std::size_t>(7, in.size() - at), piece);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(out, reference);
    follower.Reset();
    follower.Process(in.data(), in.size(), out);
    EXPECT_EQ(out, reference);
}

} // namespace
