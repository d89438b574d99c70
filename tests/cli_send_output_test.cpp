// SPDX-License-Identifier: MIT
// What send leaves on disk when a write fails, when it is interrupted, when
// two runs race for one name and when someone planted a symlink; and its
// memory on a text of 100 MB.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::FileExists;
using tolvane::test::FilesIn;
using tolvane::test::ReadFile;
using tolvane::test::RunShell;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::WriteFile;

const std::string kOldContent = "the file that was there before";

// Each output format, and the library's path, on a full disk and past
// 'ulimit -f': exit 1, one line naming the file and the reason in words,
// no summary, the old file as it was and nothing else left in the folder.
TEST(CliSendOutputTest, AFailedWriteSaysWhyAndKeepsTheOldFile) {
    ScratchDir dir;
    const std::string full = "no space left on the disk";
    const std::string limit = "the file would pass the largest size allowed ('ulimit -f', or the file system's limit)";
    const std::string text = "paris paris paris paris paris paris paris paris";
    const struct {
        std::string command; // run by sh, $OUT naming the output
        std::string output;
        std::string message;
    } cases[] = {
        {"\"$TOOL\" send '" + text + "' /dev/full", "/dev/full", full},
        {"\"$TOOL\" send --format flac '" + text + "' /dev/full", "/dev/full", full},
        {"\"$TOOL\" send --format ogg '" + text + "' /dev/full", "/dev/full", full},
        {"\"$TOOL\" send --format mp3 '" + text + "' /dev/full", "/dev/full", full},
        {"\"$TOOL\" send '" + text + "' - > /dev/full", "-", full},
        {"\"$TOOL\" send --format mp3 '" + text + "' - > /dev/full", "-", full},
        {"\"$TOOL\" send --library paris - > /dev/full", "-", full},
        {"\"$TOOL\" send --loader paris /dev/full", "/dev/full", full},
        {"ulimit -f 20; \"$TOOL\" send -w 10 '" + text + "' \"$OUT.wav\"", "$OUT.wav", limit},
        {"ulimit -f 20; \"$TOOL\" send -w 10 '" + text + "' \"$OUT.flac\"", "$OUT.flac", limit},
        {"ulimit -f 20; \"$TOOL\" send -w 10 '" + text + "' \"$OUT.ogg\"", "$OUT.ogg", limit},
        {"ulimit -f 20; \"$TOOL\" send -w 10 '" + text + "' \"$OUT.mp3\"", "$OUT.mp3", limit},
        {"ulimit -f 20; \"$TOOL\" send --library -w 10 '" + text + "' \"$OUT.wav\"", "$OUT.wav", limit},
        {"ulimit -f 20; \"$TOOL\" send --library -w 10 '" + text + "' - > \"$OUT.copy\"", "-", limit},
    };
    const std::string out = dir.File("out");
    for (const auto &c : cases) {
        for (const char *extension : {".wav", ".flac", ".ogg", ".mp3"}) {
            WriteFile(out + extension, kOldContent);
        }
        const auto run = RunShell("OUT='" + out + "'; " + c.command);
        const std::string shown = c.output == "-" ? "-" : c.output.substr(0, 4) == "$OUT" ? out + c.output.substr(4) : c.output;
        EXPECT_EQ(run.exitCode, 1) << c.command;
        EXPECT_EQ(run.err, "tolvane-morse: writing '" + shown + "' failed: " + c.message + "\n") << c.command;
        EXPECT_EQ(run.out, "") << c.command;
        for (const char *extension : {".wav", ".flac", ".ogg", ".mp3"}) {
            EXPECT_EQ(ReadFile(out + extension), kOldContent) << c.command;
        }
        std::remove((out + ".copy").c_str()); // the shell's own redirection
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.flac", "out.mp3", "out.ogg", "out.wav"}))
            << c.command;
    }
}

// A temporary file in the output's folder while the audio is written.
bool WritingStarted(const std::string &folder) {
    for (const std::string &name : FilesIn(folder)) {
        if (name[0] == '.') {
            return true;
        }
    }
    return false;
}

// Interrupted part-way by any of the signals that end a run, send leaves
// the old file and nothing else.
TEST(CliSendOutputTest, AnInterruptedSendKeepsTheOldFile) {
    ScratchDir dir;
    const std::string out = dir.File("long.wav");
    // 1 wpm at 96 kHz: 230 kB a dit, a few hundred MB in all.
    const std::vector<std::string> args = {"send", "-w", "1", "-r", "96000", std::string(60, '0'), out};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        WriteFile(out, kOldContent);
        const auto run = tolvane::test::RunToolAndSignal(args, [&] { return WritingStarted(dir.path()); }, signal);
        EXPECT_EQ(run.exitCode, -1) << "signal " << signal << ": " << run.err; // ended by the signal
        EXPECT_EQ(ReadFile(out), kOldContent) << "signal " << signal;
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"long.wav"}) << "signal " << signal;
    }
}

