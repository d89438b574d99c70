// SPDX-License-Identifier: MIT
// send --split-chapters and --split-minutes: a book into numbered files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::FileExists;
using tolvane::test::ReadFile;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::WriteFile;

// The samples of a hard-keyed WAV's first mark: up to its first run of
// ten zero samples.
std::size_t FirstMark(const std::string &wav) {
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        zeros = samples[i] == 0 ? zeros + 1 : 0;
        if (zeros == 10) {
            return i + 1 - zeros;
        }
    }
    return samples.size();
}

TEST(CliSendPartsTest, ChaptersGoToNumberedFilesWithTheSpeedTheTextLeft) {
    ScratchDir dir;
    WriteFile(dir.File("book.txt"), "A BOOK\nBY ME\n\nCHAPTER 1\nTHE START |w30\nSO IT GOES\n"
                                    "CHAPTER 2\nTHE END\n");
    const auto run = RunTool({"send", "--split-chapters", "^CHAPTER", "-i", dir.File("book.txt"), dir.File("b.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string parts[] = {"A BOOK BY ME", "CHAPTER 1 THE START SO IT GOES", "CHAPTER 2 THE END"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string file = dir.File("b-00" + std::to_string(i + 1) + ".wav");
        EXPECT_NE(run.out.find(" written to " + file), std::string::npos) << run.out;
        // Each part is what send makes of its text alone.
        const std::string alone = dir.File("alone.wav");
        ASSERT_EQ(RunTool({"send", i == 2 ? "|w30" + parts[i] : parts[i], alone}).exitCode, 0);
        if (i != 1) {
            EXPECT_TRUE(ReadFile(file) == ReadFile(alone)) << file;
        }
    }
    EXPECT_FALSE(FileExists(dir.File("b-004.wav")));
    EXPECT_EQ(FirstMark(ReadFile(dir.File("b-003.wav"))), 3U * 320); // C's dash at 30 wpm
    EXPECT_EQ(FirstMark(ReadFile(dir.File("b-002.wav"))), 3U * 480); // C's dash at 20 wpm
}

// Parts of about M minutes: each as long as that at least but for the
// last, and no longer than that and a word; every word in one of them.
TEST(CliSendPartsTest, MinutesCutAtTheWordGapAfter) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "PARIS ";
    }
    WriteFile(dir.File("t.txt"), text); // 2.88 s a word at 20 wpm (48 dits)
    const auto run = RunTool({"send", "--split-minutes", "0.5", "-i", dir.File("t.txt"), dir.File("m.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t words = 0;
    for (int part = 1; part <= 6; ++part) {
        const std::string file = dir.File("m-00" + std::to_string(part) + ".wav");
        const std::string wav = ReadFile(file);
        ASSERT_GT(wav.size(), 44U) << part;
        const double seconds = static_cast<double>(wav.size() - 44) / 2 / 8000;
        if (part < 6) {
            EXPECT_GE(seconds, 30.0) << part;
        }
        EXPECT_LT(seconds, 30.0 + 3.0) << part;
        const std::string heard = RunTool({"decode", file}).out;
        for (std::size_t at = heard.find("PARIS"); at != std::string::npos; at = heard.find("PARIS", at + 1)) {
            ++words;
        }
    }
    EXPECT_EQ(words, 60U);
    EXPECT_FALSE(FileExists(dir.File("m-007.wav")));
}

TEST(CliSendPartsTest, PartsNeedAFileName) {
    ScratchDir dir;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"send", "--split-minutes", "1", "E", "-"}, "writes numbered files"},
        {{"send", "--split-chapters", "X", "--play", "E"}, "writes numbered files"},
        {{"send", "--split-chapters", "X", "--split-minutes", "1", "E", dir.File("x.wav")}, "one of the two"},
        {{"send", "--split-chapters", "(", "E", dir.File("x.wav")}, "--split-chapters needs a regular expression"},
        {{"send", "--split-minutes", "0", "E", dir.File("x.wav")}, "--split-minutes needs a number of minutes"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
