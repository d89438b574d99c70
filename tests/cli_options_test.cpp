// SPDX-License-Identifier: MIT
// The command line as Linux users expect it of every subcommand: short and
// long options, '--', '-' for standard input and output, --version, and
// exit codes 0 (done), 1 (the job failed), 2 (any usage error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alsa_fixture.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::RunShell;
using tolvane::test::RunTool;

// Holds the subcommands to one command-line grammar: a table of argument lists is run row by row
// and compared by exit code and first stderr line, the forms of help are compared with one another
// as whole texts, and audio and text are sent through real shell pipes. FirstLine cuts a message
// at its first newline, so a row need not spell out lines that may follow; without a newline, find
// gives npos and substr returns the whole text.
std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(CliOptionsTest, EveryCommandLineHasItsExitCodeAndMessage) {
    tolvane::test::ScratchDir dir;
    const tolvane::test::FakeMicrophone none; // no capture device
    // The rows share this file and their order matters: 'decode -- e.wav' expects exit code 0 and
    // reads what the send rows above it wrote, so it has to stay below them.
    const std::string wav = dir.File("e.wav");
    // After '--' the text '-e-' is no option, and --loader is accepted after the operands.
    // Messages name an option as it was typed but without its value: '-w' stays short, and
    // '--wpm-x=3' is reported as '--wpm-x'. The 100-character text is one past the 99 that fit.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string firstErrorLine; // "" when nothing goes to stderr
    } cases[] = {
        {{"--version"}, 0, ""},
        {{"-V"}, 0, ""},
        {{"send", "--version"}, 0, ""},
        {{"listen", "-V"}, 0, ""},
        {{"decode", "--version"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"send", "-h"}, 0, ""},
        {{"send", "-w", "25", "e", wav}, 0, ""},
        {{"send", "--wpm=25", "--", "-e-", wav}, 0, ""},
        {{"send", "e", wav, "--loader"}, 0, ""},
        {{"send", "-w", "0", "e", wav}, 2, "tolvane-morse: --wpm needs a speed above 0 words per minute"},
        {{"send", "-w", "x", "e", wav}, 2, "tolvane-morse: --wpm needs a speed above 0 words per minute"},
        {{"send", "-w"}, 2, "tolvane-morse: option '-w' needs a value"},
        {{"send", "-q", "e", wav}, 2, "tolvane-morse: unknown option '-q'"},
        {{"send", "--wpm-x=3", "e", wav}, 2, "tolvane-morse: unknown option '--wpm-x'"},
        {{"send", "e"}, 2, "tolvane-morse: need a TEXT and an OUTPUT"},
        {{"send", "--library", std::string(100, 'e'), wav}, 1, "tolvane-morse: text is 100 characters; at most 99 fit"},
        {{"listen", "-t", "40000", "t"}, 2, "tolvane-morse: --threshold needs a whole number (0 to 32768)"},
        {{"listen", "-s", "0", "t"}, 2, "tolvane-morse: --seconds needs a number of seconds above 0"},
        {{"listen"}, 2, "tolvane-morse: need the TRACE file to write ('-' for standard output)"},
        {{"listen", "-s", "1", dir.File("t")}, 1, "tolvane-morse: no capture device could be opened at 8000 samples/s; "
                                                 "check ALSA's \"default\" device ('arecord -L', ~/.asoundrc, or that "
                                                 "PulseAudio/PipeWire is running)"},
        {{"decode", "-f", "5000", wav}, 2, "tolvane-morse: --tone needs a frequency from 200 to 3000 Hz"},
        {{"decode", "--", wav}, 0, ""},
        {{"decode", dir.File("none")}, 1, "tolvane-morse: cannot read '" + dir.File("none") + "': No such file or directory"},
        {{"beep"}, 2, "tolvane-morse: unknown command 'beep'"},
        {{}, 2, "Usage: tolvane-morse COMMAND [OPTIONS] ..."},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        std::string line;
        for (const auto &arg : c.args) {
            line += arg + " ";
        }
        EXPECT_EQ(run.exitCode, c.exitCode) << line << run.err;
        EXPECT_EQ(FirstLine(run.err), c.firstErrorLine) << line;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.out, "") << line;
            EXPECT_TRUE(run.left.empty()) << line; // no file by a relative name either
        }
        // The empty check has to come first, since back() on the row without arguments would be
        // undefined. rfind with position 0 can match only at the start, so this is a prefix test,
        // and it pins the major version alone.
        if (!c.args.empty() && (c.args.back() == "--version" || c.args.back() == "-V")) {
            EXPECT_EQ(run.out.rfind("tolvane-morse 1.", 0), 0U) << run.out;
        }
    }
}

