// SPDX-License-Identifier: MIT
// send with a book's options: the text split into numbered files at its
// chapters or every so many minutes, the tags and the bitrate.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace {

using tolvane::test::FilesIn;
using tolvane::test::RunTool;
using tolvane::test::ScratchDir;
using tolvane::test::WriteFile;

// Sends whole texts with the options meant for books and checks the files that result: their
// names, tags and sizes, and the text they decode to. Most tests write book.txt to a ScratchDir,
// run send once or more and list the folder, so that a missing or surplus part shows. TagsOf reads
// tags and length back through libsndfile, independently of the tool. Decoded runs the tool's own
// decoder and strips the newlines at the end, leaving text that can be compared or joined with
// other parts.
std::string Decoded(const std::string &file) {
    std::string text = RunTool({"decode", file}).out;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// frames stays -1 when the file could not be opened, which sets that case apart from a readable
// file without samples.
struct Tags {
    std::string title, artist, album, track;
    int64_t frames = -1;
};

Tags TagsOf(const std::string &file) {
    SF_INFO info{};
    SNDFILE *sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return {};
    }
    // libsndfile returns null for a tag that is not there, which becomes "" here, so an absent tag
    // and an empty one look alike. The text is copied because the pointer belongs to the open file
    // and must not be used after sf_close.
    const auto get = [&](int type) {
        const char *text = sf_get_string(sound, type);
        return std::string(text != nullptr ? text : "");
    };
    // The values fill the members by position, so their order has to follow the declaration of
    // Tags.
    Tags tags{get(SF_STR_TITLE), get(SF_STR_ARTIST), get(SF_STR_ALBUM), get(SF_STR_TRACKNUMBER), info.frames};
    sf_close(sound);
    return tags;
}

