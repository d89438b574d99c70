// SPDX-License-Identifier: MIT
// The swing of the marks' levels from mark to mark: fast fading is told
// from a steady signal, a slow fade (however quickly it moves the level
// from mark to mark) and a lone loud mark.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "mark_swing.h"

namespace {

using tolvane::decode::MarkSwing;

constexpr double kRate = 500; // decisions per second, as the decoder's

// Forty marks (or `marks`) of three decisions (or `length(mark)`), a gap
// of two after each, at the level `level(mark, decision)`.
MarkSwing Heard(const std::function<double(int, int)> &level, int marks = 40,
                const std::function<int(int)> &length = [](int) { return 3; }) {
    MarkSwing swing(kRate);
    for (int mark = 0; mark < marks; ++mark) {
        for (int d = 0; d < length(mark); ++d) {
            swing.Step(true, level(mark, d));
        }
        swing.Step(false, 0.0);
        swing.Step(false, 0.0);
    }
    return swing;
}

TEST(MarkSwingTest, FastFadingIsToldFromSteadyAndSlowLevels) {
    // Dots of one decision, dashes of three, in a row of the kinds that
    // does not repeat with any short period.
    const auto mixed = [](int mark) { return mark % 3 == 0 || mark % 7 == 2 ? 3 : 1; };
    const auto even = [](int) { return 3; }; // marks all of one length
    const double pi = std::acos(-1.0);
    const auto qsb = [pi](int mark) { return std::pow(10.0, -0.5 * (1 - std::cos(2 * pi * mark / 30.0))); };
    const struct {
        const char *name;
        std::function<double(int, int)> level;
        std::function<int(int)> length;
        bool flutters;
    } cases[] = {
        // A filter longer than the dots lowers each of them below the dashes.
        {"dots and dashes, the dots steady at half the dashes' level",
         [&](int mark, int) { return mixed(mark) == 1 ? 0.5 : 1.0; }, mixed, false},
        {"dots and dashes, every third mark at a fifth", [](int mark, int) { return mark % 3 == 1 ? 0.2 : 1.0; }, mixed,
         true},
        {"steady, 5 % apart", [](int mark, int) { return mark % 2 == 0 ? 1.0 : 1.05; }, even, false},
        {"steady within, swinging inside each mark", [](int, int d) { return 0.5 + 0.5 * d; }, even, false},
        {"a 20 dB fade over the forty marks", [](int mark, int) { return std::pow(10.0, -mark / 40.0); }, even, false},
        // Slow fading: 20 dB down and back every thirty marks moves the
        // level by up to a factor of 1.3 from mark to mark, and by more from
        // one dash to the next, but smoothly.
        {"dots and dashes, a 20 dB fade and back every thirty marks", [&](int mark, int) { return qsb(mark); }, mixed,
         false},
        {"dots and dashes, a 20 dB fade every thirty marks, every third mark at a fifth",
         [&](int mark, int) { return (mark % 3 == 1 ? 0.2 : 1.0) * qsb(mark); }, mixed, true},
        {"a loud mark, twelve marks before the end", [](int mark, int) { return mark == 28 ? 10.0 : 1.0; }, even, false},
        {"steady, then four marks swinging threefold (a new speed)",
         [](int mark, int) { return mark >= 36 && mark % 2 == 0 ? 1.0 / 3 : 1.0; }, even, false},
        {"every other mark at half the level", [](int mark, int) { return mark % 2 == 0 ? 1.0 : 0.5; }, even, true},
        {"every third mark at a fifth", [](int mark, int) { return mark % 3 == 0 ? 0.2 : 1.0; }, even, true},
    };
    for (const auto &c : cases) {
        const MarkSwing swing = Heard(c.level, 40, c.length);
        EXPECT_EQ(swing.Flutters(), c.flutters) << c.name << ": swing " << swing.swing();
    }
}

// Swings() lets the detector follow the level close to the noise: from the
// first marks, until they have shown a steady signal.
TEST(MarkSwingTest, SwingsUntilSteadyMarksShowNone) {
    const struct {
        const char *name;
        std::function<double(int, int)> level;
        int marks;
        bool swings;
    } cases[] = {
        {"steady, 5 % apart", [](int mark, int) { return mark % 2 == 0 ? 1.0 : 1.05; }, 40, false},
        {"a 20 dB fade over the forty marks", [](int mark, int) { return std::pow(10.0, -mark / 40.0); }, 40, false},
        {"steady, the first three marks only", [](int, int) { return 1.0; }, 3, true},
        {"steady for seven marks", [](int, int) { return 1.0; }, 7, false},
        {"every other mark at half the level, four marks", [](int mark, int) { return mark % 2 == 0 ? 1.0 : 0.5; }, 4,
         true},
        {"every other mark at half the level", [](int mark, int) { return mark % 2 == 0 ? 1.0 : 0.5; }, 40, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Heard(c.level, c.marks).Swings(), c.swings) << c.name << ": swing " << Heard(c.level, c.marks).swing();
    }
}

TEST(MarkSwingTest, ResetForgetsTheSwing) {
    MarkSwing swing = Heard([](int mark, int) { return mark % 2 == 0 ? 1.0 : 0.3; });
    ASSERT_TRUE(swing.Flutters());
    swing.Reset();
    EXPECT_EQ(swing.swing(), 0.0);
    // The first mark after has no mark before it to swing from.
    swing.Step(true, 5.0);
    swing.Step(false, 0.0);
    EXPECT_EQ(swing.swing(), 0.0);
}

} // namespace

