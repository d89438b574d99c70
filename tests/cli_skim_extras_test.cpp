// SPDX-License-Identifier: MIT
// skim's spots on a telnet port and its picture of the band, through the
// command as a user runs it.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morse_signal.h"
#include "run_tool.h"
#include "telnet_client.h"
#include "test_support.h"
#include "waterfall.h"

// Runs skim as a child process on a synthetic two-station band and checks its telnet spots, its
// waterfall picture and its refusals. The telnet test has to act while the tool runs, so it starts
// a Running object, reads the port from standard error, logs the clients in, and only then sends
// the band and closes the pipe. The other tests need no such dialogue and go through RunTool,
// which hands back the exit code and both outputs at once.
extern char **environ;

namespace {

using tolvane::test::Conditions;
using tolvane::test::RunTool;
using tolvane::test::Station;

// The sample rate is left at the default of Conditions, and the tests label these samples as 8000
// Hz. The two must agree, or the tones at 700 and 1500 Hz would move in proportion.
std::vector<float> CqBand() {
    Conditions conditions;
    conditions.snrDb = 15;
    conditions.tailSeconds = 2;
    return Render({Station{"CQ TEST DL1ABC DL1ABC TEST", {22, 0, 0, 7, 0, 0, 1}, 700, 0.2, 0.5},
                   Station{"CQ CQ DE F5XYZ F5XYZ K", {28, 0, 0, 7, 0, 0, 2}, 1500, 0.2, 1.0}},
                  conditions);
}

// Gives the bytes of a WAV file and not a path, so that a test can send them down a pipe or store
// them under its own name. The scratch file serves only as a place for libsndfile to write.
std::string Wav(const std::vector<float> &samples, int rate) {
    tolvane::test::ScratchDir dir;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(dir.File("band.wav").c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the header and flushes the data, so it has to come before the file is read
    // back.
    sf_close(file);
    return tolvane::test::ReadFile(dir.File("band.wav"));
}

// The tool running with its standard input and error on pipes to the test.
struct Running {
    // Above 0 while the child still has to be waited for. Wait sets it back to -1, so that the
    // destructor does not signal a process that is already gone.
    pid_t pid = -1;
    int input = -1;
    int errors = -1;
    // All of standard error read so far. ErrorSays searches the whole of it, so text that came
    // along with an earlier match is found without another read.
    std::string err;

    // Standard output goes to the file `out`.
    Running(const std::vector<std::string> &args, const std::string &out) {
        // Inside the constructor this err is a pair of descriptors and hides the string member of
        // the same name.
        int in[2], err[2];
        // Close-on-exec leaves the child only the copies made on 0 and 2. If it inherited the
        // write end of its own input, it would never see that input end.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        // argv points into these strings, so the vector must be complete before the first data()
        // is taken; growing it later could move them.
        std::vector<std::string> strings{TOLVANE_MORSE_TOOL};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, in[0], 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, err[1], 2);
        EXPECT_EQ(posix_spawn(&pid, TOLVANE_MORSE_TOOL, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        // The child's ends are closed here too. With err[1] still open in the test, a read of
        // errors could not report the end when the tool exits.
        close(in[0]);
        close(err[1]);
        input = in[1];
        errors = err[0];
    }
    ~Running() {
        if (pid > 0) { // a test that failed half way: no tool left behind
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const int fd : {input, errors}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    // Reads standard error until `text` comes (true), or it ends or 10 s go by.
    bool ErrorSays(const std::string &text) {
        char buffer[256];
        while (err.find(text) == std::string::npos) {
            pollfd readable{errors, POLLIN, 0};
            // The 10 s start anew with each chunk, so they limit a silence and not the whole wait.
            // A poll that fails gives false as well.
            if (poll(&readable, 1, 10000) != 1) {
                return false;
            }
            const ssize_t n = read(errors, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            err.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void Write(const std::string &bytes) {
        // If the tool has already exited, the write then fails with an error the test can report,
        // where SIGPIPE would end the whole test program.
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(write(input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The close is what tells the tool its input has ended. The -1 keeps the destructor from
        // closing the descriptor twice, and it means Write can be used once per object.
        close(input);
        input = -1;
    }
    // Gives the exit code, or -1 if a signal ended the tool. Call it after Write, since a tool
    // reading standard input runs on until that ends.
    int Wait() {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(CliSkimExtrasTest, TelnetClientsGetTheSpotsAndAreClosedWhenTheInputEnds) {
    tolvane::test::ScratchDir dir;
    const std::string wav = Wav(CqBand(), 8000);
    // Standard input, so that the clients are in before the band comes.
    Running skim({"skim", "--spots", "--telnet", "0", "-"}, dir.File("out"));
    ASSERT_TRUE(skim.ErrorSays(" port ")) << skim.err;
    // One read may stop in the middle of the number, so the rest of the line is awaited before the
    // port is parsed.
    ASSERT_TRUE(skim.ErrorSays("\n")) << skim.err;
    // The 6 is the length of " port "; stoi then stops at the first character that is no digit.
    const std::size_t port = skim.err.find(" port ") + 6;
    tolvane::test::TelnetClient first(static_cast<uint16_t>(std::stoi(skim.err.substr(port))));
    first.LogIn("N0CALL");
    tolvane::test::TelnetClient second(static_cast<uint16_t>(std::stoi(skim.err.substr(port))));
    second.LogIn("DL9ZZZ");
    skim.Write(wav);
    first.ReadToEnd();
    second.ReadToEnd();
    EXPECT_EQ(skim.Wait(), 0) << skim.err;
    EXPECT_TRUE(first.ended());
    std::string lines;
    // Starts at the greeting and steps from one line end to the next, so the login dialogue and
    // the greeting itself stay out of the comparison. Text after the last "\r\n" is dropped.
    // Without a greeting the search stays at npos and lines remains empty.
    for (std::size_t at = first.got().find("Hello N0CALL"); (at = first.got().find("\r\n", at)) != std::string::npos;) {
        at += 2;
        const std::size_t end = first.got().find("\r\n", at);
        if (end == std::string::npos) {
            break;
        }
        lines += first.got().substr(at, end - at) + "\n";
    }
    const std::string printed = tolvane::test::ReadFile(dir.File("out"));
    EXPECT_NE(printed.find("DL1ABC"), std::string::npos) << printed;
    EXPECT_EQ(lines, printed); // the spots --spots prints, each as a telnet line
    // Sizes can be compared because N0CALL and DL9ZZZ are both six characters long, so the
    // greetings differ in letters but not in length.
    EXPECT_EQ(second.got().substr(second.got().find("Hello DL9ZZZ")).size(),
              first.got().substr(first.got().find("Hello N0CALL")).size());
}

TEST(CliSkimExtrasTest, TheWaterfallShowsTheWholeBand) {
    tolvane::test::ScratchDir dir;
    tolvane::test::WriteFile(dir.File("band.wav"), Wav(CqBand(), 8000));
    const auto run = RunTool({"skim", "--waterfall", dir.File("band.png"), dir.File("band.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("DL1ABC"), std::string::npos) << "the lines are printed as ever: " << run.out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, dir.File("band.png").c_str()), 0) << image.message;
    // The expected width comes from the tool's own layout class, built for the file's 8000 Hz, so
    // no pixel count is fixed here. The height is only held to a lower bound.
    const tolvane::cli::Waterfall same(8000, 200, 3800);
    EXPECT_EQ(static_cast<int>(image.width), same.Layout().width());
    EXPECT_GT(image.height, 100u);
    png_image_free(&image);
}

TEST(CliSkimExtrasTest, WhatCannotBeHadIsRefusedBeforeTheInputIsRead) {
    tolvane::test::ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    // The folders do not exist, so the picture cannot be created even by a user with full rights.
    const std::string missing = dir.File("no/such/folder/band.png");
    // Exit code 2 marks a command line that is wrong in itself, such as port 65536, one above the
    // highest. Code 1 marks a well-formed request that fails when tried; names under .invalid are
    // reserved and do not resolve.
    for (const Case &c : {Case{{"--listen", "::1"}, 2, "--listen goes with --telnet PORT"},
                          Case{{"--telnet", "65536"}, 2, "--telnet needs a port number"},
                          Case{{"--telnet", "7300", "--listen", "no.such.host.invalid"}, 1, "no.such.host.invalid"},
                          Case{{"--waterfall", missing}, 1, "cannot write '" + missing + "'"}}) {
        std::vector<std::string> args{"skim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("-");
        // The input is no audio, so the message looked for has to come from the option and not
        // from decoding.
        const auto run = RunTool(args, "never read");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