// A missing file gives -1, not the 0 of an empty one.
int64_t SizeOf(const std::string &file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

// Each chapter in its file, in order, beginning with its heading line; text
// before the first heading is a file of its own only when it keys something.
TEST(CliSendBookTest, ChaptersGoIntoNumberedFiles) {
    // The pattern need match only the beginning of a line: "Book 1. bravo" starts a part and is
    // keyed whole. Lines before the first heading that hold only blanks use up no number, so
    // CHAPTER ONE is part 001. A text without a matching heading still becomes one numbered file.
    // The number goes before the extension, and a dot in the folder's name is not taken for one:
    // in.dir/book gives book-001.
    const struct {
        std::string text;
        std::string pattern;
        std::string output;
        std::vector<std::string> files;
        std::vector<std::string> decoded;
    } cases[] = {
        {"Preface\nChapter 1\nthe first\nof two lines\nChapter 2\nthe end\n", "^Chapter [0-9]+$", "book.wav",
         {"book-001.wav", "book-002.wav", "book-003.wav"},
         {"PREFACE", "CHAPTER 1 THE FIRST OF TWO LINES", "CHAPTER 2 THE END"}},
        {"\n  \nCHAPTER ONE\nabc\nCHAPTER TWO\ndef", "^CHAPTER", "book.flac",
         {"book-001.flac", "book-002.flac"}, {"CHAPTER ONE ABC", "CHAPTER TWO DEF"}},
        {"no heading\nat all", "^Chapter", "book", {"book-001"}, {"NO HEADING AT ALL"}},
        {"a\nb CHAPTER\nc\n", "chapter", "out/book.ogg", {"book-001.ogg"}, {"A B CHAPTER C"}}, // case matters
        {"alpha\nBook 1. bravo\ncharlie\nBook 2. delta\necho", "^Book [0-9]+\\. ", "in.dir/book",
         {"book-001", "book-002", "book-003"}, {"ALPHA", "BOOK 1. BRAVO CHARLIE", "BOOK 2. DELTA ECHO"}},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const std::string folder = c.output.find('/') != std::string::npos
                                       ? dir.File(c.output.substr(0, c.output.find('/')))
                                       : dir.path();
        std::filesystem::create_directories(folder);
        WriteFile(dir.File("book.txt"), c.text);
        const auto run =
            RunTool({"send", "--split-chapters", c.pattern, "--file", dir.File("book.txt"), dir.File(c.output)});
        ASSERT_EQ(run.exitCode, 0) << c.text << run.err;
        std::vector<std::string> expected = c.files;
        // Only when the output goes beside the input does the listing contain book.txt as well.
        // The expected names are sorted because the comparison depends on order.
        if (folder == dir.path()) {
            expected.push_back("book.txt");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(FilesIn(folder), expected) << c.text;
        for (std::size_t i = 0; i < c.files.size() && i < c.decoded.size(); ++i) {
            EXPECT_EQ(Decoded(folder + "/" + c.files[i]), c.decoded[i]) << c.text << ": " << c.files[i];
            EXPECT_NE(run.out.find("written to " + folder + "/" + c.files[i]), std::string::npos) << run.out;
        }
    }
}

// A part that cannot be written whole is not left behind, and no later one
// is started; the parts before it are complete.
TEST(CliSendBookTest, AFailedPartStopsTheBook) {
    ScratchDir dir;
    // ulimit -f counts blocks of 512 or 1024 bytes depending on the shell, so 200 is at least
    // 102400 bytes. The first part fits under either. The second cannot: a 0 takes 22 dits with
    // its gap, so 2000 of them last about 2640 s, some 42 MB.
    WriteFile(dir.File("book.txt"), "CHAPTER 1\nE\nCHAPTER 2\n" + std::string(2000, '0') + "\nCHAPTER 3\nE");
    const auto run = tolvane::test::RunShell("ulimit -f 200; \"$TOOL\" send --split-chapters '^CHAPTER' -i '" +
                                             dir.File("book.txt") + "' '" + dir.File("b.wav") + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tolvane-morse: writing '" + dir.File("b-002.wav") +
                           "' failed: the file would pass the largest size allowed ('ulimit -f', or the file "
                           "system's limit)\n");
    // "CHAPTER 1 E" takes 91 dits with word gaps of 5, and 7 silent ones follow: 98 * 60 ms = 5.9
    // s. At 480 samples a dit and 2 bytes a sample, that is 94080 bytes and the 44-byte header, or
    // 91.9 kB of 1024 bytes.
    EXPECT_EQ(run.out, " (5.9 s @ 8.0 kHz) written to " + dir.File("b-001.wav") + " (91.9 kB)\n");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"b-001.wav", "book.txt"}));
    EXPECT_EQ(Decoded(dir.File("b-001.wav")), "CHAPTER 1 E");
}

// Parts of M minutes end at the first word gap after M minutes (with the
// usual 7 silent dits), lines ending like words; together they key the
// whole text.
TEST(CliSendBookTest, MinutesAreCutAtAWordGap) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += std::string(i % 2 == 0 ? "PARIS" : "CODEX") + (i % 7 == 6 ? "\n" : " ");
    }
    // The separator after the last word goes, so that the joined parts can equal the text exactly.
    text.pop_back();
    WriteFile(dir.File("book.txt"), text);
    const int64_t dit = 480; // 20 wpm at 8000 samples/s
    // 0.2 minutes is 12 s, which is 96000 samples or 200 dits.
    const int64_t limit = 12 * 8000;
    const int64_t word = 58 * dit; // CODEX with its 5-dit gap
    const auto run = RunTool({"send", "--split-minutes", "0.2", "--file", dir.File("book.txt"), dir.File("b.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> parts = FilesIn(dir.path());
    parts.erase(std::remove(parts.begin(), parts.end(), "book.txt"), parts.end());
    ASSERT_GE(parts.size(), 10U);
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "b-%03zu.wav", i + 1);
        EXPECT_EQ(parts[i], name);
        // The 7 silent dits that close each file are taken off. Three words come to at most 164
        // dits, short of 200, so a full part holds four: PARIS CODEX PARIS CODEX is 43 + 5 + 53 +
        // 5 + 43 + 5 + 53 = 207 dits. That lies between the bounds of 195 and 258.
        const int64_t keyed = TagsOf(dir.File(parts[i])).frames - 7 * dit;
        // The last part ends where the text does and may be shorter, so it has no lower bound.
        if (i + 1 < parts.size()) {
            EXPECT_GE(keyed, limit - 5 * dit) << parts[i]; // its last word gap left out
        }
        EXPECT_LE(keyed, limit + word) << parts[i];
        joined += (i > 0 ? " " : "") + Decoded(dir.File(parts[i]));
    }
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), '\n', ' ');
    EXPECT_EQ(joined, spaced);
}

