// SPDX-License-Identifier: MIT
// tolvane-morse send, as a shell user meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::FileExists;
using tolvane::test::ReadFile;
using tolvane::test::RunShell;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;

TEST(CliSendTest, WritesTheFileAndLetsTheSummaryThrough) {
    ScratchDir dir;
    const auto run = RunTool({"send", "paris", dir.File("p.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, " (3.0 s @ 8.0 kHz) written to " + dir.File("p.wav") + " (46.9 kB)\n");
    EXPECT_EQ(run.err, "");
    // At 20 wpm a dit is 1.2 / 20 = 0.06 s, 480 samples at 8 kHz. "paris" takes 50 dits with its
    // closing gap: 24,000 samples of two bytes and the 44-byte header.
    EXPECT_EQ(ReadFile(dir.File("p.wav")).size(), 48044U);
}

// With no options send is TexttoMorseWAV, byte for byte.
TEST(CliSendTest, DefaultOutputIsTheLibrarysFile) {
    ScratchDir dir;
    // 99 characters is the longest text --library takes, so that entry sits right on its limit.
    const std::vector<std::string> texts = {"paris", "CQ CQ DE W1AW", "  two  spaces ", "0123456789",
                                            std::string(99, 'e'), "Mixed Case 73"};
    // The speeds run up to the point where a dit is a single sample: 1.2 / 9600 s at 8000
    // samples/s.
    for (const std::string wpm : {"1", "5", "12", "20", "33", "60", "9600"}) {
        for (const auto &text : texts) {
            const auto engine = RunTool({"send", "-w", wpm, text, dir.File("engine.wav")});
            const auto library = RunTool({"send", "--library", "-w", wpm, text, dir.File("library.wav")});
            ASSERT_EQ(engine.exitCode, 0) << engine.err;
            ASSERT_EQ(library.exitCode, 0) << library.err;
            EXPECT_TRUE(ReadFile(dir.File("engine.wav")) == ReadFile(dir.File("library.wav"))) << wpm << " " << text;
            // The summaries can agree only at their start, which holds the duration and the sample
            // rate; further on each names its own file.
            EXPECT_EQ(engine.out.substr(0, 20), library.out.substr(0, 20));
        }
    }
}

TEST(CliSendTest, StandardInputFilesAndLongTexts) {
    ScratchDir dir;
    // The same speed in three spellings, and the same text as an argument, from standard input and
    // from a file. The last two end in a newline, which must add no audio, or the comparisons
    // below fail.
    ASSERT_EQ(RunTool({"send", "--wpm", "12", "paris", dir.File("a.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool({"send", "--wpm=12", "-", dir.File("b.wav")}, "paris\n").exitCode, 0);
    tolvane::test::WriteFile(dir.File("text.txt"), "paris\n");
    ASSERT_EQ(RunTool({"send", "-w", "12", "--file", dir.File("text.txt"), dir.File("c.wav")}).exitCode, 0);
    // By plain arithmetic a dit at 12 wpm is 0.1 s, 800 samples, but the size expected here has
    // 799. A change in how the dit length is rounded shows up in this line.
    EXPECT_EQ(ReadFile(dir.File("a.wav")).size(), 44U + 2 * 50 * 799);
    EXPECT_EQ(ReadFile(dir.File("a.wav")), ReadFile(dir.File("b.wav")));
    EXPECT_EQ(ReadFile(dir.File("a.wav")), ReadFile(dir.File("c.wav")));
    // Past the library's 99 characters: 600 of them. "paris" keys as 46
    // dits with its character gaps, a space adds 2, the end 4.
    std::string book;
    for (int i = 0; i < 100; ++i) {
        book += "paris ";
    }
    tolvane::test::WriteFile(dir.File("book.txt"), book);
    const auto run = RunTool({"send", "-i", dir.File("book.txt"), dir.File("book.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The text ends in a space, so the last word counts its 2 dits as well: 100 * 48 + 4 = 4804
    // dits, 4,611,884 bytes in all.
    EXPECT_EQ(ReadFile(dir.File("book.wav")).size(), 44U + 2 * 480 * (100 * (46 + 2) + 4));
}

TEST(CliSendTest, TheWholeTableIsKeyedAndTheRestNamed) {
    ScratchDir dir;
    // Characters without a code are a warning and not an error, so the exit code stays 0. Only the
    // character itself goes: '#' is dropped from "#1" and the 1 is still keyed.
    const auto run = RunTool({"send", "-w", "25", "W1AW/P = QTH? <SK> caf\u00e9 #1 %", dir.File("t.wav")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "tolvane-morse: warning: left out, as Morse has no code for them: #%\n");
    // The decoder answers in capitals, accented letters included, and gives the prosign back in
    // its angle brackets.
    EXPECT_EQ(RunTool({"decode", dir.File("t.wav")}).out, "W1AW/P = QTH? <SK> CAF\u00c9 1\n");
}

TEST(CliSendTest, FormatsAndPipes) {
    ScratchDir dir;
    // The first two take their format from the name; "t.sound" says nothing about one, so --format
    // decides. The last moves the sample rate and the tone away from the defaults, and decode gets
    // neither as a hint.
    const struct {
        std::vector<std::string> args;
        std::string file;
        std::string magic;
    } cases[] = {
        {{"send", "test", dir.File("t.flac")}, dir.File("t.flac"), "fLaC"},
        {{"send", "-R", "5", "test", dir.File("t.ogg")}, dir.File("t.ogg"), "OggS"},
        {{"send", "--format", "flac", "test", dir.File("t.sound")}, dir.File("t.sound"), "fLaC"},
        {{"send", "-r", "44100", "-f", "700", "test", dir.File("t.wav")}, dir.File("t.wav"), "RIFF"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadFile(c.file).substr(0, 4), c.magic);
        EXPECT_EQ(RunTool({"decode", c.file}).out, "TEST\n") << c.file;
    }
    // With the audio on standard output the summary goes to standard error. The exit code of a
    // pipeline is that of its last command, here cat, so it is the summary and the decoded text
    // that show whether send worked.
    const auto piped = RunShell("\"$TOOL\" send -R 5 'cq test' - | cat > '" + dir.File("p.wav") + "'");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, " (3.6 s @ 8.0 kHz) written to - (56.3 kB)\n");
    EXPECT_EQ(RunTool({"decode", dir.File("p.wav")}).out, "CQ TEST\n");
    // Named, standard output is a pipe too, and keeps the summary out.
    for (const std::string library : {"", "--library"}) {
        const auto named = RunShell("\"$TOOL\" send " + library + " 'cq test' /dev/stdout | cat > '" + dir.File("n.wav") + "'");
        EXPECT_EQ(named.exitCode, 0);
        // 41 characters reach exactly to the end of "/dev/stdout", which leaves the size after it
        // out of the comparison.
        EXPECT_EQ(named.err.substr(0, 41), " (3.6 s @ 8.0 kHz) written to /dev/stdout") << library;
        // "cq test" is 60 dits of 480 samples, 28,800 in all. A summary that slipped into the pipe
        // would make the file longer than this.
        EXPECT_EQ(ReadFile(dir.File("n.wav")).size(), 44U + 2 * 28800) << library;
    }
}

TEST(CliSendTest, AudioTooLargeForAWavIsRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    // 2000 zeros at 1 wpm and 96 kHz: 22 dits of 115200 samples each.
    const auto run = RunTool({"send", "-w", "1", "-r", "96000", std::string(2000, '0'), dir.File("big.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the audio would be 9.44 GiB"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a WAV holds at most 4 GiB"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir.File("big.wav")));
}

// A long text streams: memory stays flat whatever the length of the audio
// (here 100,000 characters, 50 minutes at 25 wpm, under a 200 MB limit).
TEST(CliSendTest, ALongTextKeysInBoundedMemory) {
    if (TOLVANE_MORSE_SANITIZED) {
        GTEST_SKIP() << "a sanitizer runtime cannot start under a memory limit";
    }
    ScratchDir dir;
    std::string text;
    while (text.size() < 100000) {
        text += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
    }
    tolvane::test::WriteFile(dir.File("long.txt"), text);
    // The limit is in units of 1024 bytes and holds for everything this shell starts, wc too. The
    // exit code is that of wc, so a send that died part-way is caught by the byte count below.
    const auto run = RunShell("ulimit -v 200000; \"$TOOL\" send -w 25 -i '" + dir.File("long.txt") + "' - | wc -c");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // 40 MiB of 16-bit samples at 8 kHz is about 43 minutes of sound, so a run cut off early falls
    // short of it.
    EXPECT_GT(std::stoll(run.out), 40LL << 20);
}

TEST(CliSendTest, FailuresSayWhatWentWrongAndCreateNothing) {
    ScratchDir dir;
    const std::string out = dir.File("x.wav");
    // Exit code 2 is for a command line that cannot be carried out as given, 1 for a text or a
    // file that fails once the options are accepted. Several values sit on or near a limit: a 4000
    // Hz tone is exactly half of 8000 samples/s and is already refused. Half a dit is 30 ms at the
    // default 20 wpm and 33.3 ms at 18, so the message has to follow the speed.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"send", "e", dir.File("no/such/folder.wav")}, 1, "No such file or directory"},
        {{"send", "e", "/dev/full"}, 1, "writing '/dev/full' failed: no space left on the disk"},
        {{"send", std::string("bad\xFF"), out}, 1, "not valid UTF-8"},
        {{"send", "-i", dir.File("none.txt"), out}, 1, "cannot read"},
        {{"send", "--library", std::string(142, 'a'), out}, 1, "text is 142 characters; at most 99 fit"},
        {{"send", "--wpm", "0", "e", out}, 2, "--wpm needs a speed above 0"},
        {{"send", "--wpm", "-5", "e", out}, 2, "--wpm needs a speed above 0"},
        {{"send", "--wpm", "fast", "e", out}, 2, "--wpm needs a speed above 0"},
        {{"send", "-f", "4000", "e", out}, 2, "--tone must be below half the sample rate"},
        {{"send", "-f", "0", "e", out}, 2, "--tone needs a frequency above 0 Hz"},
        {{"send", "-r", "4000", "e", out}, 2, "--rate needs a whole number of samples per second, 8000 to 96000"},
        {{"send", "-r", "192000", "e", out}, 2, "--rate needs"},
        {{"send", "-F", "25", "e", out}, 2, "--farnsworth must be at most the character speed"},
        {{"send", "-g", "2", "e", out}, 2, "--word-gap needs a number of dits from 3 to 100"},
        {{"send", "-a", "6", "e", out}, 2, "--amplitude needs"},
        {{"send", "-a", "120%", "e", out}, 2, "--amplitude needs"},
        {{"send", "-R", "40", "e", out}, 2, "--rise must be at most half a dit"},
        {{"send", "--snr", "x", "e", out}, 2, "--snr needs"},
        {{"send", "--seed", "-1", "e", out}, 2, "--seed needs"},
        {{"send", "--format", "aac", "e", out}, 2, "--format needs wav, flac, ogg or mp3"},
        {{"send", "e", dir.File("x.xyz")}, 2,
         "cannot tell the format of '" + dir.File("x.xyz") + "' from its name: use .wav, .flac, .ogg (.oga) or .mp3, or --format"},
        {{"send", "--library", "e", dir.File("x.flac")}, 2, "--library and --loader write only WAV: name the file .wav"},
        {{"send", "-w", "0.0000001", "e", out}, 2,
         "--wpm 0.0000001 is too slow to key: a dit would last 12000000 s; at 8000 samples/s the slowest speed is "
         "0.00000447 wpm"},
        {{"send", "-f", "4000", "e", out}, 2, "--tone must be below half the sample rate (4000 Hz)"},
        {{"send", "-R", "40", "e", out}, 2, "--rise must be at most half a dit (30 ms at this speed)"},
        {{"send", "-w", "18", "-R", "40", "e", out}, 2, "--rise must be at most half a dit (33.3 ms at this speed)"},
        {{"send", "--encoding", "klingon", "e", out}, 2, "--encoding: iconv knows no encoding 'klingon' ('iconv -l' lists them)"},
        {{"send", "caf\xE9", out}, 1,
         "the text is not valid UTF-8; name its encoding with --encoding (latin1, cp1252, ...)"},
        {{"send", "--encoding", "utf-16", "abc", out}, 1, "the text is not valid utf-16"},
        {{"send", "-v", "6", "e", out}, 2, "too many arguments"},
        {{"send", "--library", "-R", "5", "e", out}, 2, "--library and --loader take only --wpm"},
        {{"send", "a", "b", "c"}, 2, "too many arguments"},
        {{"send", "--loud", "e", out}, 2, "unknown option '--loud'"},
    };
    for (const auto &c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    // Most of the cases share this one name, so a single look after the loop covers them together;
    // it does not tell which of them created the file.
    EXPECT_FALSE(FileExists(out));
}

TEST(CliSendTest, LoaderOptionSendsTheSameFile) {
    ScratchDir dir;
    const auto direct = RunTool({"send", "sos", dir.File("direct.wav")});
    const auto loader = RunTool({"send", "--loader", "sos", dir.File("loader.wav")});
    ASSERT_EQ(loader.exitCode, 0) << loader.err;
    // The loader must give the same bytes as the default path, not merely audio that sounds alike.
    EXPECT_EQ(ReadFile(dir.File("direct.wav")), ReadFile(dir.File("loader.wav")));
    EXPECT_NE(loader.out.find(" written to " + dir.File("loader.wav")), std::string::npos);
    // A name of 250 characters is within the 255 bytes that common Linux file systems allow, so
    // the complaint has to come from the loader's own limit. It counts as a failure at run time,
    // exit code 1, not as a usage error.
    const auto tooLong = RunTool({"send", "--loader", "e", dir.path() + "/" + std::string(250, 'n')});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_NE(tooLong.err.find("too long for the loader"), std::string::npos) << tooLong.err;
}

} // namespace

namespace {

// The samples of a 16-bit mono WAV the tool wrote.
std::vector<int16_t> Samples(const std::string &wav) {
    // The samples start right after a 44-byte header and take two bytes each. The string must hold
    // at least that header, since the subtraction is unsigned and would wrap. The bytes are copied
    // as they are, which suits a little-endian machine, the byte order of a WAV.
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

// Where each mark begins: tone after at least 100 silent samples.
std::vector<std::size_t> MarkStarts(const std::vector<int16_t> &samples) {
    std::vector<std::size_t> starts;
    // Starts as if silence had gone before, so a tone on the very first samples counts as a mark.
    std::size_t silent = 100;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            ++silent;
            continue;
        }
        // A tone passes through zero within a mark too, but only for a moment, and the next sample
        // that is not zero resets the count. The gaps between marks are far longer than 100
        // samples: one dit is 480 at 20 wpm and 8 kHz.
        if (silent >= 100) {
            starts.push_back(i);
        }
        silent = 0;
    }
    return starts;
}

// Farnsworth by PARIS, measured from the samples: eleven words, the first
// marks of the first and the last are ten words apart, 600 / wpm seconds.
TEST(CliSendTest, FarnsworthSpeedIsMeasuredByParis) {
    ScratchDir dir;
    std::string paris;
    for (int i = 0; i < 11; ++i) {
        paris += "PARIS ";
    }
    // The 10.78 worked out: of the 50 dits in PARIS, 31 are inside the characters and stay at 60
    // ms, 1.86 s. At 10 wpm a word lasts 6 s, so the other 19 units share 4.14 s, about 0.218 s
    // each. A 5-dit word gap leaves 17 of them, 3.70 s; the word then takes 5.56 s, and 60 / 5.56
    // is 10.78 wpm.
    const struct {
        std::vector<std::string> options;
        double rate;
        double wpm;
    } cases[] = {
        {{"-w", "20", "-F", "10"}, 8000, 10},            // words 7 dits apart, the standard's
        {{"-w", "20", "-F", "10", "-g", "7"}, 8000, 10},
        {{"-w", "20", "-F", "10", "-g", "5"}, 8000, 10.78}, // 2 of the 19 stretched units less a word
        {{"-w", "25", "-F", "18", "-r", "44100"}, 44100, 18},
        {{"-w", "20", "-F", "20"}, 8000, 20},            // plain sending, 7-dit words
        {{"-w", "20"}, 8000, 20 * 50.0 / 48},            // the library's 5-dit words: 48 dits a word
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"send"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {paris, dir.File("f.wav")});
        const auto run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::size_t> starts = MarkStarts(Samples(ReadFile(dir.File("f.wav"))));
        ASSERT_EQ(starts.size(), 11U * 14) << c.options.back(); // P 4, A 2, R 3, I 2, S 3 marks
        // From the first mark of word 1 to the first mark of word 11, so the closing gap of the
        // file stays out of the measurement. Ten words at 10 wpm give 60 s, and 600 / 60 is 10
        // again.
        const double seconds = static_cast<double>(starts[10 * 14] - starts[0]) / c.rate;
        EXPECT_NEAR(600 / seconds, c.wpm, 0.01) << c.options[3];
    }
    // With both speeds equal there is nothing to stretch, but -F still brings the 7-dit word gap,
    // so the match is a plain send with -g 7 and not the default with its 5-dit gap.
    ASSERT_EQ(RunTool({"send", "-w", "18", "-F", "18", paris, dir.File("equal.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool({"send", "-w", "18", "-g", "7", paris, dir.File("plain.wav")}).exitCode, 0);
    EXPECT_TRUE(ReadFile(dir.File("equal.wav")) == ReadFile(dir.File("plain.wav")));
}

// A text in another encoding, a byte-order mark, and characters and
// prosigns cut by the end of a 64 KiB block key as the same text in UTF-8.
TEST(CliSendTest, EncodingsAndBlockEdgesKeyTheSameText) {
    ScratchDir dir;
    // One byte short of 64 KiB, so whatever follows has its first byte at the end of one block and
    // the rest in the next.
    const std::string block(65535, 'E');
    // The UTF-16 text is built with its length, 6, because it contains zero bytes that would
    // otherwise end it. Its literal is in two pieces because the 'c' is a hex digit and would be
    // read as part of \xFE.
    const struct {
        std::string bytes;
        std::vector<std::string> options;
        std::string same; // the UTF-8 text it keys as
    } cases[] = {
        {"caf\xE9 \xC4", {"--encoding", "latin1"}, "caf\u00e9 \u00c4"},
        {"caf\xE9", {"--encoding", "CP1252"}, "caf\u00e9"},
        {std::string("\xFF\xFE" "c\0\xE9\0", 6), {"--encoding", "UTF-16"}, "c\u00e9"},
        {"\xEF\xBB\xBFparis\r\n\n", {}, "paris"},
        {block + "\u00c9", {}, block + "\u00c9"},
        {block + "<SK>", {}, block + "<SK>"},
        {block + "<S", {}, block + "<S"}, // no prosign: '<' left out, S keyed
    };
    for (const auto &c : cases) {
        tolvane::test::WriteFile(dir.File("text"), c.bytes);
        // At 2000 wpm a dit is 0.6 ms, fewer than 5 samples at 8 kHz, which keeps the audio of
        // 65,535 letters small.
        std::vector<std::string> args = {"send", "-w", "2000"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-i", dir.File("text"), dir.File("encoded.wav")});
        const auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto utf8 = RunTool({"send", "-w", "2000", c.same, dir.File("utf8.wav")});
        ASSERT_EQ(utf8.exitCode, 0);
        EXPECT_EQ(run.err, utf8.err) << c.same.substr(0, 10); // the same warnings, none for the mark
        EXPECT_TRUE(ReadFile(dir.File("encoded.wav")) == ReadFile(dir.File("utf8.wav"))) << c.same.substr(0, 10);
    }
    // The prosign across the edge is one character, not S and K.
    ASSERT_EQ(RunTool({"send", "-w", "2000", block + "SK", dir.File("letters.wav")}).exitCode, 0);
    EXPECT_LT(ReadFile(dir.File("utf8.wav")).size(), ReadFile(dir.File("letters.wav")).size());
}

// An --amplitude whose noise would clip is refused with the highest level
// that fits (the noise's peaks, four times its RMS, on top of the tone's).
TEST(CliSendTest, ALevelThatWouldClipIsRefused) {
    ScratchDir dir;
    // Four times the noise's RMS and the tone's peak must fit in full scale together. -19.1 dBFS
    // is a peak of 0.111, which leaves 0.889 for the noise, an RMS of 0.222. At 0 dBFS the tone
    // alone fills the range and leaves nothing for noise.
    const auto loud = RunTool({"send", "-a", "0dB", "--snr", "0", "e", dir.File("n.wav")});
    EXPECT_EQ(loud.exitCode, 2);
    EXPECT_NE(loud.err.find("at --amplitude 0 dBFS the noise of --snr 0 would clip; the tone's peak may be at most "
                            "-19.1 dBFS (or leave out --amplitude)"),
              std::string::npos)
        << loud.err;
    EXPECT_FALSE(FileExists(dir.File("n.wav")));
    // The level named in the message must itself be accepted, so its rounding to one decimal may
    // not end up above the true limit. The leading minus also has to be read as part of the value,
    // not as an option.
    EXPECT_EQ(RunTool({"send", "-a", "-19.1", "--snr", "0", "e", dir.File("n.wav")}).exitCode, 0);
}

// Audio is not poured onto a terminal, standard output or named.
TEST(CliSendTest, AudioIsNotWrittenToATerminal) {
    // A pseudo-terminal stands in for a real one, so the test runs without a terminal of its own.
    // O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other side can be opened by name only after grantpt and unlockpt, so both come before
    // the commands that use it.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    // A terminal behind "-" by redirection, one named as the output file, and the --library path:
    // each must be refused the same way.
    for (const std::string &command : {"\"$TOOL\" send test - > " + terminal, "\"$TOOL\" send test " + terminal,
                                      "\"$TOOL\" send --library test - > " + terminal}) {
        const auto run = RunShell(command);
        EXPECT_EQ(run.exitCode, 2) << command;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  "tolvane-morse: refusing to write audio to a terminal; redirect it or name a file")
            << command;
    }
    // Kept open until the last command has run, since closing the master hangs up the terminal the
    // commands open.
    close(master);
}

} // namespace
