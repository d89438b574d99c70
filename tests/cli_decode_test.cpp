// SPDX-License-Identifier: MIT
// tolvane-morse decode, as a shell user meets it: recordings in the formats
// people have, traces, standard input and pipes, the microphone, and the
// errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "alsa_fixture.h"
#include "morse_signal.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::Conditions;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::Station;
using tolvane::test::WriteFile;

constexpr char kText[] = "CQ DE W1AW/P K";

// Writes `samples` (interleaved) with libsndfile in `format`.
void WriteSound(const std::string &path, const std::vector<float> &samples, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

std::vector<float> Recording(double rate, int channels, double snrDb = 20) {
    Conditions conditions;
    conditions.sampleRate = rate;
    conditions.channels = channels;
    conditions.snrDb = snrDb;
    return Render({Station{kText, {22}, 750}}, conditions);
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
        WriteSound(dir.File(f.name), Recording(f.rate, f.channels), f.rate, f.channels, f.format);
        const auto run = RunTool({"decode", dir.File(f.name)});
        EXPECT_EQ(run.exitCode, 0) << f.name << ": " << run.err;
        EXPECT_EQ(run.out, std::string(kText) + "\n") << f.name;
    }
}

TEST(CliDecodeTest, StandardInputAndTracesAndBlockJudgement) {
    ScratchDir dir;
    WriteSound(dir.File("r.wav"), Recording(8000, 1, 100), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = tolvane::test::ReadFile(dir.File("r.wav"));
    // A trace of the recording, judged block by block as listen would.
    std::string trace = "1";
    const std::vector<int16_t> pcm = tolvane::test::ToPcm16(Recording(8000, 1, 100));
    bool started = false;
    for (std::size_t at = 0; at + 10 <= pcm.size(); at += 10) {
        int sum = 0;
        for (std::size_t i = at; i < at + 10; ++i) {
            sum += std::abs(pcm[i]);
        }
        started = started || sum / 10 > 3000;
        if (started) {
            trace += sum / 10 > 3000 ? '1' : '0';
        }
    }
    WriteFile(dir.File("r.trace"), trace);
    const struct {
        const char *what;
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
    const auto verbose = RunTool({"decode", "--verbose", dir.File("r.wav")});
    EXPECT_NE(verbose.err.find("tone 750 Hz, 22 wpm"), std::string::npos) << verbose.err;
}

TEST(CliDecodeTest, BadInputIsExplained) {
    ScratchDir dir;
    WriteFile(dir.File("empty.trace"), "");
    WriteFile(dir.File("letters.trace"), "11abc");
    WriteFile(dir.File("unknown.bin"), "hello, this is no audio at all");
    WriteSound(dir.File("44k.wav"), Recording(44100, 1), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = tolvane::test::ReadFile(dir.File("44k.wav"));
    WriteFile(dir.File("cut-header.wav"), wav.substr(0, 30));
    WriteFile(dir.File("cut-data.wav"), wav.substr(0, wav.size() / 2));
    Station silence{"", {20}, 700, 0.5, 20.0};
    Conditions noisy;
    noisy.snrDb = 0;
    WriteSound(dir.File("noise.wav"), Render({silence}, noisy), 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WriteSound(dir.File("too-fast.wav"), std::vector<float>(100), 192001, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"decode", dir.File("missing.wav")}, 1, "cannot read '" + dir.File("missing.wav") + "': No such file"},
        {{"decode", dir.path()}, 1, "Is a directory"},
        {{"decode", "/proc/self/mem"}, 1, "Input/output error"},
        {{"decode", dir.File("empty.trace")}, 1, "the trace is empty"},
        {{"decode", dir.File("letters.trace")}, 1, "byte 2 of the trace is neither '0' nor '1'"},
        {{"decode", dir.File("unknown.bin")}, 1, "neither a keying trace nor a recording"},
        {{"decode", dir.File("cut-header.wav")}, 1, "neither a keying trace nor a recording"},
        {{"decode", dir.File("cut-data.wav")}, 1, "ends before its header says"},
        {{"decode", dir.File("noise.wav")}, 1, "no Morse signal found"},
        {{"decode", dir.File("too-fast.wav")}, 1,
         dir.File("too-fast.wav") + ": the sample rate is outside 8000 to 192000 per second"},
        {{"decode", "-t", "3000", dir.File("44k.wav")}, 1, "judges recordings of 8000 samples/s"},
        {{"decode", "--tone", "100", dir.File("44k.wav")}, 2, "--tone needs a frequency from 200 to 3000 Hz"},
        {{"decode", "-w", "70", dir.File("44k.wav")}, 2, "--wpm needs a speed from 5 to 60"},
        {{"decode", "--threshold", "x", dir.File("44k.wav")}, 2, "--threshold needs"},
        {{"decode", "--threshold", "32769", dir.File("44k.wav")}, 2, "(0 to 32768)"},
        {{"decode", "--threshold", "-5", dir.File("44k.wav")}, 2, "(0 to 32768)"},
        {{"decode", "--loud", dir.File("44k.wav")}, 2, "unknown option '--loud'"},
        {{"decode", "-w"}, 2, "option '-w' needs a value"},
        {{"decode"}, 2, "need the FILE"},
        {{"decode", "a", "b"}, 2, "too many arguments"},
        {{"decode", "--mic", "a"}, 2, "too many arguments"},
        {{"decode", "--mic", "-t", "100"}, 2, "--threshold N is for recordings"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.exitCode == 2 ? 2 : 1) << run.err;
    }
    // What a cut recording held is still printed.
    EXPECT_EQ(RunTool({"decode", dir.File("cut-data.wav")}).out.substr(0, 2), "CQ");
}

// Text comes out while the input is still arriving: the tool reads a pipe
// whose writer has sent one transmission and waits.
TEST(CliDecodeTest, TextIsPrintedBeforeTheInputEnds) {
    ScratchDir dir;
    Conditions conditions;
    conditions.tailSeconds = 4; // silence after the text, so it is complete
    std::vector<int16_t> pcm = tolvane::test::ToPcm16(Render({Station{"CQ CQ DE TOLVANE TOLVANE K", {25}, 700}}, conditions));
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        close(input[1]);
        close(output[0]);
        execl(TOLVANE_MORSE_TOOL, TOLVANE_MORSE_TOOL, "decode", "-", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    // A raw WAV header with no length, as arecord writes to a pipe.
    std::string header = "RIFF\xff\xff\xff\x7fWAVEfmt ";
    const unsigned char format[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0};
    header.append(reinterpret_cast<const char *>(format), sizeof format);
    header += "data\xff\xff\xff\x7f";
    ASSERT_EQ(write(input[1], header.data(), header.size()), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(write(input[1], pcm.data(), pcm.size() * 2), static_cast<ssize_t>(pcm.size() * 2));
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find("TOLVANE K") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got > 0) {
            seen.append(buffer, static_cast<std::size_t>(got));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(seen, "CQ CQ DE TOLVANE TOLVANE K") << "printed while the pipe was still open";
    close(input[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(output[0]);
}

TEST(CliDecodeTest, TheMicrophoneIsDecodedLive) {
    Conditions conditions;
    conditions.snrDb = 20;
    conditions.tailSeconds = 2;
    const tolvane::test::FakeMicrophone microphone(
        tolvane::test::ToPcm16(Render({Station{"TEST DE F5XYZ K", {20}, 800}}, conditions)));
    const auto run = RunTool({"decode", "--mic", "--seconds", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "TEST DE F5XYZ K\n");
    const tolvane::test::FakeMicrophone none;
    const auto missing = RunTool({"decode", "--mic", "--seconds", "1"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no capture device could be opened"), std::string::npos) << missing.err;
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
    ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0); // sparse: no disk used
    const auto run = tolvane::test::RunShell("ulimit -v 1000000; exec \"$TOOL\" decode '" + huge + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("byte 1 of the trace is neither '0' nor '1'"), std::string::npos) << run.err;
}

} // namespace