// A book far larger than the memory allowed is split as it streams: lines
// of characters with no code (left out) between short chapters.
TEST(CliSendBookTest, ABookLargerThanMemorySplitsAsItStreams) {
    if (TOLVANE_MORSE_SANITIZED) {
        GTEST_SKIP() << "a sanitizer runtime cannot start under a memory limit";
    }
    ScratchDir dir;
    const std::string filler(10000, '#');
    std::string text;
    for (int chapter = 1; chapter <= 4; ++chapter) {
        text += "CHAPTER " + std::to_string(chapter) + "\nE\n";
        for (int line = 0; line < 500; ++line) {
            text += filler + "\n";
        }
    }
    WriteFile(dir.File("book.txt"), text); // 20 MB, 80 MB as code points
    // ulimit -v limits the address space in units of 1024 bytes, so the program, its libraries and
    // whatever it holds of the text share about 102 MB.
    const auto run = tolvane::test::RunShell("ulimit -v 100000; \"$TOOL\" send --split-chapters '^CHAPTER' -i '" +
                                             dir.File("book.txt") + "' '" + dir.File("b.flac") + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int chapter = 1; chapter <= 4; ++chapter) {
        EXPECT_EQ(Decoded(dir.File("b-00" + std::to_string(chapter) + ".flac")),
                  "CHAPTER " + std::to_string(chapter) + " E");
    }
    // The four chapters and book.txt itself; the lines without a code must not produce parts of
    // their own.
    EXPECT_EQ(FilesIn(dir.path()).size(), 5U);
}

// The tags are read back by libsndfile in every format; a part's title
// adds its chapter (or 'part N'), its track is its number.
TEST(CliSendBookTest, TagsAreReadBack) {
    ScratchDir dir;
    WriteFile(dir.File("book.txt"), "intro\nChapter 1\nabc\nChapter 2\ndef");
    for (const std::string extension : {".mp3", ".ogg", ".flac", ".wav"}) {
        const std::string whole = dir.File("whole" + extension);
        auto run = RunTool({"send", "--title", "Mörse Book", "--artist", "A. Writer", "--album", "Series", "abc", whole});
        ASSERT_EQ(run.exitCode, 0) << extension << run.err;
        const Tags tags = TagsOf(whole);
        EXPECT_EQ(tags.title, "Mörse Book") << extension;
        EXPECT_EQ(tags.artist, "A. Writer") << extension;
        EXPECT_EQ(tags.album, "Series") << extension;
        EXPECT_EQ(tags.track, "") << extension;
        EXPECT_EQ(Decoded(whole), "ABC") << extension;

        // Without --title a part's title is its heading alone. The text before Chapter 1 is a part
        // too, so the total in the track tag is 3.
        run = RunTool({"send", "--split-chapters", "^Chapter", "--artist", "B", "--file", dir.File("book.txt"),
                       dir.File("ch" + extension)});
        ASSERT_EQ(run.exitCode, 0) << extension << run.err;
        // A part before the first heading is named by its number.
        const std::string untitled = "part ";
        const std::string titles[] = {untitled + "1", "Chapter 1", "Chapter 2"};
        for (int i = 0; i < 3; ++i) {
            const Tags part = TagsOf(dir.File("ch-00" + std::to_string(i + 1) + extension));
            EXPECT_EQ(part.title, titles[i]) << extension;
            EXPECT_EQ(part.artist, "B") << extension;
            EXPECT_EQ(part.track, std::to_string(i + 1) + "/3") << extension;
        }
        // 0.05 minutes is 3 s. "intro" alone takes about 2.5 s, so the first part runs on into the
        // next words and enough text is left for a second.
        run = RunTool({"send", "--split-minutes", "0.05", "--title", "T", "--file", dir.File("book.txt"),
                       dir.File("min" + extension)});
        ASSERT_EQ(run.exitCode, 0) << extension << run.err;
        EXPECT_EQ(TagsOf(dir.File("min-002" + extension)).title, "T - " + untitled + "2") << extension;
    }
}

