// tolvane-morse listen, on a stand-in microphone.
#include <gtest/gtest.h>

#include <vector>

#include "alsa_fixture.h"
#include "run_tool.h"

namespace {

using tolvane::test::FakeMicrophone;
using tolvane::test::ReadFile;
using tolvane::test::RunTool;

TEST(CliListenTest, RecordsForTheGivenTimeAndReportsTheDecisions) {
    std::vector<int16_t> input(8000, 0);
    input.resize(16000, 3000);
    FakeMicrophone microphone(input);
    const auto run = RunTool({"listen", "--threshold", "2000", "--seconds", "0.3", microphone.File("t.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string trace = ReadFile(microphone.File("t.txt"));
    ASSERT_GE(trace.size(), 2U);
    EXPECT_EQ(trace.substr(0, 2), "11");
    const std::size_t decisions = tolvane::test::TraceDecisions(trace).size();
    EXPECT_EQ(run.out.substr(0, 12), "recorded 0.3");
    EXPECT_NE(run.out.find("wrote " + std::to_string(decisions) + " decisions to "), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, ""); // not a terminal: no meter
}

TEST(CliListenTest, MissingDeviceIsExplainedAndAlsaStaysQuiet) {
    FakeMicrophone none;
    const auto quiet = RunTool({"listen", "--seconds", "1", none.File("t.txt")});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_NE(quiet.err.find("no capture device could be opened"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("ALSA lib"), std::string::npos) << quiet.err;

    const auto verbose = RunTool({"listen", "--verbose", "--seconds", "1", none.File("t.txt")});
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
}

TEST(CliListenTest, BadArgumentsAreUsageErrors) {
    FakeMicrophone none;
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"listen"}, 2, "need the TRACE file"},
        {{"listen", "--threshold", "loud", "t"}, 2, "--threshold needs a whole number"},
        {{"listen", "--seconds", "-1", "t"}, 2, "--seconds needs a number"},
        {{"listen", "a", "b"}, 2, "too many arguments"},
        {{"listen", "--seconds", "1", none.File("no/such/t.txt")}, 1, "cannot create"},
        {{"listen", "--help"}, 0, ""},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_NE(RunTool({"listen", "--help"}).out.find("--threshold N"), std::string::npos);
}

} // namespace
