// SPDX-License-Identifier: MIT
// tolvane-morse skim, as a shell user meets it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alsa_fixture.h"
#include "morse_signal.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::Conditions;
using tolvane::test::RunTool;
using tolvane::test::Station;

void WriteWav(const std::string &path, const std::vector<float> &samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

TEST(CliSkimTest, EachSignalGetsItsLinesAndCqCallsAreSpotted) {
    tolvane::test::ScratchDir dir;
    Conditions conditions;
    conditions.sampleRate = 48000;
    conditions.snrDb = 12;
    conditions.tailSeconds = 2;
    WriteWav(dir.File("band.wav"),
             Render({Station{"CQ TEST DL1ABC DL1ABC TEST", {20, 0, 0, 7, 0, 0, 1}, 600, 0.15, 0.5},
                     Station{"QRZ? DE F5XYZ K", {26, 0, 0, 7, 0, 0, 2}, 1300, 0.15, 1.0}},
                    conditions),
             48000);
    const auto run = RunTool({"skim", dir.File("band.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  600 Hz  20 wpm"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("CQ TEST DL1ABC DL1ABC TEST\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" 1300 Hz  26 wpm"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("QRZ? DE F5XYZ K\n"), std::string::npos) << run.out;
    const auto spots = RunTool({"skim", "--spots", "-b", "300-2000", dir.File("band.wav")});
    EXPECT_EQ(spots.exitCode, 0) << spots.err;
    EXPECT_NE(spots.out.find("  600 Hz  20 wpm"), std::string::npos) << spots.out;
    EXPECT_NE(spots.out.find("CQ DL1ABC\n"), std::string::npos) << spots.out;
    EXPECT_EQ(spots.out.find("F5XYZ"), std::string::npos) << "not calling CQ: " << spots.out;
}

TEST(CliSkimTest, TheMicrophoneIsSkimmedLive) {
    Conditions conditions;
    conditions.snrDb = 15;
    conditions.tailSeconds = 2;
    const tolvane::test::FakeMicrophone microphone(tolvane::test::ToPcm16(
        Render({Station{"CQ CQ DE W1AW W1AW K", {22, 0, 0, 7, 0, 0, 1}, 900, 0.2, 0.5},
                Station{"TEST DE OK1XYZ", {25, 0, 0, 7, 0, 0, 2}, 1500, 0.2, 0.8}},
               conditions)));
    const auto run = RunTool({"skim", "--mic", "--seconds", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  900 Hz  22 wpm"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("CQ CQ DE W1AW W1AW K\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TEST DE OK1XYZ\n"), std::string::npos) << run.out;
}

// ALSA's own lines only with --verbose, as listen and decode keep them.
TEST(CliSkimTest, AlsaSpeaksOnlyWhenVerbose) {
    const tolvane::test::FakeMicrophone none;
    const auto quiet = RunTool({"skim", "--mic", "--seconds", "1"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err.rfind("tolvane-morse: no capture device could be opened", 0), 0U) << quiet.err;
    EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
    const auto verbose = RunTool({"skim", "--mic", "--verbose", "--seconds", "1"});
    EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
}

TEST(CliSkimTest, ErrorsAndEmptyBands) {
    tolvane::test::ScratchDir dir;
    Conditions noisy;
    noisy.snrDb = 0;
    WriteWav(dir.File("noise.wav"), Render({Station{"", {20}, 700, 0.5, 15.0}}, noisy), 8000);
    tolvane::test::WriteFile(dir.File("t.trace"), "11100");
    tolvane::test::WriteFile(dir.File("empty"), "");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"skim", dir.File("noise.wav")}, 1, "no Morse signal found"},
        {{"skim", dir.File("t.trace")}, 1, "skim reads recordings"},
        {{"skim", dir.File("none.wav")}, 1, "No such file or directory"},
        {{"skim", "-b", "100-900", dir.File("noise.wav")}, 2, "--band needs LO-HI"},
        {{"skim", "-b", "900-500", dir.File("noise.wav")}, 2, "--band needs LO-HI"},
        {{"skim"}, 2, "need the FILE to skim"},
        {{"skim", "--mic", "x"}, 2, "too many arguments"},
        {{"skim", dir.File("empty")}, 1, "cannot read '" + dir.File("empty") + "': the file is empty"},
        {{"skim", "-s", "2", dir.File("noise.wav")}, 2, "--seconds limits --mic"},
        {{"skim", "--rate", "8000", dir.File("noise.wav")}, 2, "add --raw"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