// A higher --bitrate makes a larger file, MP3 or Ogg.
TEST(CliSendBookTest, BitrateChangesTheSize) {
    ScratchDir dir;
    const std::string text = "the quick brown fox jumps over the lazy dog 0123456789";
    const struct {
        std::string extension;
        std::vector<std::string> rate;
        std::string low, high;
    } cases[] = {
        {".mp3", {}, "16", "48"},
        {".mp3", {"-r", "48000"}, "64", "192"},
        {".ogg", {}, "16", "64"},
        {".ogg", {"-r", "44100"}, "40", "256"},
    };
    for (const auto &c : cases) {
        int64_t sizes[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string file = dir.File(std::to_string(i) + c.extension);
            std::vector<std::string> args = {"send", "--bitrate", i == 0 ? c.low : c.high};
            args.insert(args.end(), c.rate.begin(), c.rate.end());
            args.insert(args.end(), {text, file});
            const auto run = RunTool(args);
            ASSERT_EQ(run.exitCode, 0) << c.extension << run.err;
            sizes[i] = SizeOf(file);
        }
        // The larger file must exceed the smaller by more than a quarter: if the low rate gives
        // 40000 bytes, the high one has to give over 50000. A chance difference of a few bytes
        // does not pass.
        EXPECT_LT(sizes[0] * 5 / 4, sizes[1]) << c.extension << " " << c.low << " vs " << c.high;
    }
}

TEST(CliSendBookTest, RefusalsSayWhyAndWriteNothing) {
    ScratchDir dir;
    // In each row the last argument is the OUTPUT, which the loop relies on. The bitrate range
    // depends on format and sample rate: 16 is too low for Ogg at 48000 samples/s, though the size
    // test above uses it at the default rate.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--split-chapters", "(unclosed", "t", "b.wav"}, "--split-chapters needs a regular expression"},
        {{"--split-chapters", "", "t", "b.wav"}, "--split-chapters needs a regular expression"},
        {{"--split-minutes", "0", "t", "b.wav"}, "--split-minutes needs a number of minutes above 0"},
        {{"--split-minutes", "x", "t", "b.wav"}, "--split-minutes needs a number of minutes above 0"},
        {{"--split-minutes", "5", "t", "-"}, "--split-chapters or --split-minutes writes numbered files"},
        {{"--split-chapters", "^C", "--library", "t", "b.wav"}, "--library and --loader take only --wpm"},
        {{"--bitrate", "64", "t", "b.wav"}, "--bitrate is for MP3 and Ogg (WAV and FLAC are lossless)"},
        {{"--bitrate", "64", "t", "b.flac"}, "--bitrate is for MP3 and Ogg (WAV and FLAC are lossless)"},
        {{"--bitrate", "128", "t", "b.mp3"}, "--bitrate: an MP3 at 8000 samples/s has 8 to 64 kbit/s"},
        {{"--bitrate", "16", "-r", "48000", "t", "b.ogg"}, "--bitrate: an Ogg at 48000 samples/s has 32 to 320"},
        {{"--bitrate", "12.5", "t", "b.mp3"}, "--bitrate needs a whole number of kbit/s"},
        {{"--library", "--title", "T", "t", "b.wav"}, "--library and --loader take only --wpm"},
        {{"--loader", "--bitrate", "32", "t", "b.mp3"}, "--library and --loader take only --wpm"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"send"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The output is moved into the scratch folder, where the listing below would show even an
        // empty file. '-' has to stay as it is, since it means standard output.
        args.back() = args.back() == "-" ? "-" : dir.File(args.back());
        const auto run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        // The message has to stand at the very start of stderr, right after the program's name;
        // text after it is left open.
        EXPECT_EQ(run.err.rfind("tolvane-morse: " + c.message, 0), 0U) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_TRUE(FilesIn(dir.path()).empty()) << c.message;
    }
}

} // namespace
