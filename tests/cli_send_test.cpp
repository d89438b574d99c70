// SPDX-License-Identifier: MIT
// tolvane-morse send, as a shell user meets it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::FileExists;
using tolvane::test::ReadFile;
using tolvane::test::RunShell;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;

TEST(CliSendTest, WritesTheFileAndLetsTheSummaryThrough) {
    ScratchDir dir;
    const auto run = RunTool({"send", "paris", dir.File("p.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, " (3.0 s @ 8.0 kHz) written to " + dir.File("p.wav") + " (46.9 kB)\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.File("p.wav")).size(), 48044U);
}

// With no options send is the system's synthesiser, byte for byte.
TEST(CliSendTest, DefaultOutputIsTheLibrarysFile) {
    ScratchDir dir;
    const std::vector<std::string> texts = {"paris", "CQ CQ DE W1AW", "  two  spaces ", "0123456789",
                                            std::string(99, 'e'), "Mixed Case 73"};
    for (const std::string wpm : {"1", "5", "12", "20", "33", "60", "9600"}) {
        for (const auto &text : texts) {
            const auto engine = RunTool({"send", "-w", wpm, text, dir.File("engine.wav")});
            const auto library = RunTool({"send", "--library", "-w", wpm, text, dir.File("library.wav")});
            ASSERT_EQ(engine.exitCode, 0) << engine.err;
            ASSERT_EQ(library.exitCode, 0) << library.err;
            EXPECT_TRUE(ReadFile(dir.File("engine.wav")) == ReadFile(dir.File("library.wav"))) << wpm << " " << text;
            EXPECT_EQ(engine.out.substr(0, 20), library.out.substr(0, 20));
        }
    }
}

TEST(CliSendTest, StandardInputFilesAndLongTexts) {
    ScratchDir dir;
    ASSERT_EQ(RunTool({"send", "--wpm", "12", "paris", dir.File("a.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool({"send", "--wpm=12", "-", dir.File("b.wav")}, "paris\n").exitCode, 0);
    tolvane::test::WriteFile(dir.File("text.txt"), "paris\n");
    ASSERT_EQ(RunTool({"send", "-w", "12", "--file", dir.File("text.txt"), dir.File("c.wav")}).exitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("a.wav")).size(), 44U + 2 * 50 * 799);
    EXPECT_EQ(ReadFile(dir.File("a.wav")), ReadFile(dir.File("b.wav")));
    EXPECT_EQ(ReadFile(dir.File("a.wav")), ReadFile(dir.File("c.wav")));
    // Past the library's 99 characters: 600 of them. "paris" keys as 46
    // dits with its character gaps, a space adds 2, the end 4.
    std::string book;
    for (int i = 0; i < 100; ++i) {
        book += "paris ";
    }
    tolvane::test::WriteFile(dir.File("book.txt"), book);
    const auto run = RunTool({"send", "-i", dir.File("book.txt"), dir.File("book.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.File("book.wav")).size(), 44U + 2 * 480 * (100 * (46 + 2) + 4));
}

TEST(CliSendTest, TheWholeTableIsKeyedAndTheRestNamed) {
    ScratchDir dir;
    const auto run = RunTool({"send", "-w", "25", "W1AW/P = QTH? <SK> caf\u00e9 #1 %", dir.File("t.wav")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "tolvane-morse: warning: left out, as Morse has no code for them: #%\n");
    EXPECT_EQ(RunTool({"decode", dir.File("t.wav")}).out, "W1AW/P = QTH? <SK> CAF\u00c9 1\n");
}

TEST(CliSendTest, FormatsAndPipes) {
    ScratchDir dir;
    const struct {
        std::vector<std::string> args;
        std::string file;
        std::string magic;
    } cases[] = {
        {{"send", "test", dir.File("t.flac")}, dir.File("t.flac"), "fLaC"},
        {{"send", "-R", "5", "test", dir.File("t.ogg")}, dir.File("t.ogg"), "OggS"},
        {{"send", "--format", "flac", "test", dir.File("t.sound")}, dir.File("t.sound"), "fLaC"},
        {{"send", "-r", "44100", "-f", "700", "test", dir.File("t.wav")}, dir.File("t.wav"), "RIFF"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadFile(c.file).substr(0, 4), c.magic);
        EXPECT_EQ(RunTool({"decode", c.file}).out, "TEST\n") << c.file;
    }
    const auto piped = RunShell("\"$TOOL\" send -R 5 'cq test' - | cat > '" + dir.File("p.wav") + "'");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, " (3.6 s @ 8.0 kHz) written to - (56.3 kB)\n");
    EXPECT_EQ(RunTool({"decode", dir.File("p.wav")}).out, "CQ TEST\n");
}

TEST(CliSendTest, AudioTooLargeForAWavIsRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    // 2000 zeros at 1 wpm and 96 kHz: 22 dits of 115200 samples each.
    const auto run = RunTool({"send", "-w", "1", "-r", "96000", std::string(2000, '0'), dir.File("big.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the audio would be 9.44 GiB"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a WAV holds at most 4 GiB"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir.File("big.wav")));
}

// A long text streams: memory stays flat whatever the length of the audio
// (here 100,000 characters, 50 minutes at 25 wpm, under a 200 MB limit).
TEST(CliSendTest, ALongTextKeysInBoundedMemory) {
    if (TOLVANE_MORSE_SANITIZED) {
        GTEST_SKIP() << "a sanitizer runtime cannot start under a memory limit";
    }
    ScratchDir dir;
    std::string text;
    while (text.size() < 100000) {
        text += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
    }
    tolvane::test::WriteFile(dir.File("long.txt"), text);
    const auto run = RunShell("ulimit -v 200000; \"$TOOL\" send -w 25 -i '" + dir.File("long.txt") + "' - | wc -c");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GT(std::stoll(run.out), 40LL << 20);
}

TEST(CliSendTest, FailuresSayWhatWentWrongAndCreateNothing) {
    ScratchDir dir;
    const std::string out = dir.File("x.wav");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"send", "e", dir.File("no/such/folder.wav")}, 1, "No such file or directory"},
        {{"send", "e", "/dev/full"}, 1, "writing '/dev/full' failed: no space left on the disk"},
        {{"send", std::string("bad\xFF"), out}, 1, "not valid UTF-8"},
        {{"send", "-i", dir.File("none.txt"), out}, 1, "cannot read"},
        {{"send", "--library", std::string(142, 'a'), out}, 1, "text is 142 characters; at most 99 fit"},
        {{"send", "--wpm", "0", "e", out}, 2, "--wpm needs a speed above 0"},
        {{"send", "--wpm", "-5", "e", out}, 2, "--wpm needs a speed above 0"},
        {{"send", "--wpm", "fast", "e", out}, 2, "--wpm needs a speed above 0"},
        {{"send", "-f", "4000", "e", out}, 2, "--tone must be below half the sample rate"},
        {{"send", "-f", "0", "e", out}, 2, "--tone needs a frequency above 0 Hz"},
        {{"send", "-r", "4000", "e", out}, 2, "--rate needs a whole number of samples per second, 8000 to 96000"},
        {{"send", "-r", "192000", "e", out}, 2, "--rate needs"},
        {{"send", "-F", "25", "e", out}, 2, "--farnsworth must be at most the character speed"},
        {{"send", "-g", "2", "e", out}, 2, "--word-gap needs a number of dits from 3 to 100"},
        {{"send", "-a", "6", "e", out}, 2, "--amplitude needs"},
        {{"send", "-a", "120%", "e", out}, 2, "--amplitude needs"},
        {{"send", "-R", "40", "e", out}, 2, "--rise must be at most half a dit"},
        {{"send", "--snr", "x", "e", out}, 2, "--snr needs"},
        {{"send", "--seed", "-1", "e", out}, 2, "--seed needs"},
        {{"send", "--format", "aac", "e", out}, 2, "--format needs wav, flac, ogg or mp3"},
        {{"send", "--library", "-R", "5", "e", out}, 2, "--library and --loader take only --wpm"},
        {{"send", "-w"}, 2, "option '-w' needs a value"},
        {{"send", "e"}, 2, "need a TEXT and an OUTPUT"},
        {{"send", "a", "b", "c"}, 2, "too many arguments"},
        {{"send", "--loud", "e", out}, 2, "unknown option '--loud'"},
        {{"transmit"}, 2, "unknown command 'transmit'"},
        {{}, 2, "Usage: tolvane-morse COMMAND"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    EXPECT_FALSE(FileExists(out));
}

TEST(CliSendTest, LoaderOptionSendsTheSameFile) {
    ScratchDir dir;
    const auto direct = RunTool({"send", "sos", dir.File("direct.wav")});
    const auto loader = RunTool({"send", "--loader", "sos", dir.File("loader.wav")});
    ASSERT_EQ(loader.exitCode, 0) << loader.err;
    EXPECT_EQ(ReadFile(dir.File("direct.wav")), ReadFile(dir.File("loader.wav")));
    EXPECT_NE(loader.out.find(" written to " + dir.File("loader.wav")), std::string::npos);
    const auto tooLong = RunTool({"send", "--loader", "e", dir.path() + "/" + std::string(250, 'n')});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_NE(tooLong.err.find("too long for the loader"), std::string::npos) << tooLong.err;
}

} // namespace
