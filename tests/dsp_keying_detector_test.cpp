// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp_pieces.h"
#include "keying_detector.h"
#include "units.h"

namespace {

using tolvane::dsp::KeyingDecision;
using tolvane::dsp::KeyingDetector;
using Value = std::complex<float>;

constexpr double kRate = 500;  // baseband values per second
constexpr int kDit = 30;       // values: 20 wpm
constexpr int kLength = 24;    // the running mean: 0.8 of a dit

struct Keyed {
    std::vector<Value> baseband;
    std::vector<int> marks; // the length of each mark, in values
};

// Random dots and dashes with dit, letter and word gaps for `seconds` less
// 2 s, then 2 s of noise alone; from 6 s to 18 s the level fades by
// `fadeDb` and comes back (a raised cosine), deepest at 12 s.
Keyed Keying(double fadeDb, uint32_t seed, double seconds = 24) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.01f);
    const int gaps[] = {1, 1, 1, 3, 7};
    Keyed keyed;
    bool down = false;
    int left = 2 * static_cast<int>(kRate); // two seconds of noise first
    const auto total = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < total; ++i) {
        if (left == 0 && (down || i < total - 2 * static_cast<std::size_t>(kRate))) {
            down = !down;
            left = kDit * (down ? (random() % 2 == 0 ? 1 : 3) : gaps[random() % 5]);
            if (down) {
                keyed.marks.push_back(left);
            }
        }
        left = std::max(0, left - 1);
        const double t = static_cast<double>(i) / kRate;
        const double depth = t > 6 && t < 18 ? 0.5 - 0.5 * std::cos(2 * tolvane::dsp::kPi * (t - 6) / 12) : 0;
        const auto amplitude = static_cast<float>(down ? 0.25 * std::pow(10.0, -fadeDb * depth / 20) : 0);
        keyed.baseband.emplace_back(amplitude + noise(random), noise(random));
    }
    return keyed;
}

// The lengths of the marks decided, the first delay() decisions left out.
std::vector<int> MarksOf(const std::vector<KeyingDecision> &decisions, int delay) {
    std::vector<int> marks;
    int run = 0;
    for (std::size_t i = static_cast<std::size_t>(delay); i < decisions.size(); ++i) {
        if (decisions[i].keyDown) {
            ++run;
        } else if (run > 0) {
            marks.push_back(run);
            run = 0;
        }
    }
    if (run > 0) {
        marks.push_back(run);
    }
    return marks;
}

TEST(DspKeyingDetectorTest, FollowsTheMarksThroughAFade) {
    struct Case {
        double fadeDb;
        uint32_t seed;
    };
    const Case cases[] = {{0, 1}, {10, 2}, {20, 3}, {20, 4}, {20, 6}};
    for (const Case &c : cases) {
        const Keyed keyed = Keying(c.fadeDb, c.seed);
        KeyingDetector detector({kRate, kLength});
        detector.Prime(keyed.baseband.data(), 3 * static_cast<std::size_t>(kRate));
        std::vector<KeyingDecision> decisions;
        detector.Process(keyed.baseband.data(), keyed.baseband.size(), decisions);
        ASSERT_EQ(decisions.size(), keyed.baseband.size());
        const std::vector<int> marks = MarksOf(decisions, detector.delay());
        // Every mark, none split or run together.
        ASSERT_EQ(marks.size(), keyed.marks.size()) << c.fadeDb << " dB";
        for (std::size_t m = 0; m < marks.size(); ++m) {
            EXPECT_NEAR(marks[m], keyed.marks[m], kDit / 2) << c.fadeDb << " dB fade, mark " << m;
        }
    }
}

// A skimmer's signal with a neighbour as strong keying beside it: in the
// values before the running mean a tone 140 or 220 Hz off is as strong as
// the marks, turning on every value, and must not be turned into this
// signal's phase.
TEST(DspKeyingDetectorTest, ANeighboursKeyingIsNotTakenForMarks) {
    for (const double offsetHz : {140.0, 220.0}) {
        const Keyed own = Keying(0, 11);
        const Keyed neighbour = Keying(0, 12);
        std::vector<Value> band(own.baseband.size());
        for (std::size_t i = 0; i < band.size(); ++i) {
            const double turn = 2 * tolvane::dsp::kPi * offsetHz * static_cast<double>(i) / kRate;
            band[i] = own.baseband[i] + neighbour.baseband[i] * Value(std::polar(1.0, turn));
        }
        tolvane::dsp::KeyingDetectorSettings settings{kRate, kLength};
        settings.neighbours = true;
        KeyingDetector detector(settings);
        detector.Prime(band.data(), 3 * static_cast<std::size_t>(kRate));
        std::vector<KeyingDecision> decisions;
        detector.Process(band.data(), band.size(), decisions);
        // Every mark, none split, run together or made up (a blip of a few
        // values, where the two tones beat, aside).
        std::vector<int> marks = MarksOf(decisions, detector.delay());
        marks.erase(std::remove_if(marks.begin(), marks.end(), [](int m) { return m < kDit / 4; }), marks.end());
        ASSERT_EQ(marks.size(), own.marks.size()) << offsetHz << " Hz off";
        for (std::size_t m = 0; m < marks.size(); ++m) {
            EXPECT_NEAR(marks[m], own.marks[m], kDit / 2) << offsetHz << " Hz off, mark " << m;
        }
    }
}

