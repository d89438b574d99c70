// SPDX-License-Identifier: MIT
// send --play: the samples reach the sound card (ALSA's default, here a
// file plugin), exactly those send writes; Ctrl-C stops it at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "alsa_fixture.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::ReadFile;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;

// Plays to a fake sound card that records the samples in a file, then compares that file with what
// send writes to disk, watches it grow to time a Ctrl-C, and checks the refusals. SizeOf gives 0
// for a file that cannot be examined, so a playedFile that does not exist yet simply counts as
// nothing played while the signal test waits for its condition.
std::size_t SizeOf(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

TEST(CliPlayTest, PlaysTheSamplesSendWrites) {
    ScratchDir dir;
    // PARIS is 43 dits long and 7 silent ones follow, so at the default 60 ms a dit the first row
    // lasts 50 * 0.06 = 3.0 s.
    const struct {
        std::vector<std::string> options;
        std::string summary;
    } cases[] = {
        {{}, " (3.0 s @ 8.0 kHz) played\n"},
        {{"-w", "25", "-F", "15", "-R", "5", "-f", "700", "-r", "48000"}, " (3.7 s @ 48.0 kHz) played\n"},
        {{"--alphabet", "greek", "--snr", "10", "--seed", "3"}, " (3.0 s @ 8.0 kHz) played\n"},
    };
    for (const auto &c : cases) {
        tolvane::test::FakeSpeaker speaker;
        std::vector<std::string> play = {"send", "--play"};
        std::vector<std::string> write = {"send"};
        // Both commands get the same options, the seed included; without a fixed seed the noise of
        // the --snr row could differ between the two runs.
        play.insert(play.end(), c.options.begin(), c.options.end());
        write.insert(write.end(), c.options.begin(), c.options.end());
        play.push_back("paris");
        write.insert(write.end(), {"paris", dir.File("p.wav")});
        const auto run = RunTool(play);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.summary);
        ASSERT_EQ(RunTool(write).exitCode, 0);
        // The played file holds bare samples, so the 44 bytes of WAV header are cut off before
        // comparing.
        EXPECT_TRUE(ReadFile(speaker.playedFile()) == ReadFile(dir.File("p.wav")).substr(44)) << c.summary;
    }
}

TEST(CliPlayTest, CtrlCStopsThePlayingAtOnce) {
    tolvane::test::FakeSpeaker speaker;
    ScratchDir dir;
    std::string book;
    while (book.size() < 100000) {
        book += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ";
    }
    tolvane::test::WriteFile(dir.File("book.txt"), book); // 50 minutes at 25 wpm
    // SIGINT is held back until more than 100000 bytes have been played, about 6 s at 2 bytes a
    // sample and 8000 samples/s, so it arrives in the middle of playing and not during the start.
    const auto run = tolvane::test::RunToolAndSignal(
        {"send", "--play", "-w", "25", "--file", dir.File("book.txt")},
        [&] { return SizeOf(speaker.playedFile()) > 100000; }, SIGINT);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" played, then stopped\n"), std::string::npos) << run.out;
    EXPECT_LT(SizeOf(speaker.playedFile()), std::size_t{20} << 20); // of 48 MB
}

TEST(CliPlayTest, FailuresAndUsage) {
    ScratchDir dir;
    {
        const tolvane::test::FakeMicrophone nothing; // no device at all
        const auto run = RunTool({"send", "--play", "paris"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("tolvane-morse: cannot play: the sound card's default output would not open", 0), 0U)
            << run.err;
        // One newline means one line: the tool's own message and nothing from ALSA.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "ALSA's own lines only with --verbose";
        const auto verbose = RunTool({"send", "--play", "--verbose", "paris"});
        EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
    }
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"send", "--play", "paris", dir.File("x.wav")}, "--play takes no OUTPUT"},
        {{"send", "--play"}, "need a TEXT"},
        {{"send", "--play", "--format", "flac", "paris"}, "it takes no --format, --library or --loader"},
        {{"send", "--play", "--library", "paris"}, "it takes no --format, --library or --loader"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
