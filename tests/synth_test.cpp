// SPDX-License-Identifier: MIT
// TexttoMorseWAV through its public interface: the WAV bytes, the keying
// rhythm, the summary line and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TolvaneMorseWav.h"
#include "test_support.h"

namespace {

using tolvane::test::ReadFile;
using tolvane::test::ScratchDir;
using tolvane::test::U16;

// Header() builds exactly this many bytes: 16 up to the end of "fmt ", 20 of format and 8 for the
// data tag and its size. The samples start right after them.
constexpr std::size_t kHeaderBytes = 44;

// The first samples of every keyed segment, whatever the speed.
const std::vector<int16_t> kToneStart = {0, 18088, 27509, 23747, 8606, -10658, -24816, -27082, -16370, 2185};

// Reads a little-endian number by starting at its highest byte and shifting down to the lowest.
// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
// bits. The caller must have four bytes at the offset.
uint32_t U32At(const std::string &bytes, std::size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return v;
}

// Needs at least a whole header in `wav`, since the subtraction is unsigned. The bytes are copied
// as they lie, so the host must store 16-bit numbers little-endian, as the file does.
std::vector<int16_t> Samples(const std::string &wav) {
    std::vector<int16_t> samples((wav.size() - kHeaderBytes) / 2);
    std::memcpy(samples.data(), wav.data() + kHeaderBytes, samples.size() * 2);
    return samples;
}

// What one call leaves behind: its return code, the bytes of the file read back, and what it wrote
// to standard output.
struct Synthesis {
    int32_t result;
    std::string wav;
    std::string printed;
};

// The file is read back whatever the result was, so callers check `result` before they take `wav`
// for a recording.
Synthesis Synthesize(const ScratchDir &dir, const std::string &text, int32_t wpm,
                     const std::string &name = "out.wav") {
    const std::string path = dir.File(name);
    tolvane::test::StdoutCapture capture;
    const int32_t result = TexttoMorseWAV(U16(text).c_str(), U16(path).c_str(), wpm);
    std::string printed = capture.Take();
    return {result, ReadFile(path), printed};
}

// Reads the samples back as segments of `n`: "1" for a segment that is the
// tone from phase zero, "0" for silence. Any other segment fails the test.
std::string Segments(const std::vector<int16_t> &samples, std::size_t n) {
    // The loop below stops before an incomplete last segment, so this check is what catches stray
    // samples at the end. `n` must not be zero.
    EXPECT_EQ(samples.size() % n, 0U);
    std::vector<int16_t> tone;
    std::string rhythm;
    for (std::size_t start = 0; start + n <= samples.size(); start += n) {
        const std::vector<int16_t> segment(samples.begin() + start, samples.begin() + start + n);
        if (std::all_of(segment.begin(), segment.end(), [](int16_t s) { return s == 0; })) {
            rhythm += '0';
            continue;
        }
        // The first keyed segment becomes the pattern for all later ones, so a tone that carried
        // its phase across a boundary would fail the comparison below. Checking the pattern reads
        // ten samples of it, so `n` must be at least the size of kToneStart.
        if (tone.empty()) {
            tone = segment;
            EXPECT_TRUE(std::equal(kToneStart.begin(), kToneStart.end(), tone.begin()));
        }
        EXPECT_EQ(segment, tone) << "segment at sample " << start;
        rhythm += '1';
    }
    return rhythm;
}

// The header expected for a given number of sample bytes. The two "____" runs hold the places of
// the sizes, at offsets 4 and 40, until the loop fills them in.
std::string Header(uint32_t dataBytes) {
    std::string h = "RIFF____WAVEfmt ";
    const unsigned char format[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    h.append(reinterpret_cast<const char *>(format), sizeof format);
    h += "data____";
    for (int i = 0; i < 4; ++i) {
        // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36:
        // 48000 bytes of samples give 48036. The cast keeps the low byte of each shifted value.
        h[4 + i] = static_cast<char>((dataBytes + 36) >> (8 * i));
        h[40 + i] = static_cast<char>(dataBytes >> (8 * i));
    }
    return h;
}

// "paris" takes 50 segments of 480 samples: 24000 samples, 48000 bytes, 3.0 s at 8000 per second.
// The summary counts the whole file in units of 1024 bytes, and 48044 / 1024 gives 46.9.
TEST(SynthWavTest, ParisAt20WpmHasTheDocumentedFileAndSummary) {
    ScratchDir dir;
    const Synthesis s = Synthesize(dir, "paris", 20);
    ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK);
    ASSERT_EQ(s.wav.size(), 48044U);
    EXPECT_EQ(s.wav.substr(0, kHeaderBytes), Header(48000));
    EXPECT_EQ(U32At(s.wav, 4), 48036U);
    EXPECT_EQ(s.printed, " (3.0 s @ 8.0 kHz) written to " + dir.File("out.wav") + " (46.9 kB)\n");
}

// Four silent segments of 480 samples are 3840 bytes, and the header makes it 3884. Their 0.24 s
// is printed as 0.2.
TEST(SynthWavTest, EmptyTextIsTheClosingWordGapOnly) {
    ScratchDir dir;
    const Synthesis s = Synthesize(dir, "", 20);
    ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK);
    EXPECT_EQ(s.wav.size(), 3884U);
    EXPECT_EQ(Segments(Samples(s.wav), 480), "0000");
    EXPECT_EQ(s.printed, " (0.2 s @ 8.0 kHz) written to " + dir.File("out.wav") + " (3.8 kB)\n");
}