TEST(DspKeyingDetectorTest, DecisionsDoNotDependOnHowTheInputIsCutAndResetStartsAgain) {
    const Keyed keyed = Keying(20, 9);
    KeyingDetector whole({kRate, kLength});
    std::vector<KeyingDecision> expected;
    whole.Process(keyed.baseband.data(), keyed.baseband.size(), expected);
    for (const std::size_t piece : {1u, 37u, 1000u}) {
        KeyingDetector cut({kRate, kLength});
        const auto out = tolvane::test::ProcessInPieces<KeyingDecision>(cut, keyed.baseband, piece);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i].keyDown, expected[i].keyDown) << "pieces of " << piece << ", value " << i;
            ASSERT_EQ(out[i].value, expected[i].value) << "pieces of " << piece << ", value " << i;
            ASSERT_EQ(out[i].mark, expected[i].mark) << "pieces of " << piece << ", value " << i;
        }
    }
    whole.Reset();
    std::vector<KeyingDecision> again;
    whole.Process(keyed.baseband.data(), keyed.baseband.size(), again);
    ASSERT_EQ(again.size(), expected.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        ASSERT_EQ(again[i].keyDown, expected[i].keyDown) << "after Reset, value " << i;
    }
}

// A value not heard (a blank's fill) is said so by the decision that gives
// that value out, and by no other: the decision that gives value k comes
// delay() + (length - 1) / 2 steps after it (the middle of the running mean
// it was judged by).
TEST(DspKeyingDetectorTest, TheDecisionOnAValueNotHeardSaysSo) {
    const Keyed keyed = Keying(0, 5);
    KeyingDetector detector({kRate, kLength});
    const std::size_t unheard[] = {1000, 1001, 4321};
    std::vector<bool> flagged;
    for (std::size_t i = 0; i < keyed.baseband.size(); ++i) {
        const bool unknown = std::find(std::begin(unheard), std::end(unheard), i) != std::end(unheard);
        const KeyingDecision decision = detector.Step(keyed.baseband[i], unknown ? 0.0f : 1.0f);
        flagged.push_back(decision.unknown);
    }
    const auto late = static_cast<std::size_t>(detector.delay() + (kLength - 1) / 2);
    for (std::size_t i = 0; i < flagged.size(); ++i) {
        const bool expected = i >= late && std::find(std::begin(unheard), std::end(unheard), i - late) != std::end(unheard);
        ASSERT_EQ(flagged[i], expected) << "decision " << i;
    }
}

// The tone followed as a decoder does (most of the offset heard taken off
// the tone every quarter second): a tone moving evenly is heard where it
// is, not a second behind (the rate times the second the mean of the
// turns spans), once the detector has heard it move for half a minute.
TEST(DspKeyingDetectorTest, ATonesDriftIsHeardWithoutLag) {
    struct Case {
        double startHz; // the tone's offset at the start
        double hzPerSecond;
    };
    const Case cases[] = {{4, 0}, {-30, 1}, {20, -1.5}};
    constexpr auto kFollow = static_cast<std::size_t>(kRate / 4);
    constexpr double kCorrection = 0.7;
    const double toTurn = 2 * tolvane::dsp::kPi / kRate; // Hz to turn per value
    for (const Case &c : cases) {
        const Keyed keyed = Keying(0, 21, 60);
        KeyingDetector detector({kRate, kLength});
        double tone = 0;
        double phase = 0; // of the tone heard against the one followed
        std::vector<Value> band;
        for (std::size_t i = 0; i < keyed.baseband.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            phase += (c.startHz + c.hzPerSecond * t - tone) * toTurn;
            band.push_back(keyed.baseband[i] * Value(std::polar(1.0, phase)));
            if (i + 1 == 3 * static_cast<std::size_t>(kRate)) {
                detector.Prime(band.data(), band.size());
            }
            if (i < 3 * static_cast<std::size_t>(kRate)) {
                continue;
            }
            detector.Step(band.back());
            if (i % kFollow != 0) {
                continue;
            }
            const double heardHz = detector.phaseDrift() / toTurn;
            if (t >= 35 && t < 58) { // the keying ends at 58 s
                EXPECT_NEAR(tone + heardHz, c.startHz + c.hzPerSecond * t, 0.25)
                    << c.hzPerSecond << " Hz/s, at " << t << " s";
            }
            tone += kCorrection * heardHz;
            detector.ShiftDrift(-kCorrection * heardHz * toTurn);
        }
    }
}

} // namespace

