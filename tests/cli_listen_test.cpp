// SPDX-License-Identifier: MIT
// tolvane-morse listen, on a stand-in microphone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "alsa_fixture.h"
#include "run_tool.h"

namespace {

using tolvane::test::FakeMicrophone;
using tolvane::test::ReadFile;
using tolvane::test::RunTool;

// Runs the tool's listen command against a fake ALSA capture device and judges it by exit code,
// standard output, stderr and the trace left on disk. Each test builds its FakeMicrophone before
// starting the tool, because the device has to be in place when listen opens it; it may supply
// samples, vanish partway or offer no device. Where a recording succeeds, the trace is read back
// and its decisions counted, so that the tool's summary is checked against the file. Exit code 2
// marks a usage error and 1 a job that failed.
TEST(CliListenTest, RecordsForTheGivenTimeAndReportsTheDecisions) {
    std::vector<int16_t> input(8000, 0);
    input.resize(16000, 3000);
    FakeMicrophone microphone(input);
    const auto run = RunTool({"listen", "--threshold", "2000", "--seconds", "0.3", microphone.File("t.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string trace = ReadFile(microphone.File("t.txt"));
    ASSERT_GE(trace.size(), 2U);
    EXPECT_EQ(trace.substr(0, 2), "11");
    // The count comes from the trace itself, so the summary must agree with the file whatever
    // number of decisions 0.3 s gives.
    const std::size_t decisions = tolvane::test::TraceDecisions(trace).size();
    EXPECT_EQ(run.out.substr(0, 12), "recorded 0.3");
    EXPECT_NE(run.out.find("wrote " + std::to_string(decisions) + " decisions to "), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, ""); // not a terminal: no meter
}

// Ctrl-C, a kill and a closed terminal all end the recording the same way:
// every decision written, the summary printed, exit 0.
TEST(CliListenTest, SignalsEndTheRecordingWithNothingLost) {
    const struct {
        const char *what;
        int signal;
    } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &c : cases) {
        FakeMicrophone microphone(std::vector<int16_t>(8000, 3000));
        const std::string trace = microphone.File("t.txt");
        // No --seconds is given, so the command line sets no end and the signal has to stop the
        // recording.
        const auto run = tolvane::test::RunToolAndSignal({"listen", trace}, trace, c.signal);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, 9), "recorded ") << c.what;
        const std::size_t decisions = tolvane::test::TraceDecisions(ReadFile(trace)).size();
        EXPECT_NE(run.out.find("wrote " + std::to_string(decisions) + " decisions"), std::string::npos)
            << c.what << ": " << run.out;
    }
}

TEST(CliListenTest, LostDeviceEndsTheRecordingWithExitOne) {
    // The device delivers 4000 samples of 3000 and is then lost. The 400 decisions expected below
    // mean one for every 10 samples. At 8000 samples/s the loss comes after 0.5 s, long before the
    // 20 s asked for.
    const auto microphone = FakeMicrophone::LostAfter(4000, 3000);
    const auto run = RunTool({"listen", "--seconds", "20", microphone.File("t.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("recording ended after 0."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the capture device went away"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("holds 400 decisions made before"), std::string::npos) << run.err;
    EXPECT_EQ(tolvane::test::TraceDecisions(ReadFile(microphone.File("t.txt"))), std::string(400, '1'));
}

TEST(CliListenTest, FailedStartKeepsTheOldTrace) {
    FakeMicrophone none;
    tolvane::test::WriteFile(none.File("keep.trace"), "110101");
    // The device cannot be opened here, and listen has to find that out before it truncates
    // anything: an existing trace survives byte for byte, and a new name leaves no empty file
    // behind.
    EXPECT_EQ(RunTool({"listen", "--seconds", "1", none.File("keep.trace")}).exitCode, 1);
    EXPECT_EQ(ReadFile(none.File("keep.trace")), "110101");
    EXPECT_EQ(RunTool({"listen", "--seconds", "1", none.File("new.trace")}).exitCode, 1);
    EXPECT_FALSE(tolvane::test::FileExists(none.File("new.trace")));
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

// A trace that cannot be created says why in the words of the case: a
// symbolic link that leads nowhere, a FIFO nothing reads, a missing folder.
TEST(CliListenTest, TracesThatCannotBeCreatedSayWhy) {
    // There is no capture device either, yet each message below is about the trace, so a trace
    // that cannot be created must be reported ahead of the device.
    FakeMicrophone none;
    const std::string link = none.File("dangling");
    ASSERT_EQ(symlink(none.File("no/such/target").c_str(), link.c_str()), 0);
    const auto dangling = RunTool({"listen", "--seconds", "1", link});
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_EQ(dangling.err, "tolvane-morse: cannot create '" + link + "': it is a symbolic link to '" +
                                none.File("no/such/target") + "', which does not exist\n");
    const std::string fifo = none.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO waits for its reader; Ctrl-C (here SIGINT) ends the wait.
    const auto waiting = tolvane::test::RunShell("\"$TOOL\" listen -s 1 '" + fifo + "' & sleep 0.5; kill -INT $!; wait $!");
    EXPECT_EQ(waiting.exitCode, 1);
    EXPECT_EQ(waiting.err, "tolvane-morse: cannot create '" + fifo +
                               "': it is a named pipe (FIFO) that nothing opened for reading; start its reader first "
                               "(e.g. 'tolvane-morse decode " + fifo + "')\n");
    const auto missing = RunTool({"listen", "--seconds", "1", none.File("no/such/t.txt")});
    EXPECT_NE(missing.err.find("check that its folder exists"), std::string::npos) << missing.err;
}

// A trace whose writing fails says why: a full disk, or a reader of the
// pipe that went away (SIGPIPE ignored, as services run).
TEST(CliListenTest, AFailedWriteSaysWhy) {
    // On Linux every write to /dev/full fails for want of space. In the second command the tool
    // inherits the ignored SIGPIPE from the shell, so writing after 'true' has ended returns an
    // error it can report; with the default action the signal would kill it without a word.
    const struct {
        const char *what;
        std::string command;
        std::string message;
    } cases[] = {
        {"a full disk", "\"$TOOL\" listen --seconds 0.5 /dev/full",
         "tolvane-morse: writing '/dev/full' failed; is the disk full?\n"},
        {"a pipe nobody reads", "trap '' PIPE; \"$TOOL\" listen --seconds 0.5 - | true",
         "tolvane-morse: writing 'standard output' failed: the program reading the output has stopped\n"},
    };
    for (const auto &c : cases) {
        FakeMicrophone microphone(std::vector<int16_t>(8000, 3000));
        const auto run = tolvane::test::RunShell(c.command);
        // The exit code is not compared, because a pipeline's status is that of its last command,
        // here 'true', and not the tool's.
        EXPECT_EQ(run.err, c.message) << c.what;
    }
}

TEST(CliListenTest, BadArgumentsAreUsageErrors) {
    FakeMicrophone none;
    // 32769 is one past the upper limit, and -1 has to be read as the value of the option before
    // it, not as an option itself.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"listen", "--threshold", "loud", "t"}, 2, "--threshold needs a whole number"},
        {{"listen", "--threshold", "43000", "t"}, 2, "--threshold needs a whole number (0 to 32768)"},
        {{"listen", "--threshold", "32769", "t"}, 2, "--threshold needs a whole number (0 to 32768)"},
        {{"listen", "--threshold", "-1", "t"}, 2, "--threshold needs a whole number (0 to 32768)"},
        {{"listen", "--seconds", "-1", "t"}, 2, "--seconds needs a number"},
        {{"listen", "a", "b"}, 2, "too many arguments"},
        {{"listen", "--seconds", "1", none.File("no/such/t.txt")}, 1, "cannot create"},
        {{"listen", "--help"}, 0, ""},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.left.empty()) << c.message; // a usage error touches no file, "t" included
    }
    EXPECT_NE(RunTool({"listen", "--help"}).out.find("--threshold N"), std::string::npos);
}

} // namespace