// Speeds at which a dit is shorter than one sample, or negative: a file
// with a header that claims no data.
TEST(SynthWavTest, SpeedsWithoutWholeSamplesGiveAHeaderOnly) {
    // 1.2 / 9601 * 8000 is just below 1 and truncates to 0, while 9600 still gives one sample.
    // Speed 0 is not in this list because it is refused, see RefusedCallsLeaveTheFileAlone.
    for (const int32_t wpm : {10000, 9601, -1, -20, INT32_MIN, INT32_MAX}) {
        ScratchDir dir;
        const Synthesis s = Synthesize(dir, "paris", wpm);
        ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK) << wpm;
        EXPECT_EQ(s.wav, Header(0)) << wpm;
    }
}

// Segment length in samples: the truncation of 1.2 / wpm * 8000 shows at
// speeds where the product falls just below a whole number.
TEST(SynthWavTest, SegmentLengthFollowsTheSpeed) {
    // 3 wpm would be 3200 samples by exact arithmetic but comes out as 3199; 6, 12, 24, 48, 96 and
    // 192 lose one in the same way. Rounding instead of truncating would break these rows.
    const struct {
        int32_t wpm;
        std::size_t samples;
    } cases[] = {{1, 9600}, {3, 3199}, {5, 1920}, {6, 1599}, {10, 960}, {12, 799},
                 {13, 738}, {15, 640}, {18, 533}, {20, 480}, {24, 399}, {25, 384},
                 {30, 320}, {40, 240}, {48, 199}, {96, 99}, {192, 49}, {9600, 1}};
    for (const auto &c : cases) {
        ScratchDir dir;
        const Synthesis s = Synthesize(dir, "e", c.wpm);
        ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK) << c.wpm;
        const std::vector<int16_t> samples = Samples(s.wav);
        // "e" is eight segments: the dit, the gap after it, two for the end of the character and
        // four for the closing word gap.
        ASSERT_EQ(samples.size(), 8 * c.samples) << c.wpm;
        EXPECT_EQ(U32At(s.wav, 40), 16 * c.samples) << c.wpm;
        // At 9600 wpm a segment is one sample, and the tone's first sample is 0, so it could not
        // be told from silence. Segments() also needs ten samples to compare.
        if (c.samples >= kToneStart.size()) {
            EXPECT_EQ(Segments(samples, c.samples), "10000000") << c.wpm;
        }
    }
}

TEST(SynthWavTest, ToneRestartsAtEverySegmentAndPeaksAt85Percent) {
    ScratchDir dir;
    const Synthesis s = Synthesize(dir, "t", 18); // one dash: three keyed segments of 533
    ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK);
    const std::vector<int16_t> samples = Samples(s.wav);
    EXPECT_EQ(Segments(samples, 533), "1110000000");
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // 0.85 * 32767 is 27851.95, and the peaks are that value without its fraction, the same on
    // both sides.
    EXPECT_EQ(*low, -27851);
    EXPECT_EQ(*high, 27851);
}

// Each mark is followed by one silent segment, each character by two more, and the text by four. A
// space is a character without marks, so between "a" and "b" there are 1 + 2 + 2 = 5 silent
// segments. Characters without a pattern take the same two segments as a space.
TEST(SynthKeyingTest, TextsKeyToTheirRhythm) {
    const std::string wordGap = "0000";
    const struct {
        const char *text;
        std::string rhythm;
    } cases[] = {
        {"e", "10" "00" + wordGap},
        {"5", "1010101010" "00" + wordGap},
        {"0", "11101110111011101110" "00" + wordGap},
        {"a b", "101110" "00" "00" "1110101010" "00" + wordGap},
        {"e ", "10" "00" "00" + wordGap},
        {"  e", "00" "00" "10" "00" + wordGap},
        {"sos", "101010" "00" "111011101110" "00" "101010" "00" + wordGap},
        {"?!,", "00" "00" "00" + wordGap},
        // Windows-1252 bytes above 0x7F and the '?' of unmappable
        // characters have no pattern.
        {"\xC3\xA9", "00" + wordGap},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "00" "00" + wordGap},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const Synthesis s = Synthesize(dir, c.text, 20);
        ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK) << c.text;
        EXPECT_EQ(Segments(Samples(s.wav), 480), c.rhythm) << c.text;
    }
}

