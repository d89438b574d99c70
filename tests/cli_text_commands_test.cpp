// SPDX-License-Identifier: MIT
// Settings that change inside a text, measured from the samples: the
// inline commands of send's texts, and practice's speed ramp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::ReadFile;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;

struct KeyRun {
    bool mark;
    std::size_t start;
    std::size_t length;
    int signChanges; // within a mark: twice the tone's cycles
};

// The marks and gaps of a hard-keyed 16-bit WAV: a gap is a run of at
// least 10 zero samples. A mark's dits each begin with a zero sample,
// which is the mark's, not the gap's.
std::vector<KeyRun> Runs(const std::string &wav) {
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    std::vector<KeyRun> runs;
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t j = i;
        while (j < samples.size() && samples[j] == 0) {
            ++j;
        }
        if (j - i >= 10 || j == samples.size()) {
            const std::size_t gap = j < samples.size() ? j - i - 1 : j - i;
            runs.push_back({false, i, gap, 0});
            i += gap;
            continue;
        }
        KeyRun mark{true, i, 0, 0};
        std::size_t zeros = 0;
        int last = 0;
        for (j = i; j < samples.size() && zeros < 10; ++j) {
            zeros = samples[j] == 0 ? zeros + 1 : 0;
            const int sign = samples[j] > 0 ? 1 : samples[j] < 0 ? -1 : 0;
            if (sign != 0 && last != 0 && sign != last) {
                ++mark.signChanges;
            }
            last = sign != 0 ? sign : last;
        }
        mark.length = j - zeros - i;
        runs.push_back(mark);
        i = j - zeros;
    }
    return runs;
}

// "|w", "|f", "|p" take effect at their place: PARIS at 10 wpm, at 20, at
// 20 with a 600 Hz tone, and after a pause of a second; "|e" stretches the
// spacing to the effective speed.
TEST(CliTextCommandsTest, InlineCommandsChangeTheSoundAtTheirWord) {
    ScratchDir dir;
    const auto run = RunTool({"send", "|w10 PARIS |w20 PARIS |f600 PARIS |p1000 PARIS", dir.File("c.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<KeyRun> runs = Runs(ReadFile(dir.File("c.wav")));
    // PARIS: P 4 marks, A 2, R 3, I 2, S 3; 14 marks a word.
    std::vector<KeyRun> marks;
    std::vector<KeyRun> gaps;
    for (const KeyRun &r : runs) {
        (r.mark ? marks : gaps).push_back(r);
    }
    ASSERT_EQ(marks.size(), 4U * 14);
    const struct {
        std::size_t dot;       // P's first mark
        int halfCycles;        // in P's second mark, a dash
        std::size_t gapBefore; // the silence before the word
    } words[] = {{960, 2 * 3 * 960 * 900 / 8000, 0}, {480, 2 * 3 * 480 * 900 / 8000, 5 * 960},
                 {480, 2 * 3 * 480 * 600 / 8000, 5 * 480}, {480, 2 * 3 * 480 * 600 / 8000, 5 * 480 + 8000}};
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_EQ(marks[14 * w].length, words[w].dot) << w;
        EXPECT_NEAR(marks[14 * w + 1].signChanges, words[w].halfCycles, 2) << w;
        if (w > 0) {
            const std::size_t endOfWord = marks[14 * w - 1].start + marks[14 * w - 1].length;
            EXPECT_EQ(marks[14 * w].start - endOfWord, words[w].gapBefore) << w;
        }
    }

    // Farnsworth from the word on: PARIS at 20 wpm, then with the
    // spacing of 10 wpm (a word of 50 dits then lasts 6 s).
    ASSERT_EQ(RunTool({"send", "-g", "7", "PARIS |e10 PARIS PARIS", dir.File("f.wav")}).exitCode, 0);
    std::vector<KeyRun> f;
    for (const KeyRun &r : Runs(ReadFile(dir.File("f.wav")))) {
        if (r.mark) {
            f.push_back(r);
        }
    }
    ASSERT_EQ(f.size(), 3U * 14);
    EXPECT_EQ(f[14].start - f[0].start, 50U * 480);
    EXPECT_NEAR(static_cast<double>(f[28].start - f[14].start), 6.0 * 8000, 8);
}

TEST(CliTextCommandsTest, WhatIsNoCommandIsLeftOutWithAWarning) {
    ScratchDir dir;
    for (const std::string text : {"E|x E", "E|w E", "E|w0 E", "E|f. E"}) {
        const auto run = RunTool({"send", text, dir.File("n.wav")});
        EXPECT_EQ(run.exitCode, 0) << text;
        EXPECT_NE(run.err.find("left out, as Morse has no code for them: |"), std::string::npos) << text << run.err;
    }
    // The library knows no commands: there the bar is a space.
    const auto library = RunTool({"send", "--library", "E|w30 E", dir.File("l.wav")});
    EXPECT_EQ(library.exitCode, 0);
    EXPECT_EQ(RunTool({"decode", dir.File("l.wav")}).out, "E W30 E\n");
}

// practice --ramp: each group a step faster, from the first speed to the
// last; a group may begin with a digit.
TEST(CliTextCommandsTest, ARampRaisesTheSpeedGroupByGroup) {
    ScratchDir dir;
    const auto run = RunTool({"practice", "--chars", "5E", "--groups", "2", "--count", "5", "--ramp", "10-30", "--seed",
                              "2", dir.File("r.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.out.size(), 15U) << run.out; // the key has no commands
    std::vector<std::size_t> dots;
    for (const KeyRun &r : Runs(ReadFile(dir.File("r.wav")))) {
        if (r.mark) {
            dots.push_back(r.length);
        }
    }
    std::vector<std::size_t> expected;
    const std::size_t dot[] = {960, 640, 480, 384, 320}; // 10, 15, 20, 25 and 30 wpm
    for (std::size_t group = 0; group < 5; ++group) {
        for (std::size_t c = 0; c < 2; ++c) {
            expected.insert(expected.end(), run.out[3 * group + c] == '5' ? 5 : 1, dot[group]);
        }
    }
    EXPECT_EQ(dots, expected) << run.out;
    EXPECT_NE(run.out.find('5'), std::string::npos) << run.out;
    EXPECT_EQ(RunTool({"practice", "--ramp", "30", dir.File("r.wav")}).exitCode, 2);
}

} // namespace