namespace {

// A slow sender (12 wpm, a dit of 50 decisions): a dash, then dots a dit
// apart, then a letter gap, over and over, so that dashes come 1.3 s apart,
// at the level `level(seconds, mark)`, for 40 s.
MarkSwing SlowSender(const std::function<double(double, int)> &level) {
    constexpr int kDit = 50;
    const int pattern[] = {3, 1, 1, 1}; // dits: a dash, then three dots
    MarkSwing swing(kRate);
    long decision = 0;
    int mark = 0;
    while (decision < static_cast<long>(40 * kRate)) {
        for (std::size_t k = 0; k < std::size(pattern); ++k, ++mark) {
            for (int d = 0; d < pattern[k] * kDit; ++d, ++decision) {
                swing.Step(true, level(static_cast<double>(decision) / kRate, mark));
            }
            for (int d = 0; d < (k + 1 == std::size(pattern) ? 3 : 1) * kDit; ++d, ++decision) {
                swing.Step(false, 0.0);
            }
        }
    }
    return swing;
}

} // namespace

// Dashes 1.3 s apart through a 20 dB fade at 0.2 Hz: the line through two
// of them passes far from the one between them where the fade turns, as
// no dot a dit from its neighbours does; such a dash swung the marks
// into flutter (a swing of 0.16). Marks a
// fifth of their neighbours still flutter.
TEST(MarkSwingTest, MarksOfAKindFarApartInASlowFadeDoNotFlutter) {
    const double pi = std::acos(-1.0);
    const auto qsb = [pi](double seconds) { return std::pow(10.0, -(0.5 - 0.5 * std::cos(2 * pi * 0.2 * seconds))); };
    const struct {
        const char *name;
        std::function<double(double, int)> level;
        bool flutters;
    } cases[] = {
        {"a 20 dB fade at 0.2 Hz", [&](double t, int) { return qsb(t); }, false},
        {"steady", [](double, int) { return 1.0; }, false},
        {"a 20 dB fade at 0.2 Hz, every third mark at a fifth",
         [&](double t, int mark) { return (mark % 3 == 1 ? 0.2 : 1.0) * qsb(t); }, true},
    };
    for (const auto &c : cases) {
        const MarkSwing swing = SlowSender(c.level);
        EXPECT_EQ(swing.Flutters(), c.flutters) << c.name << ": swing " << swing.swing();
    }
}