// By letter, with the two closing segments of each: 14 + 8 + 10 + 6 + 8 = 46, and the word gap
// makes 50. Comparing the whole files covers the headers too.
TEST(SynthKeyingTest, ParisIsFiftySegmentsInEitherCase) {
    ScratchDir dir;
    const Synthesis lower = Synthesize(dir, "paris", 12, "lower.wav");
    const Synthesis upper = Synthesize(dir, "PARIS", 12, "upper.wav");
    ASSERT_EQ(lower.result, TOLVANE_MORSE_WAV_OK);
    EXPECT_EQ(Samples(lower.wav).size(), 50U * 799U);
    EXPECT_EQ(lower.wav, upper.wav);
}

TEST(SynthKeyingTest, EveryLetterAndDigitHasItsInternationalPattern) {
    const char *alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The entries are matched to `alphabet` by position, so both must be changed together and keep
    // the same order.
    const char *patterns[] = {".-", "-...", "-.-.", "-..", ".", "..-.", "--.", "....", "..", ".---", "-.-",
                              ".-..", "--", "-.", "---", ".--.", "--.-", ".-.", "...", "-", "..-", "...-",
                              ".--", "-..-", "-.--", "--..", "-----", ".----", "..---", "...--", "....-",
                              ".....", "-....", "--...", "---..", "----."};
    for (int i = 0; alphabet[i] != '\0'; ++i) {
        std::string rhythm;
        for (const char *p = patterns[i]; *p != '\0'; ++p) {
            // A dot is one keyed segment and a dash three, each with the silent segment that
            // follows. The six zeros added in the comparison are the character's two and the
            // closing four.
            rhythm += *p == '.' ? "10" : "1110";
        }
        ScratchDir dir;
        const Synthesis s = Synthesize(dir, std::string(1, alphabet[i]), 40);
        ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK);
        EXPECT_EQ(Segments(Samples(s.wav), 240), rhythm + "000000") << alphabet[i];
    }
}

TEST(SynthWavTest, ConsecutiveCallsEachDescribeOnlyTheirOwnSamples) {
    ScratchDir dir;
    // The longer text goes first, so that samples left over from it would show in the second
    // file's length or in its size field.
    const Synthesis first = Synthesize(dir, "paris paris", 20, "first.wav");
    const Synthesis second = Synthesize(dir, "e", 20, "second.wav");
    ASSERT_EQ(second.result, TOLVANE_MORSE_WAV_OK);
    EXPECT_EQ(second.wav.size(), kHeaderBytes + 2 * 8 * 480);
    EXPECT_EQ(second.wav.substr(0, kHeaderBytes), Header(2 * 8 * 480));
    EXPECT_EQ(U32At(first.wav, 40), first.wav.size() - kHeaderBytes);
}

TEST(SynthWavTest, ExistingFileIsReplaced) {
    ScratchDir dir;
    // Much longer than the 7724 bytes written next, so old content left behind the new would show
    // in the size.
    tolvane::test::WriteFile(dir.File("out.wav"), std::string(100000, 'x'));
    const Synthesis s = Synthesize(dir, "e", 20);
    ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK);
    EXPECT_EQ(s.wav.size(), kHeaderBytes + 2 * 8 * 480);
}

TEST(SynthWavTest, TextLengthIsCountedInWindows1252Bytes) {
    // The limit is 99 bytes after conversion. Counting UTF-8 bytes would refuse `e99` with its
    // 198, and counting UTF-16 units would refuse `emoji99`, also with 198.
    std::string e99, e100, emoji99;
    for (int i = 0; i < 99; ++i) {
        e99 += "\xC3\xA9";              // one byte each in Windows-1252
        emoji99 += "\xF0\x9F\x98\x80"; // a surrogate pair becomes one '?'
    }
    e100 = e99 + "e";
    const struct {
        std::string text;
        int32_t result;
    } cases[] = {{std::string(99, 'e'), TOLVANE_MORSE_WAV_OK},
                 {std::string(100, 'e'), TOLVANE_MORSE_WAV_TEXT_TOO_LONG},
                 {e99, TOLVANE_MORSE_WAV_OK},
                 {e100, TOLVANE_MORSE_WAV_TEXT_TOO_LONG},
                 {emoji99, TOLVANE_MORSE_WAV_OK}};
    for (const auto &c : cases) {
        ScratchDir dir;
        EXPECT_EQ(Synthesize(dir, c.text, 20).result, c.result) << c.text.size() << " bytes of UTF-8";
    }
}

