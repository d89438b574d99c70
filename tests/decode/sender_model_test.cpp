// SPDX-License-Identifier: MIT
// The sender's model: the speed from a sender's first marks and gaps, the
// gap groups from the gaps that follow, and a given speed kept.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "morse_signal.h"
#include "sender_model.h"
#include "timing_decoder.h"

namespace {

using tolvane::decode::SenderModel;
using tolvane::decode::TimingDecoder;

constexpr double kDit = 0.06; // 20 wpm

TEST(SenderModelTest, FindsTheSpeedFromTheFirstMarksAndGaps) {
    const double d = kDit;
    const struct {
        std::vector<double> marks;
        std::vector<double> gaps;
        const char *what;
    } cases[] = {
        {{d, 3 * d, 3 * d, d, d, d, 3 * d, d, 3 * d, 3 * d, 3 * d, d}, {d, d, 3 * d, d, 3 * d, d, d, 7 * d}, "dots and dashes"},
        {{d, d, d, d, d, d, d, d, d, d, d, d}, {d, d, 3 * d, d, d, d, 3 * d, d, d}, "dots alone (S H S)"},
        {{3 * d, 3 * d, 3 * d, 3 * d, 3 * d, 3 * d, 3 * d, 3 * d}, {d, d, 3 * d, d, 3 * d, d, d}, "dashes alone (O M O)"},
        {{d, 3 * d, 0.005, d, 3 * d, 0.004, 3 * d, d, 0.006, d, d, 3 * d}, {d, d, 3 * d, d, 3 * d, d}, "with bursts of noise"},
        {{1.3 * d, 3.3 * d, 3.3 * d, 1.3 * d, 1.3 * d, 3.3 * d}, {0.7 * d, 0.7 * d, 2.7 * d, 0.7 * d}, "heavy weighting"},
    };
    for (const auto &c : cases) {
        SenderModel sender;
        ASSERT_TRUE(sender.FindSpeed(c.marks, c.gaps)) << c.what;
        EXPECT_NEAR(sender.dit(), kDit, 0.1 * kDit) << c.what;
        EXPECT_FALSE(sender.IsDash(1.2 * kDit)) << c.what;
        EXPECT_TRUE(sender.IsDash(2.8 * kDit)) << c.what;
        EXPECT_TRUE(sender.IsElementGap(1.2 * kDit)) << c.what;
        EXPECT_FALSE(sender.IsElementGap(2.6 * kDit)) << c.what;
    }
    SenderModel none;
    EXPECT_FALSE(none.FindSpeed({}, {kDit, kDit})) << "no marks, no speed";
}

TEST(SenderModelTest, TellsCharacterGapsFromWordGaps) {
    const struct {
        std::vector<double> gaps; // in dits
        bool known;
        double longestCharGap; // dits: read as a gap between characters
        double shortestWordGap;
        const char *what;
    } cases[] = {
        {{3, 7, 3, 3, 7, 3}, true, 3.5, 6, "standard spacing"},
        {{3, 5, 3, 3, 5, 3}, true, 3.5, 4.5, "5-dit word gaps"},
        {{6, 14, 6, 6, 14}, true, 7, 12, "Farnsworth's stretched gaps"},
        {{3, 3, 3}, false, 3.5, 5, "the first word: all alike, too few to say"},
        {{3, 3, 3, 3, 3, 3, 3, 3}, true, 3.5, 5, "all alike, enough to say"},
        {{3, 7, 3, 40, 3, 7}, true, 3.5, 6, "a pause says nothing of the spacing"},
        // One of the stretched gaps split in two by a mark of noise.
        {{6, 6.1, 6, 2.4, 2.6, 6, 14, 6, 5.9, 6, 14, 6, 6}, true, 7, 12,
         "Farnsworth's stretched gaps, one split by a mark of noise"},
    };
    for (const auto &c : cases) {
        SenderModel sender;
        sender.FixSpeed(kDit);
        for (const double gap : c.gaps) {
            sender.RememberGap(gap);
        }
        EXPECT_EQ(sender.SpacingKnown(), c.known) << c.what;
        EXPECT_FALSE(sender.IsWordGap(c.longestCharGap * kDit)) << c.what;
        EXPECT_TRUE(sender.IsWordGap(c.shortestWordGap * kDit)) << c.what;
        EXPECT_TRUE(sender.IsPause(40)) << c.what;
        sender.ForgetSpacing();
        EXPECT_FALSE(sender.SpacingKnown()) << c.what;
    }
}

// A gap between characters far shorter than the usual one is a piece of a
// gap split by a mark of noise, where the sender stretches his spacing
// (Farnsworth); standard spacing has gaps that short within words.
TEST(SenderModelTest, TellsAPieceOfAStretchedGap) {
    const struct {
        std::vector<double> gaps; // in dits
        double gap;
        bool piece;
        const char *what;
    } cases[] = {
        {{10.5, 10.5, 25, 10.5, 10.5, 25, 10.5}, 4.5, true, "Farnsworth 20/10, a third of a gap"},
        {{10.5, 10.5, 25, 10.5, 10.5, 25, 10.5}, 10, false, "Farnsworth 20/10, a gap between characters"},
        {{3, 7, 3, 3, 7, 3, 3}, 2.5, false, "standard spacing, a short gap between characters"},
        {{10.5, 10.5}, 4.5, false, "too few gaps to know the spacing"},
    };
    for (const auto &c : cases) {
        SenderModel sender;
        sender.FixSpeed(kDit);
        for (const double gap : c.gaps) {
            sender.RememberGap(gap);
        }
        EXPECT_EQ(sender.IsGapPiece(c.gap), c.piece) << c.what;
        sender.ForgetSpacing();
        EXPECT_FALSE(sender.IsGapPiece(c.gap)) << c.what << ", forgotten";
    }
}

// Through the timing decoder: a burst of noise as long as a dot, keyed in
// one of a Farnsworth sender's long gaps between characters, is no E.
TEST(SenderModelTest, ADotOfNoiseInAStretchedGapIsNoCharacter) {
    const std::string text = "PARIS PARIS PARIS PARIS";
    constexpr double kTick = 0.002;
    for (const double share : {0.4, 0.5, 0.6}) { // where in the gap the burst lies
        std::vector<bool> key;
        int gapsBetweenCharacters = 0;
        for (const auto &run : tolvane::test::KeyText(text, {20, 0, 10})) {
            const auto ticks = static_cast<int>(std::lround(run.seconds / kTick));
            // The eighth gap between characters (I S in the second word), split.
            if (!run.down && run.seconds > 8 * kDit && run.seconds < 15 * kDit && ++gapsBetweenCharacters == 8) {
                const auto before = static_cast<int>(share * (ticks - 30));
                key.insert(key.end(), static_cast<std::size_t>(before), false);
                key.insert(key.end(), 30, true); // a dot's length at 20 wpm
                key.insert(key.end(), static_cast<std::size_t>(ticks - 30 - before), false);
                continue;
            }
            key.insert(key.end(), static_cast<std::size_t>(ticks), run.down);
        }
        TimingDecoder timing(kTick, 20);
        for (const bool down : key) {
            timing.Tick(down);
        }
        timing.Flush();
        std::string read = timing.TakeText().text;
        read.erase(read.find_last_not_of(' ') + 1);
        EXPECT_EQ(read, text) << "the burst " << share << " into the gap";
    }
}

TEST(SenderModelTest, FollowsTheSenderUnlessTheSpeedIsGiven) {
    SenderModel found;
    ASSERT_TRUE(found.FindSpeed({kDit, 3 * kDit, kDit, 3 * kDit}, {kDit, kDit, 3 * kDit}));
    SenderModel given;
    given.FixSpeed(kDit);
    for (SenderModel *sender : {&found, &given}) {
        for (int i = 0; i < 20; ++i) {
            sender->LearnMark(1.25 * kDit, false);
            sender->LearnMark(3.75 * kDit, true);
            sender->LearnElementGap(1.25 * kDit);
        }
        sender->ScaleSpeed(-0.1);
    }
    EXPECT_NEAR(found.dit(), 1.25 * kDit * std::exp(-0.1), 0.03 * kDit) << "found: followed";
    EXPECT_DOUBLE_EQ(given.dit(), kDit) << "given: kept";
    // Far off marks are read but not learned from; one scaling moves the
    // speed by at most a step.
    SenderModel sender = found;
    sender.LearnMark(5 * sender.dot(), false);
    EXPECT_DOUBLE_EQ(sender.dit(), found.dit());
    sender.ScaleSpeed(2.0);
    EXPECT_NEAR(sender.dit() / found.dit(), std::exp(0.25), 1e-9);
    SenderModel adopting;
    adopting.AdoptSpeed(sender);
    EXPECT_DOUBLE_EQ(adopting.dit(), sender.dit());
    given.AdoptSpeed(sender);
    EXPECT_DOUBLE_EQ(given.dit(), kDit) << "a given speed is kept";
}

// Among static crashes the speed is held: the marks and gaps read there,
// cut and filled by the blanks, teach nothing, nor do the last few fitting
// poorly take another speed; held anew, the lengths go to the standard
// weighting of the dit (the ones learned were the crashes' as much as the
// sender's). A speed adopted or scaled (a reading far off) still counts,
// and let go the sender is followed again.
TEST(SenderModelTest, AHeldSpeedIsKeptThroughWhatIsRead) {
    SenderModel sender;
    ASSERT_TRUE(sender.FindSpeed({1.3 * kDit, 3.3 * kDit, 1.3 * kDit, 3.3 * kDit}, {0.7 * kDit, 0.7 * kDit, 2.7 * kDit}));
    const double dit = sender.dit();
    sender.Hold(true);
    EXPECT_TRUE(sender.held());
    EXPECT_DOUBLE_EQ(sender.dit(), dit);
    EXPECT_DOUBLE_EQ(sender.dot(), dit);
    EXPECT_DOUBLE_EQ(sender.dash(), 3 * dit);
    EXPECT_DOUBLE_EQ(sender.elementGap(), dit);
    const double f = 0.025; // 48 wpm
    for (int i = 0; i < 20; ++i) {
        sender.LearnMark(1.25 * dit, false);
        sender.LearnMark(3.75 * dit, true);
        sender.LearnElementGap(1.25 * dit);
        sender.NoteRun(true, i % 2 == 0 ? f : 3 * f);
        sender.NoteRun(false, f);
    }
    EXPECT_FALSE(sender.TakeSpeedOfLastMarks()) << "the last marks, faster, are not taken";
    EXPECT_DOUBLE_EQ(sender.dit(), dit) << "nothing learned";
    EXPECT_DOUBLE_EQ(sender.dot(), dit);
    // Held again, nothing changes.
    sender.Hold(true);
    EXPECT_DOUBLE_EQ(sender.dash(), 3 * dit);
    sender.ScaleSpeed(-0.1);
    EXPECT_NEAR(sender.dit(), dit * std::exp(-0.1), 1e-9) << "scaled";
    SenderModel other;
    other.FixSpeed(2 * kDit);
    sender.AdoptSpeed(other);
    EXPECT_DOUBLE_EQ(sender.dit(), 2 * kDit) << "adopted";
    sender.Hold(false);
    EXPECT_FALSE(sender.held());
    for (int i = 0; i < 20; ++i) {
        sender.LearnMark(2.5 * kDit, false);
        sender.LearnMark(7.5 * kDit, true);
        sender.LearnElementGap(2.5 * kDit);
    }
    EXPECT_NEAR(sender.dit(), 2.5 * kDit, 0.05 * kDit) << "let go: followed";
}

// Through the timing decoder: a speed held (among crashes) stays through
// keying that would have moved it, and is followed again once let go.
TEST(SenderModelTest, TheTimingDecodersSpeedIsHeldWhileAsked) {
    constexpr double kTick = 0.002;
    const auto keyed = [&](TimingDecoder &timing, const std::string &text, double wpm) {
        for (const auto &run : tolvane::test::KeyText(text, {wpm})) {
            timing.TickRun(run.down, std::lround(run.seconds / kTick));
        }
    };
    TimingDecoder timing(kTick, 0);
    timing.HoldSpeed(true); // not yet known: nothing to hold
    keyed(timing, "PARIS PARIS PARIS ", 20);
    ASSERT_NEAR(timing.Wpm(), 20, 1);
    timing.HoldSpeed(true);
    keyed(timing, "PARIS PARIS PARIS PARIS ", 15);
    EXPECT_NEAR(timing.Wpm(), 20, 0.5) << "held";
    timing.HoldSpeed(false);
    keyed(timing, "PARIS PARIS PARIS PARIS ", 15);
    EXPECT_NEAR(timing.Wpm(), 15, 1) << "let go";
}

// The last marks read at another speed: a sender who slowed down or sped
// up is taken at his new speed; jitter or a stray mark changes nothing.
// After a new sender's speed is taken (the decoder starting over after a
// pause), the last sender's marks say nothing of his: they neither take
// the old speed back nor count as his marks fitting poorly.
TEST(SenderModelTest, TakesTheSpeedOfTheLastMarksWhereTheyFitPoorly) {
    const double s = 0.15; // 8 wpm
    const double f = 0.025; // 48 wpm
    const double g = 1.2 / 35; // 35 wpm, and after a pause 15 wpm, whose dots are near its dashes
    const double h = 1.2 / 15;
    const struct {
        std::vector<double> runs; // mark, gap, mark, ...
        double dit;               // 0: the speed followed is kept
        const char *what;
        bool poorAfter = false; // the last marks fit poorly, and nothing was taken
        std::size_t newSender = 0; // before this run a new sender's speed (h) is taken: what counts is after it
    } cases[] = {
        {{3 * s, s, s, s, s, 3 * s, s, s, 3 * s, s, s, 3 * s}, s, "slower: D E L"},
        {{f, f, 3 * f, f, f, f, 3 * f, f, 3 * f, f, f}, f, "faster"},
        {{0.9 * kDit, kDit, 3.2 * kDit, 1.1 * kDit, 1.1 * kDit, 3 * kDit, 2.8 * kDit, kDit, kDit, kDit, 3.3 * kDit},
         0, "the same speed, jittered"},
        {{3 * kDit, kDit, 8 * kDit, kDit, kDit, 3 * kDit, kDit, kDit, 3 * kDit, kDit, kDit}, 0, "a stray long mark"},
        {{0.15, 0.05, 0.4, 0.05, 0.19, 0.05, 0.48, 0.05, 0.56, 0.05, 0.62}, 0,
         "marks of a faster sender run together: lengths of every kind", true},
        {{g, g, 3 * g, g, g, g, 3 * g, g, 3 * g, g, g, g, g, 3 * g, 3 * g, 3 * g, g, g, 3 * g, g, g, g, g, 60 * g, h, h, 3 * h}, h,
         "a faster sender, a pause, then a slower one: his speed is kept", false, 24},
    };
    SenderModel slower;
    ASSERT_TRUE(slower.FindSpeed({h, 3 * h, h, 3 * h}, {h, h, 3 * h}));
    for (const auto &c : cases) {
        SenderModel sender;
        ASSERT_TRUE(sender.FindSpeed({kDit, 3 * kDit, kDit, 3 * kDit}, {kDit, kDit, 3 * kDit}));
        bool taken = false;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            if (c.newSender > 0 && i == c.newSender) {
                sender.ForgetSpacing();
                sender.AdoptSpeed(slower);
                taken = false;
            }
            sender.NoteRun(i % 2 == 0, c.runs[i]);
            taken = (i % 2 == 0 && sender.TakeSpeedOfLastMarks()) || taken;
        }
        EXPECT_EQ(taken, c.dit > 0 && c.newSender == 0) << c.what;
        EXPECT_EQ(sender.LastMarksFitPoorly(), c.poorAfter) << c.what;
        EXPECT_NEAR(sender.dit(), c.dit > 0 ? c.dit : kDit, 0.1 * kDit) << c.what;
    }
}

} // namespace
