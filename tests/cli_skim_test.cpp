// SPDX-License-Identifier: MIT
// tolvane-morse skim, as a shell user meets it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alsa_fixture.h"
#include "iq_band.h"
#include "morse_signal.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::Conditions;
using tolvane::test::RunTool;
using tolvane::test::Station;

// Puts synthetic bands and faulty command lines through skim and checks its text lines, spots,
// messages and exit codes. The bands reach the tool as WAV files, as raw bytes on standard input
// or through a fake microphone. Lines of stations sending at once are interleaved in the output,
// so they are first gathered by signal number and then sorted by tone, which lets a test match
// them to its stations by index. The timing test also works out from the keying when each word
// ended and compares that with the time printed on its line. Samples must be written with the rate
// they were rendered at, or tones and speeds would no longer fit the expected values.
void WriteWav(const std::string &path, const std::vector<float> &samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// What skim printed for one signal over the whole run. The heading is taken from the first line
// alone, so a speed that changes later does not show in it.
struct SignalLines {
    std::string id;
    std::string heading; // tone and speed of its first line
    std::string text;    // its lines' texts joined
    std::vector<std::pair<double, std::string>> words; // each word with the time of its line
};

// The lines of skim into a pipe, "00:12.3  #4    712 Hz  24 wpm  +9 dB  TEXT",
// gathered by signal number, low tone first.
std::vector<SignalLines> LinesBySignal(const std::string &out) {
    // The groups are minutes, seconds, signal number, heading and text. The heading keeps the
    // blanks that pad the tone, which is why the tests expect "  600 Hz" with two of them but "
    // 1300 Hz" with one.
    static const std::regex kLine("([0-9]{2}):([0-9]{2}\\.[0-9])  #([0-9]+)  ( *[0-9]+ Hz +[0-9]+ wpm) +[-+][0-9]+ dB  (.*)");
    std::vector<SignalLines> signals;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A line of another form fails the test but does not stop the parsing, so the remaining
        // lines are still gathered for the later checks.
        EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
        if (m.empty()) {
            continue;
        }
        auto it = std::find_if(signals.begin(), signals.end(), [&](const SignalLines &s) { return s.id == m[3]; });
        if (it == signals.end()) {
            signals.push_back({m[3], m[4], "", {}});
            // push_back may move the elements and leave the old iterator invalid, so it is set
            // again to the new last element.
            it = signals.end() - 1;
        }
        // "01:05.2" becomes 1 * 60 + 5.2 = 65.2 s.
        const double seconds = std::stod(m[1]) * 60 + std::stod(m[2]);
        std::istringstream words(m[5]);
        for (std::string word; words >> word;) {
            // Words are joined by single blanks however the tool split them over lines, so the
            // result compares directly with the text that was sent. Words that share a line also
            // share its time.
            it->text += (it->text.empty() ? "" : " ") + word;
            it->words.emplace_back(seconds, word);
        }
    }
    // stod skips the padding and stops at the blank before Hz, so "  600 Hz  20 wpm" sorts as 600.
    // Signal numbers are not relied on for the order.
    std::sort(signals.begin(), signals.end(),
              [](const SignalLines &a, const SignalLines &b) { return std::stod(a.heading) < std::stod(b.heading); });
    return signals;
}

// When each word of `text` ends, keyed from `start`.
std::vector<double> WordEnds(const std::string &text, const tolvane::test::Keying &keying, double start) {
    // Adds up the lengths of the key-down and key-up runs and notes a time at each gap long enough
    // to part two words, and at the last run. The result has one entry per word, in the order of
    // the text.
    std::vector<double> ends;
    double t = start;
    const auto runs = tolvane::test::KeyText(text, keying);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        t += runs[i].seconds;
        // A dot lasts 1.2 / wpm seconds. In standard Morse timing letters are parted by 3 dots and
        // words by 7, so a limit of 4 tells them apart: at 22 wpm a dot is about 55 ms, the limit
        // 218 ms, a letter gap 164 ms and a word gap 382 ms.
        const bool wordGap = !runs[i].down && runs[i].seconds > 4 * 1.2 / keying.wpm;
        if (wordGap || i + 1 == runs.size()) {
            // t already includes this run, so its length is taken off again: the time kept is
            // where the run begins, not where the next word starts.
            ends.push_back(t - runs[i].seconds);
        }
    }
    return ends;
}

