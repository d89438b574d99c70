// SPDX-License-Identifier: MIT
// The AGC undone on recordings made to order: behind a receiver's AGC
// among static crashes the noise after each crash comes back to its level
// at rest (the AGC had pulled it down for a second) and the crash stands
// out of it again, for the blanker, from the first crash on; a keyed tone
// among crashes with no AGC, one behind an AGC with no crash, one in noise
// filtered to a receiver's CW filter, and a clean one come out as they went
// in. The same however the input is cut, and all of it once flushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "agc_undo.h"
#include "morse_signal.h"

namespace {

using tolvane::dsp::AgcUndo;
using tolvane::test::Conditions;
using tolvane::test::Station;

constexpr double kRate = 8000;

struct Case {
    std::string name;
    bool agc = false;
    double crashesPerSecond = 0;
    double snrDb = 10;
    bool cwFilter = false;
    bool undone = false; // whether the AGC should show itself
};

std::vector<float> Recording(const Case &c) {
    Conditions conditions;
    conditions.sampleRate = kRate;
    conditions.snrDb = c.snrDb;
    conditions.crashesPerSecond = c.crashesPerSecond;
    conditions.seed = 11;
    if (c.agc) {
        conditions.agcAttackMs = 2;
        conditions.agcDecayMs = 400;
    }
    if (c.cwFilter) {
        conditions.noiseLowHz = 300;
        conditions.noiseHighHz = 900;
    }
    std::vector<Station> stations{{"CQ CQ DE W1AW W1AW K TEST DE DL1ABC = UR RST 599 = NAME HANS", {22}, 700, 0.5, 0.5}};
    tolvane::test::FitUnderFullScale(stations, conditions);
    return tolvane::test::Render(stations, conditions);
}

std::vector<float> Undo(const std::vector<float> &in, std::size_t piece, bool *agc = nullptr) {
    AgcUndo undo({kRate});
    std::vector<float> out;
    std::vector<float> part;
    for (std::size_t i = 0; i < in.size(); i += piece) {
        undo.Process(in.data() + i, std::min(piece, in.size() - i), part);
        out.insert(out.end(), part.begin(), part.end());
    }
    if (agc != nullptr) {
        *agc = undo.agc();
    }
    undo.Flush(part);
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The noise power of each 20 ms from `from` seconds on (the mean square of
// the second differences, which take a tone of 700 Hz mostly out).
std::vector<double> NoisePowers(const std::vector<float> &samples, double from) {
    const auto block = static_cast<std::size_t>(0.02 * kRate);
    std::vector<double> powers;
    for (auto i = static_cast<std::size_t>(from * kRate); i + block <= samples.size(); i += block) {
        double sum = 0;
        for (std::size_t k = std::max<std::size_t>(i, 2); k < i + block; ++k) {
            const double d = static_cast<double>(samples[k]) - 2.0 * samples[k - 1] + samples[k - 2];
            sum += d * d;
        }
        powers.push_back(sum / static_cast<double>(block));
    }
    return powers;
}

double Quantile(std::vector<double> values, double q) {
    const auto at = static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[static_cast<std::size_t>(at)];
}

TEST(AgcUndoTest, GivesBackTheGainACrashTookOnlyBehindAnAgc) {
    const Case cases[] = {
        {"behind an AGC among crashes", true, 3, 10, false, true},
        {"among crashes, no AGC", false, 3, 10, false, false},
        {"behind an AGC, no crash", true, 0, 10, false, false},
        {"in a CW filter's noise", false, 0, 20, true, false},
        {"clean", false, 0, INFINITY, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = Recording(c);
        bool agc = false;
        const std::vector<float> out = Undo(in, 4096, &agc);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(agc, c.undone);
        if (!c.undone) {
            EXPECT_EQ(out, in);
            continue;
        }
        // Behind the AGC the middle of the noise swings by more than 10 dB
        // (pumped down by each crash) and the crashes stand hardly 25 dB
        // over its median; given back, the middle lies within 6 dB, and
        // the crashes stand 30 dB over it again.
        const std::vector<double> before = NoisePowers(in, 3);
        const std::vector<double> after = NoisePowers(out, 3);
        EXPECT_GT(Quantile(before, 0.8) / Quantile(before, 0.2), 10);
        EXPECT_LT(Quantile(after, 0.8) / Quantile(after, 0.2), 4);
        EXPECT_LT(Quantile(before, 1.0) / Quantile(before, 0.5), 400);
        EXPECT_GT(Quantile(after, 1.0) / Quantile(after, 0.5), 1000);
    }
}

// A real AGC shows itself by its first crash already: the noise after it
// falls far under the quietest noise of the second before (until the
// decay lets the gain back), where two crashes were waited for and the
// first seconds behind a busy AGC came out pumped. Without an AGC the
// noise after a crash falls only to where it was between crashes.
TEST(AgcUndoTest, AnAgcShowsItselfByItsFirstCrash) {
    const Case cases[] = {
        {"behind an AGC", true, 0.5, 10, false, true},
        {"no AGC", false, 0.5, 10, false, false},
        {"no AGC, busy crashes", false, 4, 6, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = Recording(c);
        // The first crash: the first 20 ms whose noise stands 20 times
        // over the median, found on the same recording without an AGC
        // (the same crashes, not pulled down); fed to 300 ms after it (the
        // crash and the 200 ms after it judged, no second crash yet).
        Case bare = c;
        bare.agc = false;
        const std::vector<double> powers = NoisePowers(Recording(bare), 0);
        const double median = Quantile(powers, 0.5);
        std::size_t first = 0;
        while (first < powers.size() && powers[first] < 20 * median) {
            ++first;
        }
        ASSERT_LT(first, powers.size());
        const auto block = static_cast<std::size_t>(0.02 * kRate); // as NoisePowers
        ASSERT_LT(first + 15, powers.size());
        const std::size_t end = (first + 15) * block;
        for (std::size_t k = first + 3; k < first + 15; ++k) {
            ASSERT_LT(powers[k], 20 * median) << "a second crash within 300 ms";
        }
        bool agc = false;
        Undo(std::vector<float>(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(end)), 4096, &agc);
        EXPECT_EQ(agc, c.undone);
    }
}

TEST(AgcUndoTest, TheSameHoweverTheInputIsCut) {
    const std::vector<float> in = Recording({"behind an AGC among crashes", true, 3, 10, false, true});
    const std::vector<float> whole = Undo(in, in.size());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{1000}}) {
        EXPECT_EQ(Undo(in, piece), whole) << piece;
    }
}

} // namespace
