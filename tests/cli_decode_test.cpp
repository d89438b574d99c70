// tolvane-morse decode, as a shell user meets it.
#include <gtest/gtest.h>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::WriteFile;

TEST(CliDecodeTest, ReadsWavRecordingsWithAutomaticOrGivenThreshold) {
    ScratchDir dir;
    ASSERT_EQ(RunTool({"send", "--wpm", "15", "cq de tolvane", dir.File("cq.wav")}).exitCode, 0);
    const std::vector<std::vector<std::string>> calls = {{"decode", dir.File("cq.wav")},
                                                         {"decode", "--threshold", "auto", dir.File("cq.wav")},
                                                         {"decode", "--threshold=3000", dir.File("cq.wav")}};
    for (const auto &args : calls) {
        const auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "CQ DE TOLVANE\n");
    }
}

TEST(CliDecodeTest, BadInputIsExplained) {
    ScratchDir dir;
    WriteFile(dir.File("empty.txt"), "");
    WriteFile(dir.File("letters.txt"), "11abc");
    ASSERT_EQ(RunTool({"send", "e", dir.File("e.wav")}).exitCode, 0);
    std::string stereo = tolvane::test::ReadFile(dir.File("e.wav"));
    stereo[22] = 2;
    WriteFile(dir.File("stereo.wav"), stereo);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"decode", dir.File("missing.txt")}, 1, "cannot read"},
        {{"decode", dir.File("empty.txt")}, 1, "the trace is empty"},
        {{"decode", dir.File("letters.txt")}, 1, "neither '0' nor '1'"},
        {{"decode", dir.File("stereo.wav")}, 1, "not 16-bit mono PCM at 8000 samples/s"},
        {{"decode", "--threshold", "x", dir.File("e.wav")}, 2, "--threshold needs"},
        {{"decode"}, 2, "need the FILE"},
        {{"decode", "a", "b"}, 2, "too many arguments"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