TEST(CliSkimTest, EachSignalGetsItsLinesAndCqCallsAreSpotted) {
    tolvane::test::ScratchDir dir;
    Conditions conditions;
    // Must equal the rate given to WriteWav below, which only labels the samples and does not
    // convert them.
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
    const auto lines = LinesBySignal(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // This checks padding, tone and speed in one comparison, so a change in the column widths of
    // the output shows up here too.
    EXPECT_EQ(lines[0].heading, "  600 Hz  20 wpm") << run.out;
    EXPECT_EQ(lines[0].text, "CQ TEST DL1ABC DL1ABC TEST") << run.out;
    EXPECT_EQ(lines[1].heading, " 1300 Hz  26 wpm") << run.out;
    EXPECT_EQ(lines[1].text, "QRZ? DE F5XYZ K") << run.out;
    // The band from 300 to 2000 Hz takes in both stations, so the missing spot for F5XYZ is due to
    // what it sent and not to its tone.
    const auto spots = RunTool({"skim", "--spots", "-b", "300-2000", dir.File("band.wav")});
    EXPECT_EQ(spots.exitCode, 0) << spots.err;
    // regex_match has to cover the whole output, so a second spot would fail the test. 600 Hz
    // appears as 0.6 kHz, and without --start the clock begins at 0000Z.
    EXPECT_TRUE(std::regex_match(spots.out, std::regex("DX de N0CALL-#:     0\\.6  DL1ABC       CW +[0-9]+ dB  20 WPM  "
                                                       "CQ      0000Z\n")))
        << "one spot, F5XYZ is not calling CQ: " << spots.out;
    // The callsign is given in small letters and expected in capitals. The start lies 30 s before
    // the full hour, so a spot made within those 30 s still carries 2259Z.
    const auto named = RunTool({"skim", "--spots", "--spotter", "dk0xyz/p", "--start", "2026-12-22T22:59:30Z",
                                dir.File("band.wav")});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // rfind with position 0 asks whether the text begins this way. The longer spotter name takes
    // up two of the blanks, so the frequency stays in its column: 17 characters and 3 blanks here,
    // 15 and 5 for N0CALL.
    EXPECT_EQ(named.out.rfind("DX de DK0XYZ/P-#:   0.6  DL1ABC       CW", 0), 0u) << named.out;
    EXPECT_NE(named.out.find("  CQ      2259Z\n"), std::string::npos) << "30 s and a few in: " << named.out;
}

TEST(CliSkimTest, IntoAPipeEachWordIsOutWithinThreeSecondsOnItsSignalsNumberedLines) {
    tolvane::test::ScratchDir dir;
    Conditions conditions;
    conditions.snrDb = 15;
    // Listed with the low tone first, the order in which LinesBySignal returns the signals,
    // because the loop below pairs the two by index.
    const std::vector<Station> stations = {
        Station{"CQ CQ DE W1AW W1AW K", {22, 0, 0, 7, 0, 0, 1}, 700, 0.3, 0.5},
        Station{"TEST DE OK1XYZ OK1XYZ TEST", {18, 0, 0, 7, 0, 0, 2}, 1400, 0.3, 2.0},
    };
    WriteWav(dir.File("band.wav"), Render(stations, conditions), 8000);
    const auto run = RunTool({"skim", dir.File("band.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = LinesBySignal(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    for (std::size_t s = 0; s < stations.size(); ++s) {
        EXPECT_EQ(lines[s].text, stations[s].text) << run.out;
        const auto ends = WordEnds(stations[s].text, stations[s].keying, stations[s].startSeconds);
        // Stops the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(lines[s].words.size(), ends.size()) << run.out;
        // The first words wait for the signal to be found.
        for (std::size_t w = 2; w < ends.size(); ++w) {
            // The printed time is on the clock of the recording, as is the computed end of the
            // word, so their difference is the delay in signal time, whatever the speed of the
            // machine.
            EXPECT_LE(lines[s].words[w].first - ends[w], 3.0) << lines[s].words[w].second << ":\n" << run.out;
        }
    }
}

// An I/Q band in each form a software-defined radio program writes it:
// two-channel WAV of every sample type (the centre in its name), and raw
// pairs on standard input. Lines and spots give each station in kHz.
TEST(CliSkimTest, IqRecordingsAndRawPairsGiveEachStationAtItsFrequency) {
    tolvane::test::ScratchDir dir;
    std::vector<tolvane::test::IqStation> stations(2);
    stations[0].text = "CQ CQ DE W1AW W1AW K";
    stations[0].keying = {22, 0, 0, 7, 0, 0, 1};
    // Offsets count from the centre of 7030000 Hz: -5000 puts this station at 7025.0 kHz, and the
    // 8020 below puts the other at 7038.02 kHz.
    stations[0].offsetHz = -5000;
    stations[0].snrDb = 18;
    stations[1].text = "TEST DE OK1XYZ OK1XYZ";
    stations[1].keying = {26, 0, 0, 7, 0, 0, 2};
    stations[1].offsetHz = 8020;
    stations[1].snrDb = 14;
    stations[1].startSeconds = 1.2;
    tolvane::test::IqBand band;
    band.sampleRate = 48000;
    band.noiseIn500Hz = 1e-4;
    band.tailSeconds = 2;
    const std::vector<float> iq = RenderIq(stations, band);
    // Shared by the file and raw runs, so each form has to give the same two texts at the same
    // frequencies. A failed ASSERT leaves only this lambda, and the forms that follow are still
    // tried.
    const auto check = [&](const tolvane::test::ToolRun &run, const std::string &what) {
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
        static const std::regex kLine("[0-9:.]+  #([0-9]+) +([0-9.]+) kHz +[0-9]+ wpm +[-+][0-9]+ dB  (.*)");
        std::map<std::string, std::pair<double, std::string>> signals; // by number: kHz, text
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, kLine)) << what << ": " << line;
            auto &signal = signals[m[1]];
            // Each line overwrites the frequency, so the last one printed for a signal is the one
            // compared.
            signal.first = std::stod(m[2]);
            signal.second += (signal.second.empty() ? "" : " ") + m[3].str();
        }
        ASSERT_EQ(signals.size(), 2u) << what << ":\n" << run.out;
        for (const auto &station : stations) {
            const double khz = (7030000 + station.offsetHz) / 1000;
            // The match allows 10 Hz either way, with a little added so that rounding in the
            // floating-point difference does not reject a value exactly 10 Hz off.
            const auto found = std::find_if(signals.begin(), signals.end(),
                                            [&](const auto &s) { return std::abs(s.second.first - khz) <= 0.0101; });
            ASSERT_NE(found, signals.end()) << what << ": " << khz << " kHz:\n" << run.out;
            EXPECT_EQ(found->second.second, station.text) << what;
        }
    };
    for (const int type : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT}) {
        // The name is the same for each sample type, and opening for writing replaces the file
        // before. No --center is passed with it, so the tool has to find the 7030000 in the name.
        const std::string path = dir.File("SDRSharp_20261222_101500Z_7030000Hz_IQ.wav");
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | type;
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_float(file, iq.data(), static_cast<sf_count_t>(iq.size() / 2));
        sf_close(file);
        check(RunTool({"skim", "--iq", path}), "WAV type " + std::to_string(type));
        // One sample type is enough to show that work split over threads gives the same lines.
        if (type == SF_FORMAT_FLOAT) {
            check(RunTool({"skim", "--iq", "--threads", "3", path}), "on 3 threads");
        }
    }
    for (const std::string encoding : {"u8", "s8", "s16", "f32"}) {
        std::string bytes;
        for (const float v : iq) {
            if (encoding == "u8") {
                // Unsigned samples rest at 128: 0 becomes 128, -1 becomes 0, and +1 would become
                // 256 and is held at 255. Without the clamp it would wrap to 0, the opposite
                // extreme.
                bytes += static_cast<char>(std::clamp(std::lround(v * 128 + 128), 0L, 255L));
            } else if (encoding == "s8") {
                // +1 would give 128, which does not fit a signed byte, and is held at 127; -1
                // gives -128 exactly.
                bytes += static_cast<char>(std::clamp(std::lround(v * 128), -128L, 127L));
            } else if (encoding == "s16") {
                const auto x = static_cast<int16_t>(std::clamp(std::lround(v * 32768), -32768L, 32767L));
                // The two bytes go out in the order of the machine running the test, as do the
                // four of a float below.
                bytes.append(reinterpret_cast<const char *>(&x), 2);
            } else {
                bytes.append(reinterpret_cast<const char *>(&v), 4);
            }
        }
        // Raw bytes on standard input have neither a header nor a name, so rate, encoding and
        // centre all have to come from options.
        check(RunTool({"skim", "--iq", "--raw", "--rate", "48000", "--encoding", encoding, "--center", "7030000", "-"},
                      bytes),
              encoding + " pairs");
    }
    // The length is passed along with the pointer because the float bytes may contain zeros, which
    // would otherwise end the string early.
    const auto spots = RunTool({"skim", "--iq", "--spots", "--center", "7030000", "--raw", "--rate", "48000",
                                "--encoding", "f32", "-"},
                               std::string(reinterpret_cast<const char *>(iq.data()), iq.size() * sizeof(float)));
    EXPECT_EQ(spots.exitCode, 0) << spots.err;
    EXPECT_NE(spots.out.find("DX de N0CALL-#:  7025.0  W1AW         CW"), std::string::npos) << spots.out;
    // Spots carry one decimal, so 7038.02 kHz prints as 7038.0. This station sends TEST and no CQ,
    // and is still spotted.
    EXPECT_NE(spots.out.find("DX de N0CALL-#:  7038.0  OK1XYZ       CW"), std::string::npos) << spots.out;
}

