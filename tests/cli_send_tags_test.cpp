// SPDX-License-Identifier: MIT
// send's tags and MP3 bitrate, read back through libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::ReadFile;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;

// Asks libsndfile itself about a mono MP3 at 8000 samples/s, since a libsndfile built without MP3
// support turns that combination down.
bool CanWriteMp3() {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    return sf_format_check(&info) != 0;
}

// A tag the file lacks reads as an empty string, just like one set to nothing.
struct Tags {
    std::string title, artist, album, track;
};

Tags TagsOf(const std::string &path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT and a check by hand, because the bare return inside ASSERT does not compile in a
    // function that returns a value. The caller then gets empty tags, and its comparisons fail
    // too.
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return {};
    }
    // The pointer belongs to the open file and is null for a tag that is not set, so the text is
    // copied into a string before sf_close.
    const auto text = [&](int kind) {
        const char *value = sf_get_string(file, kind);
        return std::string(value != nullptr ? value : "");
    };
    Tags tags{text(SF_STR_TITLE), text(SF_STR_ARTIST), text(SF_STR_ALBUM), text(SF_STR_TRACKNUMBER)};
    sf_close(file);
    return tags;
}

TEST(CliSendTagsTest, TagsAreReadBack) {
    ScratchDir dir;
    std::vector<std::string> formats = {"ogg", "flac"};
    if (CanWriteMp3()) {
        formats.push_back("mp3");
    }
    for (const std::string &format : formats) {
        const std::string file = dir.File("t." + format);
        // The artist has a letter outside ASCII, so the tag must come back with its UTF-8 bytes
        // unchanged.
        const auto run = RunTool({"send", "--title", "Lesson 5", "--artist", "Tolvane \u00c5s", "--album", "Koch",
                                  "paris", file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Tags tags = TagsOf(file);
        EXPECT_EQ(tags.title, "Lesson 5") << format;
        EXPECT_EQ(tags.artist, "Tolvane \u00c5s") << format;
        EXPECT_EQ(tags.album, "Koch") << format;
        // The tags must not disturb the audio next to them.
        EXPECT_EQ(RunTool({"decode", file}).out, "PARIS\n") << format;
    }
    // The parts of a book: numbered, and their tracks too.
    tolvane::test::WriteFile(dir.File("book.txt"), "ONE\nCHAPTER TWO\nCHAPTER THREE\n");
    ASSERT_EQ(RunTool({"send", "--split-chapters", "^CHAPTER", "--title", "Book", "-i", dir.File("book.txt"),
                       dir.File("b.ogg")})
                  .exitCode,
              0);
    const std::string untitled = "Book - part "; // before the first heading: named by its number
    // The text before the first heading is a part of its own, so two headings give three files;
    // the other titles take the whole heading line.
    const std::string titles[] = {untitled + "1", "Book - CHAPTER TWO", "Book - CHAPTER THREE"};
    for (int part = 1; part <= 3; ++part) {
        const Tags tags = TagsOf(dir.File("b-00" + std::to_string(part) + ".ogg"));
        EXPECT_EQ(tags.title, titles[part - 1]);
        // Even the first file carries the total, "1/3", not just its own number.
        EXPECT_EQ(tags.track, std::to_string(part) + "/3");
    }
}

// The bitrate asked for is the file's, measured from its size (60 s of
// audio, a tag's bytes aside).
TEST(CliSendTagsTest, Mp3BitrateIsTheOneAskedFor) {
    if (!CanWriteMp3()) {
        GTEST_SKIP() << "this libsndfile has no MP3 encoder";
    }
    ScratchDir dir;
    // 8 and 64 are the two ends of the range the refusals below give for 8000 samples/s.
    const struct {
        std::string rate;
        std::string kbps;
    } cases[] = {{"8000", "8"}, {"8000", "24"}, {"8000", "64"}, {"16000", "128"}, {"48000", "32"}, {"48000", "192"}};
    for (const auto &c : cases) {
        const std::string file = dir.File("b.mp3");
        // "paris" 5 times at 5 wpm: 244 dits of 0.24 s, 58.56 s.
        const auto run = RunTool({"send", "-w", "5", "-r", c.rate, "--bitrate", c.kbps, "paris paris paris paris paris", file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Bytes to kbit/s: a file of 468,480 bytes comes out as 64.
        const double kbps = static_cast<double>(ReadFile(file).size()) * 8 / 1000 / 58.56;
        // The margin is 3 % and a fixed 0.5 kbit/s, which counts most at low rates: 0.74 at 8
        // kbit/s, 6.26 at 192.
        EXPECT_NEAR(kbps, std::stod(c.kbps), 0.03 * std::stod(c.kbps) + 0.5) << c.rate << " " << c.kbps;
    }
    // The limit goes with the sample rate: 128 kbit/s passes above at 16000 samples/s and is
    // refused here at 8000.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"send", "--bitrate", "128", "e", dir.File("x.mp3")}, "an MP3 at 8000 samples/s has 8 to 64 kbit/s"},
        {{"send", "--bitrate", "64", "e", dir.File("x.flac")}, "--bitrate is for MP3 and Ogg"},
        {{"send", "--bitrate", "128", "e", dir.File("x.ogg")}, "an Ogg at 8000 samples/s has 8 to 64 kbit/s"},
        {{"send", "--bitrate", "7", "e", dir.File("x.mp3")}, "--bitrate needs a whole number of kbit/s"},
        {{"send", "--play", "--title", "x", "e"}, "--title, --artist and --album tag a file, not --play"},
    };
    for (const auto &c : refused) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
