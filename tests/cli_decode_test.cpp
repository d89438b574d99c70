// tolvane-morse decode, as a shell user meets it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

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
        {{"decode", dir.path()}, 1, "Is a directory"},
        {{"decode", "/proc/self/mem"}, 1, "Input/output error"},
        {{"decode", dir.File("empty.txt")}, 1, "the trace is empty"},
        {{"decode", dir.File("letters.txt")}, 1, "neither '0' nor '1'"},
        {{"decode", dir.File("stereo.wav")}, 1, "not 16-bit mono PCM at 8000 samples/s"},
        {{"decode", "--threshold", "x", dir.File("e.wav")}, 2, "--threshold needs"},
        {{"decode", "--threshold", "32769", dir.File("e.wav")}, 2, "--threshold needs a whole number (0 to 32768)"},
        {{"decode", "--threshold", "-5", dir.File("e.wav")}, 2, "--threshold needs a whole number (0 to 32768)"},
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

// A file larger than the memory the process may have: one line, exit 1.
TEST(CliDecodeTest, AFileTooLargeForMemoryIsAFailureNotAnAbort) {
    if (TOLVANE_MORSE_SANITIZED) {
        GTEST_SKIP() << "a sanitizer runtime cannot start under a memory limit";
    }
    ScratchDir dir;
    const std::string huge = dir.File("huge.trace");
    WriteFile(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0); // sparse: no disk used
    const std::string command = "ulimit -v 1000000; exec '" TOLVANE_MORSE_TOOL "' decode '" + huge + "' 2>'" +
                                dir.File("err") + "' >/dev/null";
    const int status = std::system(("sh -c \"" + command + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = tolvane::test::ReadFile(dir.File("err"));
    EXPECT_EQ(err.rfind("tolvane-morse: ", 0), 0U) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

} // namespace