// A command's help in every form people type: COMMAND --help, help
// COMMAND, --help COMMAND.
TEST(CliOptionsTest, EveryFormOfHelpShowsTheCommandsHelp) {
    for (const std::string command : {"send", "listen", "decode", "skim", "practice"}) {
        // The command's own --help is the reference; the three other forms must give the same text
        // to the byte, so rewording the help needs no change here.
        const auto own = RunTool({command, "--help"});
        ASSERT_EQ(own.exitCode, 0) << command;
        EXPECT_EQ(own.out.rfind("Usage: tolvane-morse " + command, 0), 0U) << own.out;
        for (const std::vector<std::string> &form : std::vector<std::vector<std::string>>{
                 {"help", command}, {"--help", command}, {"-h", command}}) {
            const auto run = RunTool(form);
            EXPECT_EQ(run.exitCode, 0) << form[0] << " " << command << ": " << run.err;
            EXPECT_EQ(run.out, own.out) << form[0] << " " << command;
        }
    }
    const auto general = RunTool({"--help"});
    EXPECT_EQ(RunTool({"help"}).out, general.out);
    EXPECT_EQ(RunTool({"help", "help"}).out, general.out);
    const auto unknown = RunTool({"help", "beep"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(FirstLine(unknown.err), "tolvane-morse: unknown command 'beep'");
}

// '-' is standard input or output wherever a file is read or written.
TEST(CliOptionsTest, DashIsStandardInputAndOutputThroughPipes) {
    tolvane::test::ScratchDir dir;
    ASSERT_EQ(RunTool({"send", "-w", "30", "cq de tolvane", dir.File("cq.wav")}).exitCode, 0);
    // For send the first '-' is the text and the second the audio. Its stderr is thrown away, so
    // any message in fromPipe.err cannot be send's summary, and the exit code is that of decode,
    // the last command in the pipeline.
    const auto fromPipe = RunShell("echo 'cq de tolvane' | \"$TOOL\" send -w 30 - - 2>/dev/null | \"$TOOL\" decode -");
    EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, "CQ DE TOLVANE\n");
    const auto decoded = RunShell("cat '" + dir.File("cq.wav") + "' | \"$TOOL\" decode -");
    EXPECT_EQ(decoded.out, "CQ DE TOLVANE\n") << decoded.err;
    // listen - writes the trace to standard output and its report to stderr.
    std::vector<int16_t> tone;
    // Two samples up and two down make a square wave of period 4, which is 2000 Hz at 8000
    // samples/s, for one second. Its level of 9000 is well above the threshold of 2000 given
    // below.
    for (int i = 0; i < 8000; ++i) {
        tone.push_back(static_cast<int16_t>(i % 4 < 2 ? 9000 : -9000));
    }
    const tolvane::test::FakeMicrophone microphone(tone);
    const auto listened = RunShell("\"$TOOL\" listen -t 2000 -s 0.3 - > '" + dir.File("t.trace") + "'");
    EXPECT_EQ(listened.exitCode, 0) << listened.err;
    EXPECT_EQ(listened.out, "");
    EXPECT_NE(listened.err.find("decisions to standard output"), std::string::npos) << listened.err;
    EXPECT_EQ(tolvane::test::ReadFile(dir.File("t.trace")).substr(0, 2), "11");
}

} // namespace
