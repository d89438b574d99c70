// SPDX-License-Identifier: MIT
// tolvane-morse practice: drills keyed to audio with their key, and the
// marking of copy, as a learner and a teacher meet them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alsa_fixture.h"
#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::FileExists;
using tolvane::test::ReadFile;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::WriteFile;
using tolvane::test::Words;

// Checks practice from both ends: the audio of a drill is decoded and must say what its printed
// key says, and a copy typed on standard input is marked against a key file. Where two runs have
// to key the same drill, a fixed --seed makes them agree. Joined puts the words of a text in one
// line with single spaces between them, so that a key broken into lines can be compared with the
// decoder's output, whose line breaks may differ; a text without words gives an empty string.
std::string Joined(const std::string &text) {
    std::string joined;
    for (const std::string &word : Words(text)) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// Each drill: what its key must look like, word by word, and how many
// words; the audio decodes to the key.
TEST(CliPracticeTest, DrillsKeyWhatTheirKeySays) {
    ScratchDir dir;
    // A Koch lesson number is also the count of characters in play: lesson 2 has K and M, lesson 9
    // the nine of KMURESNAP. <AR> counts as one character of a group, so "A<AR>" is a group of 2.
    // --repeat multiplies the words, 7 groups twice making 14. The last row shows the defaults, 20
    // groups of 5.
    const struct {
        std::vector<std::string> options;
        std::string word; // an extended regular expression every word of the key matches
        std::size_t words;
    } cases[] = {
        {{"--koch", "2"}, "[KM]{5}", 20},
        {{"--koch", "9", "--groups", "3", "--count", "12"}, "[KMURESNAP]{3}", 12},
        {{"--chars", "AB<AR>", "--groups", "2", "--count", "7", "--repeat", "2"}, "(A|B|<AR>){2}", 14},
        {{"--calls", "--count", "8"}, "([A-Z]|[A-Z][A-Z0-9]|[0-9][A-Z])[0-9][A-Z]{1,4}(/P|/M)?", 8},
        {{}, "[A-Z0-9]{5}", 20},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"practice", "-w", "25", "--seed", "11"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.File("drill.wav"));
        const auto run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(" written to " + dir.File("drill.wav")), std::string::npos) << run.err;
        const std::vector<std::string> words = Words(run.out);
        EXPECT_EQ(words.size(), c.words) << run.out;
        for (const std::string &word : words) {
            EXPECT_TRUE(tolvane::test::MatchesWhole(word, c.word)) << word;
        }
        // The decoder prints <AR> as its mark, '+'.
        const std::string heard = tolvane::test::Replaced(Joined(run.out), "<AR>", "+");
        EXPECT_EQ(Joined(RunTool({"decode", dir.File("drill.wav")}).out), heard) << run.out;
    }
}

TEST(CliPracticeTest, TheSeedRepeatsADrillAndTheQsoIsKeyedWhole) {
    ScratchDir dir;
    const auto first = RunTool({"practice", "--qso", "--seed", "5", "-w", "30", dir.File("a.wav")});
    const auto again = RunTool({"practice", "--qso", "--seed", "5", "-w", "30", dir.File("b.wav")});
    const auto other = RunTool({"practice", "--qso", "--seed", "6", "-w", "30", dir.File("c.wav")});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out, other.out);
    EXPECT_TRUE(ReadFile(dir.File("a.wav")) == ReadFile(dir.File("b.wav")));
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 6) << first.out; // an over a line
    const std::string heard = tolvane::test::Replaced(Joined(first.out), "<KN>", "(");
    EXPECT_EQ(Joined(RunTool({"decode", dir.File("a.wav")}).out), heard);

    // Without a seed every drill is new.
    EXPECT_NE(RunTool({"practice", dir.File("d.wav")}).out, RunTool({"practice", dir.File("d.wav")}).out);
}

