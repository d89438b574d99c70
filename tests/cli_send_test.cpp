// tolvane-morse send, as a shell user meets it.
#include <gtest/gtest.h>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::ReadFile;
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

TEST(CliSendTest, SpeedOptionAndStandardInputGiveTheSameFileAsArguments) {
    ScratchDir dir;
    ASSERT_EQ(RunTool({"send", "--wpm", "12", "paris", dir.File("a.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool({"send", "--wpm=12", "-", dir.File("b.wav")}, "paris\n").exitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("a.wav")).size(), 44U + 2 * 50 * 799);
    EXPECT_EQ(ReadFile(dir.File("a.wav")), ReadFile(dir.File("b.wav")));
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

TEST(CliSendTest, FailuresSayWhatWentWrong) {
    ScratchDir dir;
    const std::string out = dir.File("x.wav");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"send", std::string(142, 'a'), out}, 1, "text is 142 characters; at most 99 fit"},
        {{"send", "--wpm", "0", "e", out}, 2, "--wpm needs a whole number of words per minute, not 0"},
        {{"send", "e", dir.File("no/such/folder.wav")}, 1, "No such file or directory"},
        {{"send", "e", "/dev/full"}, 1, "disk full"},
        {{"send", "e", std::string("bad\xFF.wav")}, 1, "not valid UTF-8"},
        {{"send", "--wpm", "fast", "e", out}, 2, "--wpm needs a whole number"},
        {{"send", "--wpm"}, 2, "option '--wpm' needs a value"},
        {{"send", "e"}, 2, "need a TEXT and an OUTPUT.wav"},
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
    EXPECT_FALSE(tolvane::test::FileExists(out));
}

TEST(CliSendTest, HelpDescribesUsage) {
    for (const auto &args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"send", "--help"}}) {
        const auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Usage: tolvane-morse"), std::string::npos);
    }
    EXPECT_NE(RunTool({"send", "--help"}).out.find("--wpm N"), std::string::npos);
}

} // namespace