namespace {

// Loud dashes with a dot between them, a dit apart, the dot faded `fadeDb`
// below them (fast fading swings the level that far from mark to mark),
// then a letter gap; forty times over, in noise that leaves the dashes
// about 27 dB above it in the running mean and the dot 12 dB faded 6 times
// the noise's mean envelope.
constexpr int kFadedRounds = 40;
constexpr int kFadedPattern[] = {3, 1, 1, 1, 3, 3}; // dits: dash, gap, dot, gap, dash, letter gap
constexpr std::size_t kDotAt = 2;

std::vector<Value> FadedDots(double fadeDb, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.05f);
    const auto faded = static_cast<float>(0.25 * std::pow(10.0, -fadeDb / 20));
    std::vector<Value> baseband;
    const auto add = [&](float amplitude, int values) {
        for (int i = 0; i < values; ++i) {
            baseband.emplace_back(amplitude + noise(random), noise(random));
        }
    };
    add(0, kDit); // a dit of noise first
    for (int round = 0; round < kFadedRounds; ++round) {
        for (std::size_t k = 0; k < std::size(kFadedPattern); ++k) {
            add(k % 2 == 1 ? 0.0f : k == kDotAt ? faded : 0.25f, kFadedPattern[k] * kDit);
        }
    }
    add(0, static_cast<int>(kRate));
    return baseband;
}

} // namespace

// Told that the marks flutter, the detector keys a dot faded 10 or 12 dB
// below the dashes a dit either side of it: judged against the peak of a
// dit around it, which reaches the dashes through the running mean, all
// but one of the 40 dots faded 12 dB were lost. Few marks are split, none run
// together, and a dot as loud as the dashes keys either way.
TEST(DspKeyingDetectorTest, ADotFadedBelowItsNeighboursKeysWhereTheMarksFlutter) {
    const struct {
        double fadeDb;
        bool flutter;
    } cases[] = {{10, true}, {12, true}, {0, true}, {0, false}};
    for (const auto &c : cases) {
        const std::vector<Value> baseband = FadedDots(c.fadeDb, 5);
        KeyingDetector detector({kRate, kDit, false, true});
        detector.Prime(baseband.data(), 3 * static_cast<std::size_t>(kRate));
        detector.SetCloseFollow(true);
        detector.SetFlutter(c.flutter);
        std::vector<KeyingDecision> decisions;
        detector.Process(baseband.data(), baseband.size(), decisions);
        // A dot is keyed where most of its values are; the running mean
        // puts each value's decision half its length late.
        const auto late = static_cast<std::size_t>(detector.delay() + (kDit - 1) / 2);
        int dots = 0;
        std::size_t at = kDit;
        for (int round = 0; round < kFadedRounds; ++round) {
            for (std::size_t k = 0; k < std::size(kFadedPattern); ++k) {
                const auto length = static_cast<std::size_t>(kFadedPattern[k] * kDit);
                if (k == kDotAt) {
                    const auto keyed = std::count_if(decisions.begin() + static_cast<std::ptrdiff_t>(at + late),
                                                     decisions.begin() + static_cast<std::ptrdiff_t>(at + late + length),
                                                     [](const KeyingDecision &d) { return d.keyDown; });
                    dots += 2 * static_cast<std::size_t>(keyed) >= length ? 1 : 0;
                }
                at += length;
            }
        }
        const std::size_t marks = MarksOf(decisions, detector.delay()).size();
        const auto sent = static_cast<std::size_t>(3 * kFadedRounds);
        EXPECT_GE(dots, kFadedRounds - 1) << c.fadeDb << " dB, flutter " << c.flutter;
        EXPECT_GE(marks + 1, sent) << c.fadeDb << " dB, flutter " << c.flutter;
        EXPECT_LE(marks, sent + kFadedRounds / 8) << c.fadeDb << " dB, flutter " << c.flutter;
    }
}