TEST(CliSkimTest, TheMicrophoneIsSkimmedLive) {
    Conditions conditions;
    conditions.snrDb = 15;
    conditions.tailSeconds = 2;
    const tolvane::test::FakeMicrophone microphone(tolvane::test::ToPcm16(
        Render({Station{"CQ CQ DE W1AW W1AW K", {22, 0, 0, 7, 0, 0, 1}, 900, 0.2, 0.5},
                Station{"TEST DE OK1XYZ", {25, 0, 0, 7, 0, 0, 2}, 1500, 0.2, 0.8}},
               conditions)));
    // Keyed at 22 wpm the first message lasts about 207 dots of 55 ms, or 11 s, yet its full text
    // is expected from 1.5 s of listening. The test therefore depends on the fake microphone
    // delivering its samples faster than real time.
    const auto run = RunTool({"skim", "--mic", "--seconds", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  900 Hz  22 wpm"), std::string::npos) << run.out;
    // The line end is part of the search, so the message must stand complete up to the end of its
    // line.
    EXPECT_NE(run.out.find("CQ CQ DE W1AW W1AW K\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TEST DE OK1XYZ\n"), std::string::npos) << run.out;
}

// ALSA's own lines only with --verbose, as listen and decode keep them.
TEST(CliSkimTest, AlsaSpeaksOnlyWhenVerbose) {
    // Made without samples, the fake gives the tool no device it can open, which is the failure
    // wanted here.
    const tolvane::test::FakeMicrophone none;
    const auto quiet = RunTool({"skim", "--mic", "--seconds", "1"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err.rfind("tolvane-morse: no capture device could be opened", 0), 0U) << quiet.err;
    // Exactly one line end means that the tool's own message stood alone; one line from the ALSA
    // library would make it two.
    EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
    const auto verbose = RunTool({"skim", "--mic", "--verbose", "--seconds", "1"});
    EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
}

// --alphabet: each signal's text read in that script, as send keyed it;
// without it the same codes read as Latin letters.
TEST(CliSkimTest, TheAlphabetGivenReadsTheSignals) {
    tolvane::test::ScratchDir dir;
    // Each of these letters shares its Morse code with a Latin one, so the same signal can be read
    // both ways: Ы comes out as Y, Й as J and Ь as X.
    const std::string text = "ПРИВЕТ МИР ДОБРЫЙ ДЕНЬ ПРИВЕТ";
    const auto sent = RunTool({"send", "--alphabet", "cyrillic", "-w", "22", "-f", "750", "-R", "5", "--snr", "15",
                               text, dir.File("band.wav")});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    // Runs skim on the recording with the given options put between the command and the file, and
    // returns the text of the one signal expected.
    const auto read = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "skim");
        args.push_back(dir.File("band.wav"));
        const auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto lines = LinesBySignal(run.out);
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The check
        // for an empty list below then keeps lines[0] from being read when nothing was found.
        EXPECT_EQ(lines.size(), 1u) << run.out;
        return lines.empty() ? std::string() : lines[0].text;
    };
    EXPECT_EQ(read({"--alphabet", "cyrillic"}), text);
    EXPECT_EQ(read({}), "PRIWET MIR DOBRYJ DENX PRIWET");
}

TEST(CliSkimTest, ErrorsAndEmptyBands) {
    tolvane::test::ScratchDir dir;
    Conditions noisy;
    noisy.snrDb = 0;
    // An empty text keys nothing, so the file holds noise and no signal to find.
    WriteWav(dir.File("noise.wav"), Render({Station{"", {20}, 700, 0.5, 15.0}}, noisy), 8000);
    tolvane::test::WriteFile(dir.File("t.trace"), "11100");
    tolvane::test::WriteFile(dir.File("empty"), "");
    // Code 2 stands for a command line refused as it is, code 1 for an input that fails once it is
    // opened or searched. Several cases sit just outside what is allowed: 24:00 follows 23:59,
    // 12:61 has a minute too high, and 900-500 has its limits reversed. Where 7e6 is given, the
    // message expected concerns something else, so that way of writing the centre has to be
    // accepted.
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
        {{"skim", "--spotter", "D*1ABC", dir.File("noise.wav")}, 2, "--spotter needs a callsign"},
        {{"skim", "--spotter", "DL", dir.File("noise.wav")}, 2, "--spotter needs a callsign"},
        {{"skim", "--start", "24:00", dir.File("noise.wav")}, 2, "--start needs a time in UTC"},
        {{"skim", "--start", "12:61:00", dir.File("noise.wav")}, 2, "--start needs a time in UTC"},
        {{"skim", "--start", "noon", dir.File("noise.wav")}, 2, "--start needs a time in UTC"},
        {{"skim", "--iq", dir.File("noise.wav")}, 2, "--iq needs --center HZ"},
        {{"skim", "--center", "7030000", dir.File("noise.wav")}, 2, "add --iq"},
        {{"skim", "--threads", "4", dir.File("noise.wav")}, 2, "add --iq"},
        {{"skim", "--iq", "--center", "7e6", "-j", "0", dir.File("noise.wav")}, 2, "--threads needs a whole number"},
        {{"skim", "--iq", "--center", "7e6", "-j", "1.5", dir.File("noise.wav")}, 2, "--threads needs a whole number"},
        {{"skim", "--iq", "--center", "-5", dir.File("noise.wav")}, 2, "--center needs the band's centre"},
        {{"skim", "--iq", "--center", "7030000", "-b", "300-900", dir.File("noise.wav")}, 2, "no --band"},
        {{"skim", "--iq", "--center", "7e6", "--raw", "--rate", "8000", "--channels", "1", "-"}, 2, "--channels 2"},
        {{"skim", "--iq", "--center", "7030000", dir.File("noise.wav")}, 1, "--iq needs two channels, I and Q; this has 1"},
        {{"skim", dir.File("empty")}, 1, "cannot read '" + dir.File("empty") + "': the file is empty"},
        {{"skim", "-s", "2", dir.File("noise.wav")}, 2, "--seconds limits --mic"},
        {{"skim", "--rate", "8000", dir.File("noise.wav")}, 2, "add --raw"},
        {{"skim", "--alphabet", "runic", dir.File("noise.wav")}, 2, "--alphabet needs one of"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        // Only a part of each message is looked for, so the words around it can change without
        // touching this table.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
