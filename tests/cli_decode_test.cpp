// SPDX-License-Identifier: MIT
// tolvane-morse decode, as a shell user meets it: recordings in the formats
// people have, traces, standard input and pipes, the microphone, and the
// errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alsa_fixture.h"
#include "morse_signal.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

// What skim read of a one-signal recording: the texts of its lines
// ("00:12.3  #1    750 Hz  22 wpm  +9 dB  TEXT"), joined.
std::string SkimmedText(const std::string &out) {
    // Built once and kept between calls. Group 1 is the text alone, and only a line of signal #1
    // with a signed level matches.
    static const std::regex kLine("[0-9:.]+  #1 +[0-9]+ Hz +[0-9]+ wpm +[-+][0-9]+ dB  (.*)");
    std::string text;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A line that doesn't match goes in between parentheses instead of being dropped, so a
        // second signal or a changed layout makes the comparison with the expected text fail and
        // shows the odd line. The space is put in only once there is text before it.
        text += (text.empty() ? "" : " ") + (std::regex_match(line, m, kLine) ? m[1].str() : "(" + line + ")");
    }
    return text;
}

using tolvane::test::Conditions;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::Station;
using tolvane::test::WriteFile;

// Recording() keys this text, and the tests compare the tool's output with it plus a newline, so a
// change here changes both sides together.
constexpr char kText[] = "CQ DE W1AW/P K";

// Writes `samples` (interleaved) with libsndfile in `format`.
void WriteSound(const std::string &path, const std::vector<float> &samples, int rate, int channels, int format) {
    // For writing, libsndfile takes the rate, channel count and format from this struct; the other
    // fields stay zero.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion leaves only this function. The calling test goes on without the file, so
    // its later failures may merely follow from this one.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // sf_writef_float counts frames, not single values: 88200 interleaved floats on 2 channels are
    // 44100 frames.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    // The file must be closed before it is used, since callers run the tool on it or read it back
    // straight away.
    sf_close(file);
}

// Renders kText at 22 wpm on 750 Hz. The samples carry no rate of their own, so callers must give
// WriteSound the same rate and channel count, or speed and tone would shift. Tests that judge
// blocks by a threshold ask for 100 dB instead of the default 20.
std::vector<float> Recording(double rate, int channels, double snrDb = 20) {
    Conditions conditions;
    conditions.sampleRate = rate;
    conditions.channels = channels;
    conditions.snrDb = snrDb;
    return Render({Station{kText, {22}, 750}}, conditions);
}

// A trace of a recording (shorter than one chunk), judged block by block
// as listen would.
std::string TraceOf(const std::vector<int16_t> &pcm) {
    // The leading '1' is there whatever the samples hold, so a recording without a single loud
    // block gives "1" and not an empty trace.
    std::string trace = "1";
    bool started = false;
    // Each step judges 10 samples, which is 1.25 ms at 8000 samples/s. A rest of fewer than 10
    // samples at the end is dropped.
    for (std::size_t at = 0; at + 10 <= pcm.size(); at += 10) {
        int sum = 0;
        for (std::size_t i = at; i < at + 10; ++i) {
            sum += std::abs(pcm[i]);
        }
        // The block's mean magnitude must be above 3000, the level the test also gives to -t. The
        // division drops the fraction, so a sum of 30009 gives 3000 and is still quiet, while
        // 30010 gives 3001 and is loud. Quiet blocks before the first loud one are skipped, later
        // ones become '0'.
        started = started || sum / 10 > 3000;
        if (started) {
            trace += sum / 10 > 3000 ? '1' : '0';
        }
    }
    return trace;
}