namespace {

// A Farnsworth sender's characters, 11 dits apart, with a burst a dot long
// `burst` as loud as his marks in the middle of every other gap; then,
// after a pause of 15 dits, a sender `weaker` as loud at the usual spacing;
// in noise that leaves the louder marks 60 times its mean envelope in the
// running mean (a burst 0.05 as loud stands 3 times out of it, as noise
// alone now and then does over a dit).
struct Stretched {
    std::vector<Value> baseband;
    std::vector<std::size_t> bursts; // where each burst begins, in values
    std::size_t weakerAt = 0;        // and the weaker sender's first dot
};

Stretched StretchedThenWeaker(double burst, double weaker, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.0163f);
    constexpr double kLoud = 0.25;
    constexpr int kStretchedGap = 11;
    constexpr int kPauseDits = 15;
    Stretched keyed;
    const auto add = [&](double amplitude, int dits) {
        for (int i = 0; i < dits * kDit; ++i) {
            keyed.baseband.emplace_back(static_cast<float>(amplitude) + noise(random), noise(random));
        }
    };
    const auto character = [&](const char *elements, double amplitude) {
        for (const char *e = elements; *e != '\0'; ++e) {
            add(0, e == elements ? 0 : 1);
            add(amplitude, *e == '-' ? 3 : 1);
        }
    };
    add(0, 4);
    const char *const stretched[] = {"-.-.", "--.-", "-..", ".", "...--", "--", ".--.", "-.-", "..-", "-...", "---", ".-.."};
    for (std::size_t c = 0; c < std::size(stretched); ++c) {
        character(stretched[c], kLoud);
        if (c % 2 == 0) {
            add(0, kStretchedGap / 2);
            keyed.bursts.push_back(keyed.baseband.size());
            add(burst * kLoud, 1);
            add(0, kStretchedGap - kStretchedGap / 2 - 1);
        } else {
            add(0, kStretchedGap);
        }
    }
    add(0, kPauseDits - kStretchedGap);
    keyed.weakerAt = keyed.baseband.size();
    for (const char *c : {".-.", ".-", "-", "-.", "-..-"}) {
        character(c, weaker * kLoud);
        add(0, 3);
    }
    add(0, 40);
    return keyed;
}

} // namespace

// In a gap longer than the detector's look no mark of the sender's lies
// in the window, and a burst of noise there, far below his marks, stood
// out of the noise as far as marks nearby must and keyed (19 of 48 bursts
// 0.05 as loud; a Farnsworth sender's text read with an E between words):
// such a lone mark far below the last one keyed must stand further out. A
// weaker sender taking his turn after a pause keys from his first dot: the
// mark a dit after it makes it no lone one (taken as one, half of those
// 0.09 as loud were lost).
TEST(DspKeyingDetectorTest, ALoneBurstInALongGapIsNoMarkWhereAWeakerSendersFirstDotIs) {
    const struct {
        double burst;
        double weaker;
    } cases[] = {{0.05, 0.09}, {0.04, 0.12}, {0.05, 0.2}};
    for (const auto &c : cases) {
        int bursts = 0;
        int keyedBursts = 0;
        int weakerKeyed = 0;
        constexpr uint32_t kSeeds = 8;
        for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
            const Stretched keyed = StretchedThenWeaker(c.burst, c.weaker, seed);
            KeyingDetector detector({kRate, kLength, false, true});
            detector.Prime(keyed.baseband.data(), 3 * static_cast<std::size_t>(kRate));
            std::vector<KeyingDecision> decisions;
            detector.Process(keyed.baseband.data(), keyed.baseband.size(), decisions);
            // A dot is keyed where most of its values are; the running mean
            // puts each value's decision half its length late.
            const auto late = static_cast<std::size_t>(detector.delay() + (kLength - 1) / 2);
            const auto keyedIn = [&](std::size_t at) {
                return std::count_if(decisions.begin() + static_cast<std::ptrdiff_t>(at + late),
                                     decisions.begin() + static_cast<std::ptrdiff_t>(at + late + kDit),
                                     [](const KeyingDecision &d) { return d.keyDown; });
            };
            for (const std::size_t at : keyed.bursts) {
                ++bursts;
                keyedBursts += keyedIn(at) > 0 ? 1 : 0;
            }
            weakerKeyed += 2 * keyedIn(keyed.weakerAt) >= kDit ? 1 : 0;
        }
        EXPECT_LE(10 * keyedBursts, bursts) << keyedBursts << " of " << bursts << " bursts " << c.burst << " as loud";
        EXPECT_EQ(weakerKeyed, static_cast<int>(kSeeds)) << "first dots of a sender " << c.weaker << " as loud";
    }
}
