// Reading a character whole from the detector's margins: made-up margins
// of clean patterns, and of patterns with the damage deep noise does.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "morse_table.h"
#include "timing_decoder.h"
#include "whole_character.h"

namespace {

using tolvane::decode::SenderTiming;
using tolvane::decode::TimingDecoder;
using tolvane::decode::WholeCharacterReader;
using tolvane::morse::Pack;
using tolvane::morse::TextFor;

constexpr int kDot = 20; // ticks
constexpr float kMark = 0.5f;
constexpr float kSpace = -0.5f;

// Margins for elements written as '.' and '-', one dot's gap between
// them; a ' ' stands for the gap between two characters, `gapTicks` long.
std::vector<float> MarginsOf(const std::string &elements, int gapTicks) {
    std::vector<float> margins;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] == ' ') {
            margins.resize(margins.size() + static_cast<std::size_t>(gapTicks - kDot), kSpace);
            continue;
        }
        margins.resize(margins.size() + static_cast<std::size_t>((elements[i] == '-' ? 3 : 1) * kDot), kMark);
        if (i + 1 < elements.size()) {
            margins.resize(margins.size() + kDot, kSpace);
        }
    }
    return margins;
}

// The marks the key's hard up and down would give: the runs above zero.
std::vector<std::pair<int, int>> HardMarks(const std::vector<float> &margins) {
    std::vector<std::pair<int, int>> marks;
    for (int t = 0; t < static_cast<int>(margins.size()); ++t) {
        if (margins[static_cast<std::size_t>(t)] > 0 && (t == 0 || margins[static_cast<std::size_t>(t) - 1] <= 0)) {
            marks.emplace_back(t, t);
        }
        if (margins[static_cast<std::size_t>(t)] > 0) {
            marks.back().second = t + 1;
        }
    }
    return marks;
}

std::string Read(const std::vector<float> &margins) {
    WholeCharacterReader reader;
    const SenderTiming timing{kDot, 3 * kDot, kDot};
    const auto reading = reader.Read(margins, timing, HardMarks(margins));
    std::string text = reading.first != 0 ? std::string(TextFor(reading.first)) : "(none)";
    if (reading.second != 0) {
        text += " " + std::string(TextFor(reading.second));
    }
    return text;
}

TEST(WholeCharacterTest, DamagedPatternsReadAsTheirCharacter) {
    const struct {
        const char *what;
        std::string elements;
        int from, to; // ticks overwritten
        float margin;
        int gapTicks;
        std::string expected;
    } cases[] = {
        {"a clean C", "-.-.", 0, 0, 0, 3 * kDot, "C"},
        {"a clean $, seven elements, not S and X", "...-..-", 0, 0, 0, 3 * kDot, "$"},
        {"a clean 5", ".....", 0, 0, 0, 3 * kDot, "5"},
        {"C with noise filling its first gap", "-.-.", 60, 80, kMark, 3 * kDot, "C"},
        {"= with its first dash cut in two", "-...-", 25, 33, kSpace, 3 * kDot, "="},
        {"1 with its last dash faint", ".----", 140, 200, 0.1f, 3 * kDot, "1"},
        {"O and L with the gap between them heard short", "--- .-..", 0, 0, 0, 3 * kDot / 2, "O L"},
    };
    for (const auto &c : cases) {
        std::vector<float> margins = MarginsOf(c.elements, c.gapTicks);
        for (int t = c.from; t < c.to; ++t) {
            margins[static_cast<std::size_t>(t)] = c.margin;
        }
        EXPECT_EQ(Read(margins), c.expected) << c.what;
    }
}

TEST(WholeCharacterTest, ABurstOfNoiseBesideACharacterIsNoMark) {
    // Just past the threshold for half a dot, then most of a dot of gap:
    // the hard reading takes it for a dot, and T for A.
    std::vector<float> margins(10, 0.05f);
    margins.resize(24, -0.3f);
    const std::vector<float> dash = MarginsOf("-", 3 * kDot);
    margins.insert(margins.end(), dash.begin(), dash.end());
    EXPECT_EQ(Read(margins), "T");
}

TEST(WholeCharacterTest, NothingFitsASpanFarFromAnyPattern) {
    // Forty dots of mark: longer than any pattern at this timing.
    EXPECT_EQ(Read(std::vector<float>(40 * kDot, kMark)), "(none)");
}

// Through the timing decoder, with margins: a dash whose start noise
// pulled just under the threshold is heard as a gap and a short dash, and
// the U it belonged to as I and T, unless the two are read together.
TEST(WholeCharacterTest, ACharacterCutInTwoByNoiseIsReadTogether) {
    TimingDecoder timing(0.001, 20); // 60 ticks a dit
    const auto key = [&](bool down, int ticks, float margin) {
        for (int i = 0; i < ticks; ++i) {
            timing.Tick(down, margin);
        }
    };
    const auto send = [&](const std::string &elements, int gapDots) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            key(true, elements[i] == '-' ? 180 : 60, kMark);
            key(false, i + 1 < elements.size() ? 60 : gapDots * 60, kSpace);
        }
    };
    for (int word = 0; word < 3; ++word) {
        send("-", 3), send(".", 3), send("...", 3), send("-", 7); // TEST
    }
    key(true, 60, kMark), key(false, 60, kSpace), key(true, 60, kMark), key(false, 60, kSpace); // U's dots,
    key(false, 60, -0.05f), key(true, 120, kMark), key(false, 420, kSpace); // its dash, the start lost
    send("-", 3), send(".", 3), send("...", 3), send("-", 7);
    timing.Flush();
    EXPECT_EQ(timing.TakeText(), "TEST TEST TEST U TEST ");
}

} // namespace