TEST(CliDecodeTest, RecordingsInTheFormatsPeopleHaveDecode) {
    ScratchDir dir;
    const struct {
        const char *name;
        int rate;
        int channels;
        int format;
    } files[] = {
        {"pcm16.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float-stereo.wav", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"pcm24.wav", 48000, 1, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        {"rf64.wav", 16000, 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"flac.flac", 48000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"vorbis.ogg", 22050, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"aiff.aiff", 11025, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"high-rate.wav", 192000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const auto &f : files) {
        // The signal is rendered at the file's own rate, so the tone stays at 750 Hz and the speed
        // at 22 wpm whether the file has 8000 or 192000 samples/s.
        WriteSound(dir.File(f.name), Recording(f.rate, f.channels), f.rate, f.channels, f.format);
        const auto run = RunTool({"decode", dir.File(f.name)});
        EXPECT_EQ(run.exitCode, 0) << f.name << ": " << run.err;
        EXPECT_EQ(run.out, std::string(kText) + "\n") << f.name;
    }
}

TEST(CliDecodeTest, StandardInputAndTracesAndBlockJudgement) {
    ScratchDir dir;
    // At 100 dB there is next to no noise, so that the blocks fall clearly on one side of 3000,
    // both in the trace made below and in the run with -t 3000.
    WriteSound(dir.File("r.wav"), Recording(8000, 1, 100), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = tolvane::test::ReadFile(dir.File("r.wav"));
    WriteFile(dir.File("r.trace"), TraceOf(tolvane::test::ToPcm16(Recording(8000, 1, 100))));
    const struct {
        const char *what;
        // A first element of "sh" is a mark for the loop below, not an argument of the tool: the
        // second element is then a whole shell command, which finds the tool in $TOOL.
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"a WAV on standard input", {"decode", "-"}, wav},
        {"a WAV through a pipe", {"sh", "cat '" + dir.File("r.wav") + "' | \"$TOOL\" decode -"}, ""},
        {"a trace", {"decode", dir.File("r.trace")}, ""},
        {"a trace through a pipe", {"sh", "cat '" + dir.File("r.trace") + "' | \"$TOOL\" decode -"}, ""},
        {"a given tone and speed", {"decode", "--tone", "750", "-w", "22", dir.File("r.wav")}, ""},
        {"blocks judged at a threshold", {"decode", "-t", "3000", dir.File("r.wav")}, ""},
        {"options after --", {"decode", "--", dir.File("r.wav")}, ""},
    };
    for (const auto &c : cases) {
        const auto run = c.args.front() == "sh" ? tolvane::test::RunShell(c.args[1]) : RunTool(c.args, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, std::string(kText) + "\n") << c.what;
    }
    // The tone and speed found are reported on stderr, so stdout stays the decoded text alone.
    const auto verbose = RunTool({"decode", "--verbose", dir.File("r.wav")});
    EXPECT_NE(verbose.err.find("tone 750 Hz, 22 wpm"), std::string::npos) << verbose.err;
}

TEST(CliDecodeTest, BadInputIsExplained) {
    ScratchDir dir;
    WriteFile(dir.File("empty.trace"), "");
    WriteFile(dir.File("empty.wav"), "");
    // Bytes are counted from 0: the two '1's are bytes 0 and 1, so the message expected below
    // names byte 2, the 'a'.
    WriteFile(dir.File("letters.trace"), "11abc");
    WriteFile(dir.File("unknown.bin"), "hello, this is no audio at all");
    WriteSound(dir.File("44k.wav"), Recording(44100, 1), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = tolvane::test::ReadFile(dir.File("44k.wav"));
    // The body of a WAV's fmt chunk starts at byte 20 and is 16 bytes long for PCM, so 30 bytes
    // end in the middle of it and the format can't be known.
    WriteFile(dir.File("cut-header.wav"), wav.substr(0, 30));
    // The header is whole here and still promises the full length, so the tool can decode the
    // first half and notice only at the end that the rest is absent.
    WriteFile(dir.File("cut-data.wav"), wav.substr(0, wav.size() / 2));
    Station silence{"", {20}, 700, 0.5, 20.0};
    Conditions noisy;
    noisy.snrDb = 0;
    // The rate isn't set in `noisy`, so the default of Conditions has to agree with the 8000
    // written here.
    WriteSound(dir.File("noise.wav"), Render({silence}, noisy), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // One above the highest rate accepted. A hundred zero samples are enough, as the case expects
    // a complaint about the rate and not about a signal.
    WriteSound(dir.File("too-fast.wav"), std::vector<float>(100), 192001, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const struct {
        std::vector<std::string> args;
        // 1 is for input that can't be read or decoded, 2 for a command line that is wrong in
        // itself.
        int exitCode;
        // Only a part of what stderr must hold; the rest of the wording is free to change.
        std::string message;
    } cases[] = {
        {{"decode", dir.File("missing.wav")}, 1, "cannot read '" + dir.File("missing.wav") + "': No such file"},
        {{"decode", dir.path()}, 1, "Is a directory"},
        {{"decode", "/proc/self/mem"}, 1, "Input/output error"},
        {{"decode", dir.File("empty.trace")}, 1, "the trace is empty"},
        {{"decode", dir.File("empty.wav")}, 1, "cannot read '" + dir.File("empty.wav") + "': the file is empty"},
        {{"decode", "-s", "3", dir.File("44k.wav")}, 2, "--seconds limits --mic"},
        {{"decode", dir.File("letters.trace")}, 1, "byte 2 of the trace is neither '0' nor '1'"},
        {{"decode", dir.File("unknown.bin")}, 1, "neither a keying trace nor a recording"},
        {{"decode", dir.File("cut-header.wav")}, 1, "neither a keying trace nor a recording"},
        {{"decode", dir.File("cut-data.wav")}, 1, "ends before its header says"},
        {{"decode", dir.File("noise.wav")}, 1, "no Morse signal found"},
        {{"decode", dir.File("too-fast.wav")}, 1,
         dir.File("too-fast.wav") +
             ": the sample rate is outside 4000 to 192000 per second, or 8000 to 192000 for a skimmer"},
        {{"decode", "-t", "3000", dir.File("44k.wav")}, 1, "judges recordings of 8000 samples/s"},
        {{"decode", "--tone", "100", dir.File("44k.wav")}, 2, "--tone needs a frequency from 200 to 3000 Hz"},
        {{"decode", "-w", "70", dir.File("44k.wav")}, 2, "--wpm needs a speed from 5 to 60"},
        {{"decode", "--threshold", "x", dir.File("44k.wav")}, 2, "--threshold needs"},
        {{"decode", "--threshold", "32769", dir.File("44k.wav")}, 2, "(0 to 32768)"},
        {{"decode", "--threshold", "-5", dir.File("44k.wav")}, 2, "(0 to 32768)"},
        {{"decode", "--loud", dir.File("44k.wav")}, 2, "unknown option '--loud'"},
        {{"decode", "-w"}, 2, "option '-w' needs a value"},
        {{"decode"}, 2, "need the FILE"},
        {{"decode", "--mic", "a"}, 2, "too many arguments"},
        {{"decode", "--mic", "-t", "100"}, 2, "--threshold N is for recordings"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A usage error takes two lines on stderr, other errors a single one. Any stray line from
        // a library would break the count.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.exitCode == 2 ? 2 : 1) << run.err;
    }
    // What a cut recording held is still printed.
    EXPECT_EQ(RunTool({"decode", dir.File("cut-data.wav")}).out.substr(0, 2), "CQ");
}

// A float WAV with a NaN, an Inf and a 1e30 in it: decode and skim read
// it whole, and each says once, with the count, that samples were bad.
TEST(CliDecodeTest, BadSamplesAreCountedAndWarnedOfOnce) {
    ScratchDir dir;
    std::vector<float> samples = Recording(8000, 1);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30F};
    for (std::size_t i = 0; i < 3; ++i) {
        // Places the three at a quarter, a half and three quarters of the recording: in 8000
        // samples at 2000, 4000 and 6000. Multiplying before dividing keeps the places apart, and
        // the warning's count of 3 relies on that.
        samples[samples.size() * (i + 1) / 4] = bad[i];
    }
    // The format has to be float, as integer PCM has no way to hold a NaN or an infinity.
    WriteSound(dir.File("bad.wav"), samples, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string warning = dir.File("bad.wav") +
                                ": 3 samples were not a number or far beyond full scale (taken as silence or "
                                "clipped); decoding went on\n";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> text; // each in what is printed, in turn
        std::string verbose;           // in stderr beside the warning
    } cases[] = {
        {{"decode", dir.File("bad.wav")}, {std::string(kText) + "\n"}, ""},
        {{"decode", "--verbose", dir.File("bad.wav")}, {std::string(kText) + "\n"}, "dBFS, 3 bad samples\n"},
        {{"skim", dir.File("bad.wav")}, {"  750 Hz  22 wpm", "CQ DE", "W1AW/P K\n"}, ""},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 0) << c.args[0] << ": " << run.err;
        // Each search starts where the last piece was found, so the pieces must come in the order
        // listed. `from` isn't moved past a piece, so two pieces may overlap.
        std::size_t from = 0;
        for (const std::string &piece : c.text) {
            from = run.out.find(piece, from);
            ASSERT_NE(from, std::string::npos) << c.args[0] << " lacks '" << piece << "': " << run.out;
        }
        // decode's output is known to the last byte. A skim line also has a time and a level that
        // are not fixed here, so for skim the pieces found above must do.
        if (c.args[0] == "decode") {
            EXPECT_EQ(run.out, c.text.front()) << "decode prints the text alone";
        }
        const std::size_t at = run.err.find(warning);
        ASSERT_NE(at, std::string::npos) << c.args[0] << ": " << run.err;
        // Searching again from one byte after the first hit finds any second copy of the warning.
        EXPECT_EQ(run.err.find(warning, at + 1), std::string::npos) << "warned once: " << run.err;
        // The warning is one line, and --verbose adds one more; anything beyond that is noise the
        // user shouldn't see.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.verbose.empty() ? 1 : 2) << run.err;
        EXPECT_NE(run.err.find(c.verbose), std::string::npos) << run.err;
    }
}

// Text comes out while the input is still arriving: the tool reads a pipe
// whose writer has sent one transmission and waits.
TEST(CliDecodeTest, TextIsPrintedBeforeTheInputEnds) {
    ScratchDir dir;
    Conditions conditions;
    conditions.tailSeconds = 4; // silence after the text, so it is complete
    std::vector<int16_t> pcm = tolvane::test::ToPcm16(Render({Station{"CQ CQ DE TOLVANE TOLVANE K", {25}, 700}}, conditions));
    // The test writes to input[1] and reads from output[0]; the tool has the other two ends as its
    // standard input and output.
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        // If the child kept its copy of the write end, its standard input would never end, even
        // after the test closes its own copy, and waitpid below would hang.
        close(input[1]);
        close(output[0]);
        execl(TOLVANE_MORSE_TOOL, TOLVANE_MORSE_TOOL, "decode", "-", static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit leaves at once, without running the exit handlers
        // and stream flushes the child has copied from the test process.
        _exit(127);
    }
    // The parent gives up the child's ends, so that the child alone holds them and its exit is
    // seen as the end of either pipe.
    close(input[0]);
    close(output[1]);
    // A raw WAV header with no length, as arecord writes to a pipe.
    std::string header = "RIFF\xff\xff\xff\x7fWAVEfmt ";
    const unsigned char format[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0};
    header.append(reinterpret_cast<const char *>(format), sizeof format);
    header += "data\xff\xff\xff\x7f";
    ASSERT_EQ(write(input[1], header.data(), header.size()), static_cast<ssize_t>(header.size()));
    // The count is in bytes, two for each sample. This write may block until the tool has read
    // what the pipe can't hold, so it works only with a tool that reads as it goes.
    ASSERT_EQ(write(input[1], pcm.data(), pcm.size() * 2), static_cast<ssize_t>(pcm.size() * 2));
    // With a blocking read the loop below would get stuck on a silent tool and never look at its
    // deadline.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    std::string seen;
    // A tool that holds its text back until the input ends would wait forever here, as the input
    // is still open. The deadline turns that into a failed comparison.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The last words are the mark to stop at: "TOLVANE K" occurs once in the text, at its very
    // end.
    while (seen.find("TOLVANE K") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got > 0) {
            seen.append(buffer, static_cast<std::size_t>(got));
        } else {
            // Nothing to read yet, or the output is closed; both wait a little and try again until
            // the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // There is no newline in the expected text, since the transmission is printed but the tool
    // doesn't know yet that the input is over.
    EXPECT_EQ(seen, "CQ CQ DE TOLVANE TOLVANE K") << "printed while the pipe was still open";
    // This is the end of the input for the tool. It must come before waitpid, or each process
    // would wait for the other.
    close(input[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(output[0]);
}

// A stand-in microphone that hears `text` keyed at 20 wpm, +20 dB.
tolvane::test::FakeMicrophone MicrophoneKeying(const std::string &text) {
    Conditions conditions;
    conditions.snrDb = 20;
    conditions.tailSeconds = 2;
    return tolvane::test::FakeMicrophone(tolvane::test::ToPcm16(Render({Station{text, {20}, 800}}, conditions)));
}

TEST(CliDecodeTest, TheMicrophoneIsDecodedLive) {
    // Kept in a variable so that it lives for the whole of the run below.
    const tolvane::test::FakeMicrophone microphone = MicrophoneKeying("TEST DE F5XYZ K");
    const auto run = RunTool({"decode", "--mic", "--seconds", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "TEST DE F5XYZ K\n");
    // From here on the runs are expected to find no capture device, although `microphone` is still
    // in scope. Moving this line above the first run would take the signal away from it.
    const tolvane::test::FakeMicrophone none;
    const auto missing = RunTool({"decode", "--mic", "--seconds", "1"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no capture device could be opened"), std::string::npos) << missing.err;
    // The messages the ALSA library prints by itself must be held back, leaving the tool's one
    // line. The run with --verbose checks that they are let through there.
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << "ALSA's own lines: " << missing.err;
    const auto verbose = RunTool({"decode", "--mic", "--verbose", "--seconds", "1"});
    EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
}

// The kinds of standard input a shell user, a service or a script gives.
enum class Input { kFile, kPipe, kFifo, kSocket, kTerminal };

// The switch has no default, so compilers that check enum switches can point out a new kind
// without a name. The return after it serves only values outside the enum.
const char *NameOf(Input kind) {
    switch (kind) {
    case Input::kFile:
        return "a file";
    case Input::kPipe:
        return "a pipe";
    case Input::kFifo:
        return "a FIFO";
    case Input::kSocket:
        return "a socket";
    case Input::kTerminal:
        return "a terminal";
    }
    return "";
}

// Runs the tool with `args` and `bytes` on its standard input of `kind`,
// written while the tool reads.
tolvane::test::ToolRun RunWithInput(Input kind, const std::vector<std::string> &args, const std::string &bytes) {
    // Each run has its own directory for its input and for the two files that catch the output, so
    // runs can't see each other's leftovers.
    ScratchDir io;
    // -1 stands for no descriptor. A file and a FIFO leave both so, because they are opened by
    // path after the fork.
    int ends[2] = {-1, -1}; // the tool's end, then ours
    if (kind == Input::kFile) {
        WriteFile(io.File("in"), bytes);
    } else if (kind == Input::kPipe) {
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe(fds), 0);
        ends[0] = fds[0];
        ends[1] = fds[1];
    } else if (kind == Input::kSocket) {
        // Both ends of a socket pair are alike, so it can fill the array directly.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    } else if (kind == Input::kTerminal) {
        // openpty gives the controlling side first and the terminal side second, hence the swapped
        // indices: the tool must get the side that is a terminal.
        EXPECT_EQ(openpty(&ends[1], &ends[0], nullptr, nullptr, nullptr), 0);
    } else {
        EXPECT_EQ(mkfifo(io.File("in").c_str(), 0600), 0);
    }
    const pid_t child = fork();
    if (child == 0) {
        // Opening a FIFO waits for the other side. That is why it happens here in the child while
        // the parent opens it for writing below; opening it before the fork would block for good.
        const int in = kind == Input::kFile || kind == Input::kFifo ? open(io.File("in").c_str(), O_RDONLY) : ends[0];
        dup2(in, STDIN_FILENO);
        // Output goes to files and not to pipes, because the parent reads nothing until the tool
        // has exited; a full pipe would stop the tool while the parent still writes to it.
        dup2(open(io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        // A copy of the writing end left open in the child would keep its own standard input from
        // ever ending.
        if (ends[1] >= 0) {
            close(ends[1]);
        }
        // execv wants pointers to non-const characters but doesn't change them. They point into
        // `args`, which outlives the call, and the list must end with a null pointer.
        std::vector<char *> argv{const_cast<char *>(TOLVANE_MORSE_TOOL)};
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOLVANE_MORSE_TOOL, argv.data());
        _exit(127);
    }
    // Stays -1 for a file, whose bytes were written before the fork.
    int writeEnd = -1;
    if (kind != Input::kFile) {
        writeEnd = kind == Input::kFifo ? open(io.File("in").c_str(), O_WRONLY) : ends[1];
        if (ends[0] >= 0) {
            // With the reading end held by the tool alone, a write after the tool has exited fails
            // and ends the loop below. If the parent kept its copy, the write could fill the pipe
            // and block forever.
            close(ends[0]);
        }
        const auto previous = std::signal(SIGPIPE, SIG_IGN); // the tool may stop reading early
        // Goes on after a partial write from where it stopped. 10000 bytes go out as pieces of at
        // most 4096, for instance 4096, 4096 and 1808. An error just ends the writing; what the
        // tool made of it shows in its exit code and output.
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t done = write(writeEnd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 4096));
            if (done <= 0) {
                break;
            }
            at += static_cast<std::size_t>(done);
        }
        // SIGPIPE was ignored only after the fork, since an ignored signal stays ignored across
        // exec and the tool would have inherited that. The old handling comes back here for the
        // rest of the test process.
        std::signal(SIGPIPE, previous);
    }
    // The end of the input; a terminal stays open while the tool runs (a
    // closed one is no terminal any more).
    if (writeEnd >= 0 && kind != Input::kTerminal) {
        close(writeEnd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (kind == Input::kTerminal) {
        close(writeEnd);
    }
    // A tool killed by a signal gives -1, which no test expects as an exit code, so a crash can't
    // pass for an orderly failure. The files are read only after waitpid, when the output is
    // complete.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tolvane::test::ReadFile(io.File("out")),
            tolvane::test::ReadFile(io.File("err")), {}};
}

// What a recording in `format` holds, as libsndfile writes it.
std::string SoundBytes(const ScratchDir &dir, const std::vector<float> &samples, int rate, int format) {
    // The format's number in the name keeps recordings of different formats apart in one
    // directory; a second one of the same format replaces the first.
    const std::string path = dir.File("sound-" + std::to_string(format));
    WriteSound(path, samples, rate, 1, format);
    return tolvane::test::ReadFile(path);
}

// The 16-bit samples as headerless bytes in `encoding`.
std::string RawBytes(const std::vector<int16_t> &pcm, const std::string &encoding, int channels = 1) {
    std::string bytes;
    // Appends the lowest `count` bytes of `value`, the lowest first unless bigEndian: 0x1234 in
    // two bytes becomes 34 12, or 12 34 with bigEndian. Negative samples arrive converted to
    // unsigned modulo 2^64, so their low bytes are the two's complement form: -2 becomes FE FF.
    const auto put = [&](uint64_t value, int count, bool bigEndian) {
        for (int i = 0; i < count; ++i) {
            bytes += static_cast<char>(value >> (8 * (bigEndian ? count - 1 - i : i)));
        }
    };
    for (const int16_t sample : pcm) {
        // Each channel gets the same sample, so the channels lie interleaved, and mixing them down
        // by averaging gives the mono signal back.
        for (int c = 0; c < channels; ++c) {
            const auto v = static_cast<int64_t>(sample);
            if (encoding == "u8") {
                // Unsigned samples have silence in the middle: 0 becomes 128, -32768 becomes 0 and
                // 32767 becomes 255.
                put(static_cast<uint64_t>((v >> 8) + 128), 1, false);
            } else if (encoding == "s8") {
                put(static_cast<uint64_t>(v >> 8), 1, false);
            } else if (encoding == "s16") {
                put(static_cast<uint64_t>(v), 2, false);
            } else if (encoding == "s16be") {
                put(static_cast<uint64_t>(v), 2, true);
            } else if (encoding == "u16") {
                // The same shift of the middle at full width: 0 becomes 32768 and -32768 becomes
                // 0.
                put(static_cast<uint64_t>(v + 32768), 2, false);
            } else if (encoding == "s24") {
                // Scales to the wider range by multiplying, as shifting a negative number left is
                // undefined before C++20. A sample of 1 becomes 256, the bytes 00 01 00.
                put(static_cast<uint64_t>(v * 256), 3, false);
            } else if (encoding == "s32") {
                put(static_cast<uint64_t>(v * 65536), 4, false);
            } else if (encoding == "f32") {
                // Full scale is 1.0, so 16384 becomes 0.5. Any 16-bit value divided by 32768 is
                // exact in a float, and nothing is lost.
                const float f = static_cast<float>(v) / 32768.0F;
                uint32_t bits = 0;
                // Copies the bit pattern, which a pointer cast couldn't do within the aliasing
                // rules; put() then fixes the byte order whatever the host's own is.
                std::memcpy(&bits, &f, sizeof bits);
                put(bits, 4, false);
            } else if (encoding == "f64") {
                const double f = static_cast<double>(v) / 32768.0;
                uint64_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                put(bits, 8, false);
            }
        }
    }
    // An encoding without a branch above adds no bytes at all, so a new name in the tests needs
    // its branch here too.
    return bytes;
}

// Standard input of every kind gives every byte: a socket on standard
// input lost its first one, and FLAC could not be read from a pipe.
TEST(CliDecodeTest, StandardInputOfEveryKindLosesNoByte) {
    ScratchDir dir;
    const std::vector<float> recording = Recording(8000, 1, 100);
    const std::string trace = TraceOf(tolvane::test::ToPcm16(recording));
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string bytes;
    } contents[] = {
        {"WAV", {"decode", "-"}, SoundBytes(dir, recording, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16)},
        {"FLAC", {"decode", "-"}, SoundBytes(dir, recording, 8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16)},
        {"CAF", {"decode", "-"}, SoundBytes(dir, recording, 8000, SF_FORMAT_CAF | SF_FORMAT_PCM_16)},
        {"Ogg", {"decode", "-"}, SoundBytes(dir, recording, 8000, SF_FORMAT_OGG | SF_FORMAT_VORBIS)},
        {"a trace", {"decode", "-"}, trace},
        {"raw s16", {"decode", "--raw", "--rate", "8000", "-"}, RawBytes(tolvane::test::ToPcm16(recording), "s16")},
    };
    // A terminal is left out of this list because it is refused as input, which is checked after
    // the loops.
    for (const Input kind : {Input::kFile, Input::kPipe, Input::kFifo, Input::kSocket}) {
        for (const auto &c : contents) {
            const auto run = RunWithInput(kind, c.args, c.bytes);
            EXPECT_EQ(run.exitCode, 0) << c.what << " on " << NameOf(kind) << ": " << run.err;
            EXPECT_EQ(run.out, std::string(kText) + "\n") << c.what << " on " << NameOf(kind);
        }
    }
    // Relies on the WAV being the first row of the table.
    const auto skimmed = RunWithInput(Input::kSocket, {"skim", "-"}, contents[0].bytes);
    EXPECT_EQ(skimmed.exitCode, 0) << skimmed.err;
    EXPECT_EQ(SkimmedText(skimmed.out), kText) << skimmed.out;
    // A terminal holds no recording: refused before a byte is read.
    const auto terminal = RunWithInput(Input::kTerminal, {"decode", "-"}, "");
    EXPECT_EQ(terminal.exitCode, 1);
    EXPECT_EQ(terminal.err, "tolvane-morse: cannot read '-': standard input is a terminal; pipe a recording or a "
                            "trace into it\n");
}

// Headerless samples in every encoding, channels mixed down, for decode
// and skim; and the options that describe them.
TEST(CliDecodeTest, RawSamplesInEveryEncoding) {
    const std::vector<int16_t> pcm = tolvane::test::ToPcm16(Recording(8000, 1));
    // The same names, in the same order, that the error message for --encoding lists further down.
    for (const char *encoding : {"u8", "s8", "s16", "s16be", "u16", "s24", "s32", "f32", "f64"}) {
        const auto run = RunWithInput(Input::kPipe, {"decode", "--raw", "--rate", "8000", "--encoding", encoding, "-"},
                                      RawBytes(pcm, encoding));
        EXPECT_EQ(run.exitCode, 0) << encoding << ": " << run.err;
        EXPECT_EQ(run.out, std::string(kText) + "\n") << encoding;
    }
    // Leaves --encoding out, so this also checks that s16 is the default, and gives the rate in
    // the form with an equals sign.
    const auto stereo = RunWithInput(Input::kPipe, {"decode", "--raw", "--rate=8000", "--channels", "2", "-"},
                                     RawBytes(pcm, "s16", 2));
    EXPECT_EQ(stereo.out, std::string(kText) + "\n") << stereo.err;
    const auto skimmed =
        RunWithInput(Input::kPipe, {"skim", "--raw", "--rate", "8000", "--encoding", "u8", "-"}, RawBytes(pcm, "u8"));
    EXPECT_EQ(skimmed.exitCode, 0) << skimmed.err;
    EXPECT_EQ(SkimmedText(skimmed.out), kText) << skimmed.out;
    // A frame split across the writes of a pipe is put together again.
    const auto odd = RunWithInput(Input::kPipe, {"decode", "--raw", "--rate", "8000", "--encoding", "s24", "-"},
                                  RawBytes(pcm, "s24"));
    // RunWithInput writes at most 4096 bytes at a time, and a frame has 3 here. 4096 is 1365 times
    // 3 plus 1, so the first full piece ends one byte into a frame.
    EXPECT_EQ(odd.out, std::string(kText) + "\n") << odd.err;

    const struct {
        std::vector<std::string> args;
        std::string message;
    } errors[] = {
        {{"decode", "--raw", "-"}, "--raw needs --rate"},
        {{"decode", "--rate", "8000", "-"}, "describe --raw input; add --raw"},
        {{"decode", "--raw", "--rate", "8000.5", "-"}, "--rate needs the samples per second"},
        {{"decode", "--raw", "--rate", "8000", "--encoding", "s12", "-"},
         "--encoding needs one of u8, s8, s16, s16be, u16, s24, s32, f32, f64"},
        {{"decode", "--raw", "--rate", "8000", "--channels", "0", "-"}, "--channels needs a whole number from 1 to 64"},
        {{"decode", "--raw", "--rate", "8000", "--mic"}, "--raw is for files and standard input"},
        {{"skim", "--raw", "-"}, "--raw needs --rate"},
    };
    for (const auto &e : errors) {
        const auto run = RunTool(e.args);
        EXPECT_EQ(run.exitCode, 2) << e.message;
        EXPECT_NE(run.err.find(e.message), std::string::npos) << run.err;
    }
    // 3999 is a proper value for the option, so this is no usage error: the rate is refused as a
    // property of the input, one below the lowest accepted, with exit 1 instead of 2.
    const auto slow = RunWithInput(Input::kPipe, {"decode", "--raw", "--rate", "3999", "-"}, RawBytes(pcm, "s16"));
    EXPECT_EQ(slow.exitCode, 1);
    EXPECT_NE(slow.err.find("-: the sample rate is outside 4000 to 192000 per second, or 8000 to 192000 for a skimmer "
                            "(this one has 3999)"),
              std::string::npos)
        << slow.err;
}

// A recording cut short says so and fails, through a pipe as on disk and
// in every format that can tell (a header's count, a last Ogg page);
// whole recordings pass. libmpg123's own warning about the cut MP3 stays
// hidden unless --verbose.
TEST(CliDecodeTest, RecordingsCutShortSaySoInEveryFormat) {
    ScratchDir dir;
    Conditions conditions;
    // Longer than kText, so that the part kept by the cut still holds the first words, which the
    // test looks for.
    const std::string text = "CQ CQ CQ DE W1AW W1AW W1AW K";
    const std::vector<float> recording = Render({Station{text, {22}, 750}}, conditions);
    const struct {
        const char *name;
        int format;
    } formats[] = {
        {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"Ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto &f : formats) {
        const std::string whole = SoundBytes(dir, recording, 8000, f.format);
        // Keeps the first six tenths, rounded down: 600 of 1001 bytes. A header at the start is
        // kept and goes on promising the whole length.
        const std::string cut = whole.substr(0, whole.size() * 6 / 10);
        for (const Input kind : {Input::kFile, Input::kPipe}) {
            if (TOLVANE_MORSE_SANITIZED && f.format == (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) &&
                kind == Input::kPipe) {
                continue; // libsndfile 1.2.0 reads a byte before its buffer when libmpg123 looks back in a pipe
            }
            const auto complete = RunWithInput(kind, {"decode", "-"}, whole);
            EXPECT_EQ(complete.exitCode, 0) << f.name << " on " << NameOf(kind) << ": " << complete.err;
            EXPECT_EQ(complete.out, text + "\n") << f.name << " on " << NameOf(kind);
            const auto shortened = RunWithInput(kind, {"decode", "-"}, cut);
            EXPECT_EQ(shortened.exitCode, 1) << f.name << " on " << NameOf(kind);
            EXPECT_EQ(shortened.out.substr(0, 6), "CQ CQ ") << f.name << " on " << NameOf(kind);
            // The words between this start and the ending checked next may differ from format to
            // format, so they are left open.
            EXPECT_NE(shortened.err.find("tolvane-morse: -: the recording ends "), std::string::npos) << shortened.err;
            EXPECT_NE(shortened.err.find(" (cut short?)\n"), std::string::npos) << shortened.err;
            EXPECT_EQ(std::count(shortened.err.begin(), shortened.err.end(), '\n'), 1) << shortened.err;
        }
    }
    // The MP3 has to be longer than 20000 bytes for this to cut anything, as substr returns a
    // shorter string whole.
    WriteFile(dir.File("cut.mp3"), SoundBytes(dir, recording, 8000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)
                                       .substr(0, 20000));
    EXPECT_EQ(RunTool({"decode", dir.File("cut.mp3")}).err.find("Warning"), std::string::npos);
    EXPECT_NE(RunTool({"decode", "--verbose", dir.File("cut.mp3")}).err.find("Warning"), std::string::npos);
}

// Several files, each decoded in turn on its own line; one that fails is
// reported and the rest are still decoded, with exit 1.
TEST(CliDecodeTest, SeveralFilesAreDecodedInTurn) {
    ScratchDir dir;
    WriteSound(dir.File("a.wav"), Recording(8000, 1), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteSound(dir.File("b.flac"), Render({Station{"TEST DE F5XYZ", {25}, 600}}, Conditions{}), 8000, 1,
               SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const auto both = RunTool({"decode", dir.File("a.wav"), dir.File("b.flac")});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(both.out, std::string(kText) + "\nTEST DE F5XYZ\n");
    // The file that can't be read stands in the middle, so the run shows both that the text before
    // it is kept and that the one after it is still decoded.
    const auto gap = RunTool({"decode", dir.File("a.wav"), dir.File("none.wav"), dir.File("b.flac")});
    EXPECT_EQ(gap.exitCode, 1);
    EXPECT_EQ(gap.out, std::string(kText) + "\nTEST DE F5XYZ\n");
    EXPECT_EQ(gap.err, "tolvane-morse: cannot read '" + dir.File("none.wav") + "': No such file or directory\n");
}

// A minimal terminal: the screen a user sees after `output`, one string
// per line, for the cursor moves the status line uses.
std::vector<std::string> Screen(const std::string &output) {
    // There is at least one line from the start, and `row` always names an existing one.
    std::vector<std::string> lines(1);
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        // Understands sequences of exactly three bytes, ESC, '[' and a letter. One with a number
        // in it, such as ESC [ 2 K, would be misread, so the tool's use of another move needs
        // support here first.
        if (c == '\033' && i + 2 < output.size() && output[i + 1] == '[') {
            const char command = output[i + 2];
            if (command == 'K') {
                // Erases from the cursor to the end of the line. The minimum keeps a line shorter
                // than the cursor's column from growing: "abcdef" at column 2 becomes "ab", at
                // column 9 it stays.
                lines[row].resize(std::min(lines[row].size(), column));
            } else if (command == 'A' && row > 0) {
                --row;
            }
            // Together with the loop's own step this passes over the three bytes.
            i += 2;
        } else if (c == '\r') {
            // Only the cursor moves; the old characters stay until they are overwritten or erased,
            // as on a real terminal.
            column = 0;
        } else if (c == '\n') {
            column = 0;
            // After a move up, a newline goes down to a line that is already there; a new line is
            // added only below the last one.
            if (++row == lines.size()) {
                lines.emplace_back();
            }
        } else {
            // Fills the gap with spaces when the cursor stands beyond the end of the line, and
            // otherwise overwrites in place. Lines aren't wrapped at a width, which lets the
            // caller measure how wide they got.
            lines[row].resize(std::max(lines[row].size(), column + 1), ' ');
            lines[row][column++] = c;
        }
    }
    return lines;
}

// decode --mic on a terminal: the status line sits under the text and is
// redrawn without wiping it (it used to clear the line the text was on);
// on a narrow terminal the text breaks at a space and the status line is
// cut to fit, so that nothing wraps.
TEST(CliDecodeTest, TheMicrophoneOnATerminalKeepsItsText) {
    const tolvane::test::FakeMicrophone microphone = MicrophoneKeying("TEST DE F5XYZ K");
    // "TEST DE F5XYZ" has 13 characters, too many for 12 columns, so the narrow terminal breaks
    // after "TEST DE".
    const struct {
        unsigned short columns;
        std::vector<std::string> text;
    } terminals[] = {{80, {"TEST DE F5XYZ K"}}, {12, {"TEST DE", "F5XYZ K"}}};
    for (const auto &t : terminals) {
        int terminal = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = t.columns;
        // The size is set as the terminal is made, so the tool can read the right width from its
        // first line on.
        const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(TOLVANE_MORSE_TOOL, TOLVANE_MORSE_TOOL, "decode", "--mic", "--seconds", "1.5",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        std::string output;
        bool statusUnderText = false;
        std::size_t widest = 0;
        char buffer[4096];
        // Ends on 0 or on an error: on Linux, reading from this side fails with EIO once the tool
        // has exited and the terminal side is closed.
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
            output.append(buffer, static_cast<std::size_t>(got));
            // Replays the output from its beginning after each read, to see the screen as it stood
            // then. The final screen alone wouldn't do, because the status line is gone from it.
            const std::vector<std::string> screen = Screen(output);
            for (std::size_t row = 0; row < screen.size(); ++row) {
                widest = std::max(widest, screen[row].size());
                // Once seen, the flag stays set. The row above must hold text and not start with
                // '[', so a status line left over from an earlier redraw doesn't count as text.
                statusUnderText = statusUnderText || (row > 0 && screen[row].rfind("[tone ", 0) == 0 &&
                                                      !screen[row - 1].empty() && screen[row - 1][0] != '[');
            }
        }
        close(terminal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_TRUE(statusUnderText) << t.columns << " columns: no status line under the text: " << output;
        // Strictly less: on 12 columns a line may have at most 11 characters, so the last column
        // stays free.
        EXPECT_LT(widest, t.columns) << "a line would wrap: " << output;
        std::vector<std::string> screen = Screen(output);
        while (!screen.empty() && screen.back().empty()) {
            screen.pop_back(); // the status line is taken away at the end
        }
        EXPECT_EQ(screen, t.text) << output;
    }
}

// A file larger than the memory the process may have: decoding streams,
// so it is read to its first bad byte like any other.
TEST(CliDecodeTest, AHugeFileIsReadInBoundedMemory) {
    if (TOLVANE_MORSE_SANITIZED) {
        GTEST_SKIP() << "a sanitizer runtime cannot start under a memory limit";
    }
    ScratchDir dir;
    const std::string huge = dir.File("huge.trace");
    WriteFile(huge, "1");
    // The file grows to 3 GiB of zero bytes after the '1'. Byte 1 is therefore a zero byte and not
    // the digit '0', which is the bad byte expected below. The LL keeps the shift from overflowing
    // an int.
    ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0); // sparse: no disk used
    // ulimit counts in KiB, so the tool gets about 1 GB of address space, a third of the file's
    // size. The limit is kept across exec, which also makes the shell's exit code the tool's own.
    const auto run = tolvane::test::RunShell("ulimit -v 1000000; exec \"$TOOL\" decode '" + huge + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("byte 1 of the trace is neither '0' nor '1'"), std::string::npos) << run.err;
}

} // namespace
