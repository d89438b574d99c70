// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sample_guard.h"

namespace {

using tolvane::dsp::SampleGuard;

TEST(DspSampleGuardTest, MendsAndCountsWhatIsNotASample) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Read from a default guard, so that the cases follow the limit it is set to.
    const float loudest = SampleGuard().settings().loudest;
    struct Case {
        float in;
        float out;
        int repaired;
    };
    // NaN and the infinities become 0, while a finite value beyond the limit is cut to the limit
    // with its sign kept: -1e30 gives -loudest. A value exactly at the limit passes and is not
    // counted.
    const Case cases[] = {
        {0.5f, 0.5f, 0},           {-1.0f, -1.0f, 0},           {1.5f, 1.5f, 0}, // beyond full scale, yet real
        {loudest, loudest, 0},     {std::nanf(""), 0.0f, 1},    {-std::nanf(""), 0.0f, 1},
        {kInf, 0.0f, 1},           {-kInf, 0.0f, 1},            {1e30f, loudest, 1},
        {-1e30f, -loudest, 1},     {loudest * 2, loudest, 1},   {std::numeric_limits<float>::max(), loudest, 1},
    };
    for (const Case &c : cases) {
        SampleGuard guard;
        std::vector<float> out;
        guard.Process(&c.in, 1, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(guard.repaired(), c.repaired) << c.in;
        // Pass mends the same, and hands the input back where it needs none.
        SampleGuard passing;
        std::vector<float> passed;
        const float *given = passing.Pass(&c.in, 1, passed);
        // The pointer itself tells whether anything was mended: it is the input's own exactly when
        // the count stays 0.
        EXPECT_EQ(given == &c.in, c.repaired == 0) << c.in;
        EXPECT_EQ(given[0], c.out) << c.in;
        EXPECT_EQ(passing.repaired(), c.repaired) << c.in;
    }
}

TEST(DspSampleGuardTest, CountsOverBlocksUntilReset) {
    SampleGuard guard;
    std::vector<float> out;
    const float block[] = {0.1f, std::nanf(""), 0.2f, 1e30f};
    guard.Process(block, 4, out);
    // Each call replaces what `out` held, so four values are expected below and not eight, while
    // the count runs on: the NaN and the 1e30 make two repairs a block, four in all.
    guard.Process(block, 4, out);
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.0f, 0.2f, guard.settings().loudest}));
    EXPECT_EQ(guard.repaired(), 4);
    guard.Reset();
    EXPECT_EQ(guard.repaired(), 0);
}

} // namespace