// --minutes fills the time at the speed given, give or take the last group.
TEST(CliPracticeTest, MinutesFillTheTimeAndTheKeyMayGoToAFile) {
    ScratchDir dir;
    for (const std::string wpm : {"12", "30"}) {
        // With '-' the audio takes standard output, so the key has to go to a file.
        const auto run = RunTool({"practice", "-w", wpm, "--minutes", "0.5", "--key", dir.File("key.txt"), "-"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // After the 44-byte header each sample takes 2 bytes: 480044 bytes would be (480044 - 44)
        // / 2 / 8000 = 30 s.
        const double seconds = static_cast<double>(run.out.size() - 44) / 2 / 8000;
        EXPECT_GE(seconds, 30.0) << wpm;
        // The last group may run past the half minute: at 12 wpm the allowance is 360 / 12 = 30 s,
        // so the limit is 60 s; at 30 wpm it is 12 s, so 42 s.
        EXPECT_LT(seconds, 30.0 + 60 * 6 / std::stod(wpm)) << wpm; // a group of 5 is about 6 words' of PARIS
        EXPECT_EQ(run.out.substr(0, 4), "RIFF");
        EXPECT_NE(run.err.find("written to -"), std::string::npos);
        EXPECT_FALSE(Words(ReadFile(dir.File("key.txt"))).empty());
    }
}

// --play: the sound card gets the samples the file would hold, and the key
// still comes on standard output (or into --key), the summary apart.
TEST(CliPracticeTest, PlayKeysTheDrillToTheSoundCard) {
    ScratchDir dir;
    // The fixed seed makes the file run and both --play runs key the same groups, which the
    // comparisons of key and samples below depend on.
    const std::vector<std::string> drill = {"practice", "--koch", "7", "--count", "6", "-w", "28", "-f", "650", "--seed", "4"};
    std::vector<std::string> write = drill;
    write.push_back(dir.File("drill.wav"));
    const auto written = RunTool(write);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    for (const bool keyFile : {false, true}) {
        tolvane::test::FakeSpeaker speaker;
        std::vector<std::string> play = drill;
        play.push_back("--play");
        if (keyFile) {
            play.insert(play.end(), {"--key", dir.File("key.txt")});
        }
        const auto run = RunTool(play);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Wherever the key went, it must equal the one printed by the run that wrote the file. The
        // next check bites only with --key, when standard output has to stay empty.
        EXPECT_EQ(keyFile ? ReadFile(dir.File("key.txt")) : run.out, written.out);
        EXPECT_EQ(keyFile ? run.out : "", "");
        EXPECT_NE(run.err.find(" kHz) played\n"), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(speaker.playedFile()) == ReadFile(dir.File("drill.wav")).substr(44));
    }
}

TEST(CliPracticeTest, CheckMarksTheCopyAgainstTheKey) {
    ScratchDir dir;
    WriteFile(dir.File("key.txt"), "KMRSU MUKRE\nKMMRS UUKEM\n");
    // The second argument is the copy on standard input. Neither its letter case nor its line
    // breaks count against it. The key has 20 characters; the missed R and the M copied as X leave
    // 18 right, or 90.0 %. The extra Q is the third error but takes nothing off the 18.
    const auto run = RunTool({"practice", "--check", dir.File("key.txt")}, "kmrsu muke kmxrs uukqem\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "sent:   KMRSU MUKRE KMMRS UUK_EM\n"
                       "copied: KMRSU MUK_E KMXRS UUKQEM\n"
                       "                 -    x      +\n"
                       "errors:\n"
                       "  word 2, character 4: R missed\n"
                       "  word 3, character 3: M copied as X\n"
                       "  word 4, character 4: extra Q\n"
                       "score: 18 of 20 characters right (90.0 %), 3 errors\n");
    // A drill's own key, copied perfectly.
    const auto drill = RunTool({"practice", "--koch", "12", "--key", dir.File("drill.txt"), dir.File("drill.wav")});
    ASSERT_EQ(drill.exitCode, 0) << drill.err;
    const auto perfect = RunTool({"practice", "--check", dir.File("drill.txt")}, ReadFile(dir.File("drill.txt")));
    EXPECT_NE(perfect.out.find("score: 100 of 100 characters right (100.0 %), 0 errors"), std::string::npos)
        << perfect.out;
}

TEST(CliPracticeTest, UsageErrorsAreRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    const std::string out = dir.File("x.wav");
    // Lessons 1 and 42 lie just outside the range on either side. A lone '-' is refused because
    // the audio and the key would both need standard output. Only the key that cannot be read is a
    // failed job with exit code 1; the other rows are usage errors.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"practice", "--koch", "1", out}, 2, "--koch needs a lesson from 2 to 41"},
        {{"practice", "--koch", "42", out}, 2, "--koch needs a lesson from 2 to 41"},
        {{"practice", "--calls", "--qso", out}, 2, "one drill at a time"},
        {{"practice", "--koch", "5", "--chars", "AB", out}, 2, "one drill at a time"},
        {{"practice", "--count", "5", "--minutes", "1", out}, 2, "one or the other"},
        {{"practice", "--groups", "0", out}, 2, "--groups needs a length"},
        {{"practice", "--repeat", "x", out}, 2, "--repeat needs a whole number"},
        {{"practice", "-"}, 2, "OUTPUT '-' needs --key FILE"},
        {{"practice"}, 2, "need the OUTPUT"},
        {{"practice", "-w", "0", out}, 2, "--wpm needs a speed above 0"},
        {{"practice", "--check", dir.File("none.txt")}, 1, "cannot read the key"},
        {{"practice", "--check", out, out}, 2, "--check takes no OUTPUT"},
        {{"practice", "--play", out}, 2, "--play takes no OUTPUT"},
        {{"practice", "--play", "--format", "flac"}, 2, "--play plays on the sound card: it takes no --format"},
        {{"practice", "--play", "--title", "Lesson"}, 2, "tag a file, not --play"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists(out));
    }
}

} // namespace