// Killed by SIGPIPE when its reader goes, --library - leaves no scratch
// file behind, and prints no summary.
TEST(CliSendOutputTest, ABrokenPipeLeavesNoScratchFile) {
    ScratchDir dir;
    const auto run = RunShell("TMPDIR='" + dir.path() + "' \"$TOOL\" send --library -w 1 " + std::string(99, '0') +
                              " - 2>'" + dir.File("err") + "' | head -c 100 >/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"err"});
    EXPECT_EQ(ReadFile(dir.File("err")), "");
}

// Two sends to one name at once: each exits 0 and the file is one of the
// two, whole.
TEST(CliSendOutputTest, TwoSendsToOneNameEachLeaveAWholeFile) {
    ScratchDir dir;
    ASSERT_EQ(RunTool({"send", "-w", "5", std::string(40, 'a'), dir.File("a.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool({"send", "-w", "5", std::string(40, 'b'), dir.File("b.wav")}).exitCode, 0);
    const std::string a = ReadFile(dir.File("a.wav"));
    const std::string b = ReadFile(dir.File("b.wav"));
    for (int round = 0; round < 5; ++round) {
        const auto run = RunShell("\"$TOOL\" send -w 5 " + std::string(40, 'a') + " '" + dir.File("one.wav") +
                                  "' >/dev/null & \"$TOOL\" send -w 5 " + std::string(40, 'b') + " '" +
                                  dir.File("one.wav") + "' >/dev/null; s=$?; wait $! && exit $s");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string one = ReadFile(dir.File("one.wav"));
        EXPECT_TRUE(one == a || one == b) << "round " << round << ": " << one.size() << " bytes";
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"a.wav", "b.wav", "one.wav"}));
    }
}

// A symlink someone else put in a sticky folder anyone may write to is
// not followed, by send or listen; one of the user's own is, to its file.
TEST(CliSendOutputTest, APlantedSymlinkIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a symlink of another user needs root";
    }
    ScratchDir dir;
    const std::string shared = dir.File("tmp");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir.File("victim.wav");
    WriteFile(victim, kOldContent);
    const std::string planted = shared + "/out.wav";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), 12345, 12345), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), (shared + "/folder").c_str()), 0);
    ASSERT_EQ(lchown((shared + "/folder").c_str(), 12345, 12345), 0);
    const std::string refusal = "is a symlink that someone else put in " + shared +
                                ", a folder anyone may write to; it is not followed";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"send", "e", planted}, "tolvane-morse: refusing to write '" + planted + "': '" + planted + "' " + refusal},
        {{"send", "--format", "flac", "e", planted}, "'" + planted + "' " + refusal},
        {{"send", "--library", "e", planted}, "'" + planted + "' " + refusal},
        {{"send", "e", shared + "/folder/victim.wav"}, "'" + shared + "/folder' " + refusal},
        {{"listen", "-s", "0.1", planted}, "tolvane-morse: cannot write the trace: '" + planted + "' " + refusal},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(victim), kOldContent);
    }
    // The user's own symlink there leads to its file, which is replaced.
    ASSERT_EQ(lchown(planted.c_str(), 0, 0), 0);
    const auto own = RunTool({"send", "e", planted});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(ReadFile(victim).substr(0, 4), "RIFF");
    struct stat link {};
    EXPECT_EQ(lstat(planted.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

// 100 MB of text through standard input, under a 64 MB limit on the
// address space: read twice in pieces, never whole. At 20000 wpm a dit is
// shorter than a sample, so the audio is the header alone.
TEST(CliSendOutputTest, AHundredMegabytesOfTextKeyInBoundedMemory) {
    if (TOLVANE_MORSE_SANITIZED) {
        GTEST_SKIP() << "a sanitizer runtime cannot start under a memory limit";
    }
    const auto run = RunShell("yes 'CQ CQ DE W1AW <SK> caf\u00e9 ' | head -c 100000000 | "
                              "(ulimit -v 64000; \"$TOOL\" send -w 20000 - -) | wc -c");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "44\n");
    EXPECT_EQ(run.err, " (0.0 s @ 8.0 kHz) written to - (0.0 kB)\n");
}

} // namespace