// A refused call creates, truncates and prints nothing.
TEST(SynthRefusalTest, RefusedCallsLeaveTheFileAlone) {
    ScratchDir dir;
    const std::string existing = dir.File("existing.wav");
    tolvane::test::WriteFile(existing, "keep me");
    const std::u16string path = U16(existing);
    const std::u16string text = U16("paris");
    const std::u16string tooLong = U16(std::string(100, 'a'));
    // Each case breaks one rule alone, so the table does not fix which refusal wins when several
    // apply. The pointers refer to the strings above, which must outlive it.
    const struct {
        const char *what;
        const char16_t *text;
        const char16_t *filename;
        int32_t wpm;
        int32_t result;
    } cases[] = {
        {"null text", nullptr, path.c_str(), 20, TOLVANE_MORSE_WAV_NULL_ARGUMENT},
        {"null filename", text.c_str(), nullptr, 20, TOLVANE_MORSE_WAV_NULL_ARGUMENT},
        {"zero speed", text.c_str(), path.c_str(), 0, TOLVANE_MORSE_WAV_ZERO_SPEED},
        {"long text", tooLong.c_str(), path.c_str(), 20, TOLVANE_MORSE_WAV_TEXT_TOO_LONG},
    };
    for (const auto &c : cases) {
        tolvane::test::StdoutCapture capture;
        EXPECT_EQ(TexttoMorseWAV(c.text, c.filename, c.wpm), c.result) << c.what;
        EXPECT_EQ(capture.Take(), "") << c.what;
        EXPECT_EQ(ReadFile(existing), "keep me") << c.what;
    }
}

TEST(SynthRefusalTest, UncreatableFilesAreReported) {
    ScratchDir dir;
    const std::u16string text = U16("e");
    const std::u16string loneSurrogate = U16(dir.File("bad")) + u"\xD800.wav";
    // A directory that does not exist, a path that is itself a directory, an empty name, a name
    // with no valid UTF-8 form, and one longer than the system accepts.
    const std::u16string paths[] = {U16(dir.File("missing/out.wav")), U16(dir.path()), U16(""),
                                    loneSurrogate, std::u16string(5000, u'a')};
    for (const auto &path : paths) {
        tolvane::test::StdoutCapture capture;
        EXPECT_EQ(TexttoMorseWAV(text.c_str(), path.c_str(), 20), TOLVANE_MORSE_WAV_CANNOT_CREATE);
        EXPECT_EQ(capture.Take(), "");
    }
    // A conversion that stopped at the lone surrogate would have created a file under the part of
    // the name before it.
    EXPECT_FALSE(tolvane::test::FileExists(dir.File("bad")));
}

// On Linux /dev/full opens normally and fails every write for lack of space, which separates this
// result from CANNOT_CREATE. With the header alone so little is written that a buffered stream may
// report the failure only when flushed or closed.
TEST(SynthRefusalTest, AFullDiskIsAFailureWithoutSummary) {
    const std::u16string text = U16("paris");
    for (const int32_t wpm : {20, 10000}) { // with samples, and header only
        tolvane::test::StdoutCapture capture;
        EXPECT_EQ(TexttoMorseWAV(text.c_str(), u"/dev/full", wpm), TOLVANE_MORSE_WAV_WRITE_FAILED);
        EXPECT_EQ(capture.Take(), "");
    }
}

// The name is passed as UTF-16 but the file is read back by its UTF-8 path, so both the name on
// disk and the one in the summary are checked. 7724 / 1024 gives the 7.5 kB.
TEST(SynthWavTest, FileNamesAreUtf8) {
    ScratchDir dir;
    const Synthesis s = Synthesize(dir, "e", 20, "m\xC3\xB6rse \xE2\x9C\x93.wav");
    ASSERT_EQ(s.result, TOLVANE_MORSE_WAV_OK);
    EXPECT_EQ(s.wav.size(), kHeaderBytes + 2 * 8 * 480);
    EXPECT_NE(s.printed.find("m\xC3\xB6rse \xE2\x9C\x93.wav (7.5 kB)"), std::string::npos) << s.printed;
}

} // namespace
