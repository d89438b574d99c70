// SPDX-License-Identifier: MIT
// The decoder library's interface as a host grows with it: the text of
// every result, structs of an older (smaller) size, options by key, a
// reset handle against a new one, reads through small buffers, and text
// that does not depend on how the feed is cut.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "morse_signal.h"

namespace {

using tolvane::test::Conditions;
using tolvane::test::Station;

// Decisions at 800 per second for the dots and dashes of `pattern`
// ('.', '-', ' ' a character gap) at 20 wpm (a dit of 48).
std::vector<uint8_t> Keyed(const std::string &pattern) {
    // At 800 decisions per second and 20 wpm a dit lasts 1.2 / 20 = 0.06 s, which is 48 decisions;
    // a dash is 144. A space adds 96 + 48 = 144 up to the next mark, on top of the 48 already
    // behind the last mark, so characters stand 192 decisions, or four dits, apart. The timed test
    // below counts on these exact lengths.
    std::vector<uint8_t> decisions;
    for (const char c : pattern) {
        decisions.insert(decisions.end(), c == ' ' ? 96 : c == '.' ? 48 : 144, c == ' ' ? 0 : 1);
        decisions.insert(decisions.end(), 48, 0);
    }
    // Half a second more of key up, so with the gap already behind the last mark the pattern ends
    // in 448 decisions of silence.
    decisions.insert(decisions.end(), 400, 0);
    return decisions;
}

// Drains the decoder through a buffer smaller than most texts, so a long text comes in several
// reads. The count returned, not the terminator, says how much to append. Zero ends the loop
// normally; a negative result ends it too, and the check after the loop then reports it.
std::string ReadAll(MorseDecoder *decoder) {
    std::string text;
    char piece[64];
    int32_t n;
    while ((n = MorseDecoderRead(decoder, piece, sizeof piece)) > 0) {
        text.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(n, 0);
    return text;
}

// A recording decoded whole, in blocks of `block` samples, through `decoder`.
std::string DecodeWhole(MorseDecoder *decoder, const std::vector<float> &samples, std::size_t block = 4096) {
    // The checks here are EXPECT, since ASSERT returns without a value and so compiles only in
    // functions returning void. Text is taken after each block and once more after the flush,
    // which brings out what the decoder still held back.
    std::string text;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        // The last block may be shorter: 10000 samples in blocks of 4096 are fed as 4096, 4096 and
        // 1808.
        const auto n = static_cast<int32_t>(std::min<std::size_t>(block, samples.size() - at));
        EXPECT_EQ(MorseDecoderFeedFloat(decoder, samples.data() + at, n), TOLVANE_MORSE_DECODE_OK);
        text += ReadAll(decoder);
    }
    EXPECT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
    return text + ReadAll(decoder);
}

// Pins the wording of each result, because a host may show it as it stands. A new result code
// needs a row here, with a text that no other row has.
TEST(DecodeApiTest, EveryResultHasItsOwnText) {
    const struct {
        int32_t result;
        const char *text;
    } cases[] = {
        {TOLVANE_MORSE_DECODE_OK, "done"},
        {TOLVANE_MORSE_DECODE_NULL_ARGUMENT, "a required pointer is null"},
        {TOLVANE_MORSE_DECODE_BAD_RATE, "the sample rate is outside 4000 to 192000 per second, or 8000 to 192000 for a skimmer"},
        {TOLVANE_MORSE_DECODE_BAD_OPTION, "a tone, speed, band or option value is out of its range"},
        {TOLVANE_MORSE_DECODE_NO_MEMORY, "out of memory"},
        {TOLVANE_MORSE_DECODE_MIXED_INPUT, "samples and keying decisions fed to one decoder"},
        {TOLVANE_MORSE_DECODE_BAD_COUNT, "a count is negative"},
        {TOLVANE_MORSE_DECODE_NO_ROOM, "the text buffer is too small for the next character"},
        {TOLVANE_MORSE_DECODE_BAD_SIZE, "a struct's size member is not set"},
        {TOLVANE_MORSE_DECODE_UNKNOWN_OPTION, "no option has that name"},
        {TOLVANE_MORSE_DECODE_ALREADY_STARTED, "options are set before the first input"},
    };
    // A set keeps one copy of equal strings, so its size matches the number of rows only if no two
    // results share a text.
    std::set<std::string> texts;
    for (const auto &c : cases) {
        EXPECT_STREQ(MorseDecodeErrorText(c.result), c.text) << c.result;
        // Reads return a byte count when they succeed and the negated result when they fail, so
        // the lookup must take both signs. Success is not returned negated and is left out.
        if (c.result != TOLVANE_MORSE_DECODE_OK) {
            EXPECT_STREQ(MorseDecodeErrorText(-c.result), c.text) << -c.result; // as a read returns it
        }
        texts.insert(c.text);
    }
    EXPECT_EQ(texts.size(), std::size(cases));
    // Zero is among the unknown values, so success is not zero in this interface and callers must
    // compare with the OK constant. INT32_MIN has no positive counterpart in 32 bits: a lookup
    // that simply negated its argument would overflow on it.
    for (const int32_t unknown : {0, 200, 211, 1, -999, INT32_MIN}) {
        EXPECT_STREQ(MorseDecodeErrorText(unknown), "unknown result") << unknown;
    }
}

// The caller's size member tells the library how many bytes it may write. That lets one library
// serve hosts built with a shorter or longer struct; the three parts below try a shorter one, a
// longer one and sizes that cannot be right.
TEST(DecodeApiTest, AStructOfAnOlderSizeGetsOnlyItsFields) {
    MorseDecoder *decoder = nullptr;
    ASSERT_EQ(MorseDecoderCreate(800, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    const std::vector<uint8_t> keyed = Keyed("-.-. --.-");
    ASSERT_EQ(MorseDecoderFeedDecisions(decoder, keyed.data(), static_cast<int32_t>(keyed.size())),
              TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
    MorseDecoderStatus full{};
    full.size = sizeof full;
    ASSERT_EQ(MorseDecoderGetStatus(decoder, &full), TOLVANE_MORSE_DECODE_OK);
    // The later checks need a status that differs from both zero and the fill pattern, or a field
    // left alone could not be told from one written.
    ASSERT_EQ(full.signalFound, 1);

    // A host whose struct ended before keyDown: the rest stays as it was.
    MorseDecoderStatus older;
    // Each byte gets a known pattern first, so that a write past the stated size shows up as a
    // changed field.
    std::memset(&older, 0x5A, sizeof older);
    // The offset of keyDown equals the number of bytes before it, so this size covers the fields
    // up to that member and leaves it out.
    older.size = offsetof(MorseDecoderStatus, keyDown);
    ASSERT_EQ(MorseDecoderGetStatus(decoder, &older), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(older.size, static_cast<int32_t>(offsetof(MorseDecoderStatus, keyDown)));
    // Exact comparison of the floats holds because nothing is fed between the two calls, so both
    // describe the same state.
    EXPECT_EQ(older.wpm, full.wpm);
    EXPECT_EQ(older.snrDb, full.snrDb);
    // The same fill read as one integer, which is what a field nobody wrote must still hold.
    int32_t untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(older.keyDown, untouched);
    EXPECT_EQ(older.signalFound, untouched);

    // A host from a later version gets what this library knows.
    struct Newer {
        // The known struct comes first, so its address is also that of the larger one and the size
        // given covers both members. The library must stop at the end of the fields it has, not at
        // the size it is told.
        MorseDecoderStatus known;
        int32_t later;
    } newer;
    std::memset(&newer, 0x5A, sizeof newer);
    newer.known.size = sizeof newer;
    ASSERT_EQ(MorseDecoderGetStatus(decoder, &newer.known), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(newer.known.signalFound, 1);
    EXPECT_EQ(newer.later, untouched);

    // Zero is what a host gets by clearing the struct and forgetting the size, and 3 is too short
    // even for the size member itself. The value -1 must be compared as a signed number, since as
    // an unsigned one it would look huge and pass.
    for (const int32_t unset : {0, 3, -1}) {
        MorseDecoderStatus status{};
        status.size = unset;
        EXPECT_EQ(MorseDecoderGetStatus(decoder, &status), TOLVANE_MORSE_DECODE_BAD_SIZE) << unset;
        // The decoder does have a signal, as seen above, so a zero here shows that the refused
        // call wrote nothing.
        EXPECT_EQ(status.signalFound, 0);
    }
    MorseDecoderDestroy(decoder);
}

// For an array the size has a second job: it is also the distance from one entry to the next. If
// the library stepped by its own, larger struct, an older host would find the second signal in the
// wrong place.
TEST(DecodeApiTest, SignalsOfAnOlderSizeAreLaidOutAtThatSize) {
    std::vector<Station> stations = {{"CQ TEST DL1ABC DL1ABC TEST", {20}, 700, 0.2, 0.5},
                                     {"CQ CQ DE W1AW W1AW K", {26}, 1300, 0.2, 0.7}};
    Conditions conditions;
    conditions.snrDb = 20;
    const std::vector<float> band = tolvane::test::Render(stations, conditions);
    MorseSkimmer *skimmer = nullptr;
    ASSERT_EQ(MorseSkimmerCreate(8000, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseSkimmerFeedFloat(skimmer, band.data(), static_cast<int32_t>(band.size())), TOLVANE_MORSE_DECODE_OK);

    MorseSkimmerSignal full[4];
    // Only the first entry's size is set; it speaks for the whole array.
    full[0].size = sizeof full[0];
    ASSERT_EQ(MorseSkimmerSignals(skimmer, full, 4), 2);
    // A host that knows the fields up to snrDb only.
    struct Older {
        int32_t size;
        int32_t id;
        float toneHz;
        float wpm;
        float snrDb;
    } older[3];
    std::memset(older, 0x5A, sizeof older);
    older[0].size = sizeof older[0];
    // There is room for three entries but only two signals, so the result is the number of signals
    // and not the capacity.
    ASSERT_EQ(MorseSkimmerSignals(skimmer, reinterpret_cast<MorseSkimmerSignal *>(older), 3), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(older[i].size, static_cast<int32_t>(sizeof(Older))) << i;
        // Matching ids show that both calls list the signals in the same order, which makes the
        // field by field comparison below meaningful.
        EXPECT_EQ(older[i].id, full[i].id) << i;
        EXPECT_EQ(older[i].toneHz, full[i].toneHz) << i;
        EXPECT_EQ(older[i].snrDb, full[i].snrDb) << i;
    }
    Older untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&older[2], &untouched, sizeof untouched), 0); // past the count: not written

    MorseSkimmerSignal unset[2] = {};
    // This call returns a count, so its errors come negated to keep them apart from one. The
    // status calls return no count and give their results as positive values.
    EXPECT_EQ(MorseSkimmerSignals(skimmer, unset, 2), -TOLVANE_MORSE_DECODE_BAD_SIZE);
    EXPECT_EQ(unset[0].id, 0);
    // A null array with room for none is a plain question of how many signals there are. The reset
    // test uses it the same way.
    EXPECT_EQ(MorseSkimmerSignals(skimmer, nullptr, 0), 2);
    EXPECT_EQ(MorseSkimmerSignals(skimmer, full, -1), -TOLVANE_MORSE_DECODE_BAD_COUNT);

    // The skimmer's own status: the size-first rule, and its refusals.
    MorseSkimmerStatus status{};
    status.size = sizeof status;
    // Set to a value the library would not report, so the zero checked below must have been
    // written by the call.
    status.badSamples = -1;
    ASSERT_EQ(MorseSkimmerGetStatus(skimmer, &status), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(status.badSamples, 0);
    EXPECT_EQ(status.size, static_cast<int32_t>(sizeof status));
    MorseSkimmerStatus sizeOnly{};
    // The smallest size accepted: the struct then holds nothing but its own size, and the call
    // succeeds without filling in a field.
    sizeOnly.size = sizeof sizeOnly.size;
    sizeOnly.badSamples = -1;
    ASSERT_EQ(MorseSkimmerGetStatus(skimmer, &sizeOnly), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(sizeOnly.badSamples, -1); // past the size given: not written
    MorseSkimmerStatus unsetStatus{};
    EXPECT_EQ(MorseSkimmerGetStatus(skimmer, &unsetStatus), TOLVANE_MORSE_DECODE_BAD_SIZE);
    EXPECT_EQ(MorseSkimmerGetStatus(skimmer, nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseSkimmerGetStatus(nullptr, &status), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    MorseSkimmerDestroy(skimmer);
}

// Compares two handles on one recording rather than a handle with the text sent. A misread
// character does not matter here, as long as both misread it alike.
TEST(DecodeApiTest, AResetHandleDecodesAsANewOne) {
    const Station station{"CQ DE TOLVANE K", {22}, 850, 0.5};
    Conditions conditions;
    conditions.sampleRate = 44100;
    conditions.snrDb = 6;
    const std::vector<float> recording = tolvane::test::Render({station}, conditions);

    MorseDecoder *fresh = nullptr;
    ASSERT_EQ(MorseDecoderCreate(44100, 0, 0, &fresh), TOLVANE_MORSE_DECODE_OK);
    const std::string expected = DecodeWhole(fresh, recording);
    MorseDecoderDestroy(fresh);
    // Without this, two decoders that both read nothing would count as equal.
    ASSERT_NE(expected, "");

    MorseDecoder *reused = nullptr;
    ASSERT_EQ(MorseDecoderCreate(44100, 0, 0, &reused), TOLVANE_MORSE_DECODE_OK);
    // Another speed and another tone than the recording's, so a tone, speed or noise level
    // surviving the reset would have a chance to change the text.
    const std::vector<float> other = tolvane::test::Render({{"TEST 599", {30}, 1400, 0.5}}, conditions);
    // Part of another stream, its text left unread.
    ASSERT_EQ(MorseDecoderFeedFloat(reused, other.data(), static_cast<int32_t>(other.size() / 2)),
              TOLVANE_MORSE_DECODE_OK);
    // Called in the middle of a stream, with no flush before it: the reset itself has to drop the
    // unread text and the half-read signal.
    ASSERT_EQ(MorseDecoderReset(reused), TOLVANE_MORSE_DECODE_OK);
    MorseDecoderStatus status{};
    status.size = sizeof status;
    ASSERT_EQ(MorseDecoderGetStatus(reused, &status), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(status.toneHz, 0);
    EXPECT_EQ(status.signalFound, 0);
    // Checked before the recording is fed, because leftover text would otherwise only turn up at
    // the front of the next comparison.
    EXPECT_EQ(ReadAll(reused), "");
    EXPECT_EQ(DecodeWhole(reused, recording), expected);

    // The kind of input is chosen again after a reset.
    const std::vector<uint8_t> keyed = Keyed(".");
    // The handle has just decoded samples, and the flush at their end does not free it for the
    // other kind of input. Only the reset in the next line does.
    EXPECT_EQ(MorseDecoderFeedDecisions(reused, keyed.data(), 1), TOLVANE_MORSE_DECODE_MIXED_INPUT);
    ASSERT_EQ(MorseDecoderReset(reused), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFeedDecisions(reused, keyed.data(), 1), TOLVANE_MORSE_DECODE_OK);
    MorseDecoderDestroy(reused);
    EXPECT_EQ(MorseDecoderReset(nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);

    MorseSkimmer *skimmer = nullptr;
    ASSERT_EQ(MorseSkimmerCreate(44100, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseSkimmerFeedFloat(skimmer, recording.data(), static_cast<int32_t>(recording.size())),
              TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseSkimmerFlush(skimmer), TOLVANE_MORSE_DECODE_OK);
    // Some signal must be listed before the reset, or the zero after it would prove nothing.
    ASSERT_GT(MorseSkimmerSignals(skimmer, nullptr, 0), 0);
    ASSERT_EQ(MorseSkimmerReset(skimmer), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerSignals(skimmer, nullptr, 0), 0);
    MorseSkimmerDestroy(skimmer);
    EXPECT_EQ(MorseSkimmerReset(nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
}

// Each line of text and where its first character was keyed, in seconds:
// the position of the timed read that begins the line.
struct TimedLine {
    std::string text;
    double seconds;
};

// Sorts timed reads into lines. A read stops at a line break, and the break comes alone in a read
// of its own, so a position belongs to one line only. The flag is the caller's, because a break
// may be the last thing read after one block while the line it opens starts several blocks later.
void ReadLines(MorseDecoder *decoder, double rate, std::vector<TimedLine> &lines, bool &lineEnded) {
    char piece[64];
    int32_t n;
    // Neither a place in the stream nor the -1 that means no character, so a call that leaves the
    // position unset is noticed.
    int64_t position = -2;
    while ((n = MorseDecoderReadTimed(decoder, piece, sizeof piece, &position)) > 0) {
        const std::string read(piece, static_cast<std::size_t>(n));
        ASSERT_EQ(read.find('\n'), read == "\n" ? 0 : std::string::npos) << "a read ends at a line break";
        if (read == "\n") {
            EXPECT_EQ(position, -1) << "no character taken";
            lineEnded = true;
            continue;
        }
        // The first line has no break before it, hence the second condition. Only the read that
        // opens a line sets its time; later reads of that line add text and their positions are
        // not used.
        if (lineEnded || lines.empty()) {
            ASSERT_GE(position, 0);
            lines.push_back({"", static_cast<double>(position) / rate});
            lineEnded = false;
        }
        lines.back().text += read;
    }
    EXPECT_EQ(n, 0);
    // The loop's last call, which found nothing to read, must also have reset the position rather
    // than left the one from the read before.
    EXPECT_EQ(position, -1);
}

std::vector<TimedLine> DecodeLines(MorseDecoder *decoder, const std::vector<float> &samples, double rate) {
    std::vector<TimedLine> lines;
    // Kept across the blocks and the flush, so a break read at the end of one block still opens a
    // new line in a later one.
    bool lineEnded = false;
    for (std::size_t at = 0; at < samples.size(); at += 4096) {
        const auto n = static_cast<int32_t>(std::min<std::size_t>(4096, samples.size() - at));
        EXPECT_EQ(MorseDecoderFeedFloat(decoder, samples.data() + at, n), TOLVANE_MORSE_DECODE_OK);
        ReadLines(decoder, rate, lines, lineEnded);
    }
    EXPECT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
    ReadLines(decoder, rate, lines, lineEnded);
    return lines;
}

TEST(DecodeApiTest, EachLineHasTheTimeItsFirstMarkWasKeyed) {
    // Two senders, the second after a pause on another tone: his text is a
    // line of its own, timed where his first mark begins (within a dot or
    // two: marks are placed as the detector hears them begin).
    constexpr double kRate = 22050;
    const Station first{"CQ CQ DE TOLVANE K", {20}, 600, 0.5, 1.3};
    Station second{"TOLVANE DE SM5XYZ K", {25}, 750, 0.5};
    // Starts four seconds after the first sender's end, worked out from his text and speed, so the
    // pause stays the same if his text is changed.
    second.startSeconds = tolvane::test::EndSeconds(first) + 4.0;
    Conditions conditions;
    conditions.sampleRate = kRate;
    conditions.snrDb = 15;
    MorseDecoder *decoder = nullptr;
    ASSERT_EQ(MorseDecoderCreate(static_cast<int32_t>(kRate), 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    const std::vector<TimedLine> lines = DecodeLines(decoder, tolvane::test::Render({first, second}, conditions), kRate);
    MorseDecoderDestroy(decoder);
    ASSERT_EQ(lines.size(), 2u);
    // The pause is read as a word gap before the new sender is recognised, so its space ends the
    // old line, ahead of the line break.
    EXPECT_EQ(lines[0].text, first.text + " ");
    EXPECT_EQ(lines[1].text, second.text + " ");
    // Two dits at each sender's speed: 0.12 s at 20 wpm, and 0.096 s at 25 wpm in the next line.
    EXPECT_NEAR(lines[0].seconds, first.startSeconds, 2 * 1.2 / 20);
    EXPECT_NEAR(lines[1].seconds, second.startSeconds, 2 * 1.2 / 25);

    // Decisions are counted one by one: the first mark after 1000 up.
    std::vector<uint8_t> keyed(1000, 0);
    const std::vector<uint8_t> paris = Keyed(".--. .- .-. .. ...");
    keyed.insert(keyed.end(), paris.begin(), paris.end());
    ASSERT_EQ(MorseDecoderCreate(800, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    char text[16];
    int64_t position = -2;
    EXPECT_EQ(MorseDecoderReadTimed(decoder, text, sizeof text, &position), 0);
    EXPECT_EQ(position, -1) << "nothing fed";
    ASSERT_EQ(MorseDecoderFeedDecisions(decoder, keyed.data(), static_cast<int32_t>(keyed.size())),
              TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
    // One byte has room for the terminator alone. This refusal and the two after it must take no
    // text, since the next read still begins with P.
    EXPECT_EQ(MorseDecoderReadTimed(decoder, text, 1, &position), -TOLVANE_MORSE_DECODE_NO_ROOM);
    EXPECT_EQ(MorseDecoderReadTimed(decoder, text, sizeof text, nullptr), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderReadTimed(nullptr, text, sizeof text, &position), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    // Three bytes hold two characters and the terminator, which splits the word so that the second
    // read starts in the middle of it.
    ASSERT_EQ(MorseDecoderReadTimed(decoder, text, 3, &position), 2);
    EXPECT_EQ(std::string(text), "PA");
    // Positions count from zero, so after 1000 decisions of key up the first mark has position
    // 1000.
    EXPECT_EQ(position, 1000);
    ASSERT_EQ(MorseDecoderReadTimed(decoder, text, sizeof text, &position), 3);
    EXPECT_EQ(std::string(text), "RIS");
    // P and A: their dots and dashes, each with the gap after it, and a
    // character gap after each.
    EXPECT_EQ(position, 1000 + (3 * 96 + 2 * 192) + 2 * 144 + 192) << "where R begins";
    MorseDecoderDestroy(decoder);
}

TEST(DecodeApiTest, OptionsAreSetByKeyBeforeTheFirstFeed) {
    // The pairs sit at the edges of each range. A tone of 0 passes though 199 does not, so zero is
    // a case of its own. NaN fails every comparison, so a test that only looks for values too low
    // or too high would let it in. An alphabet of 2.5 must be refused, not cut down to 2. Keys are
    // matched with their case.
    const struct {
        const char *key;
        double value;
        int32_t result;
    } cases[] = {
        {"tone", 700, TOLVANE_MORSE_DECODE_OK},
        {"tone", 0, TOLVANE_MORSE_DECODE_OK},
        {"tone", 199, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"tone", 3000.5, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"wpm", 60, TOLVANE_MORSE_DECODE_OK},
        {"wpm", 4.9, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"max-drift", 0, TOLVANE_MORSE_DECODE_OK},
        {"max-drift", 1000, TOLVANE_MORSE_DECODE_OK},
        {"max-drift", -1, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"max-drift", 1001, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"max-drift", std::numeric_limits<double>::quiet_NaN(), TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"alphabet", TOLVANE_MORSE_ALPHABET_LATIN, TOLVANE_MORSE_DECODE_OK},
        {"alphabet", TOLVANE_MORSE_ALPHABET_WABUN, TOLVANE_MORSE_DECODE_OK},
        {"alphabet", TOLVANE_MORSE_ALPHABET_WABUN + 1, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"alphabet", -1, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"alphabet", 2.5, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {"drift", 100, TOLVANE_MORSE_DECODE_UNKNOWN_OPTION},
        {"", 0, TOLVANE_MORSE_DECODE_UNKNOWN_OPTION},
        {"WPM", 20, TOLVANE_MORSE_DECODE_UNKNOWN_OPTION},
    };
    MorseDecoder *decoder = nullptr;
    ASSERT_EQ(MorseDecoderCreate(8000, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    // One decoder takes the whole table, which works because setting an option does not count as
    // input: options may be set again and again until the first feed.
    for (const auto &c : cases) {
        EXPECT_EQ(MorseDecoderSetOption(decoder, c.key, c.value), c.result) << c.key << " " << c.value;
    }
    EXPECT_EQ(MorseDecoderSetOption(decoder, nullptr, 1), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderSetOption(nullptr, "wpm", 20), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    MorseDecoderDestroy(decoder);

    // A speed set by key is the speed decoded at, kept through a reset;
    // once fed, the options are refused and the decoder goes on.
    ASSERT_EQ(MorseDecoderCreate(800, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseDecoderSetOption(decoder, "wpm", 20), TOLVANE_MORSE_DECODE_OK);
    const std::vector<uint8_t> paris = Keyed(".--. .- .-. .. ...");
    // The option is set once, before the loop. The second round runs after a reset without setting
    // it again, and so shows that the speed outlives the reset.
    for (int round = 0; round < 2; ++round) {
        // Just the first dot, 48 decisions. That is enough to close the options, although no
        // character can be complete yet.
        ASSERT_EQ(MorseDecoderFeedDecisions(decoder, paris.data(), 48), TOLVANE_MORSE_DECODE_OK);
        EXPECT_EQ(MorseDecoderSetOption(decoder, "wpm", 30), TOLVANE_MORSE_DECODE_ALREADY_STARTED);
        ASSERT_EQ(MorseDecoderFeedDecisions(decoder, paris.data() + 48, static_cast<int32_t>(paris.size()) - 48),
                  TOLVANE_MORSE_DECODE_OK);
        ASSERT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
        EXPECT_EQ(ReadAll(decoder), "PARIS") << round;
        MorseDecoderStatus status{};
        status.size = sizeof status;
        ASSERT_EQ(MorseDecoderGetStatus(decoder, &status), TOLVANE_MORSE_DECODE_OK);
        // Still exactly 20: the refused 30 left no trace, and a speed that was set is reported as
        // given, not as measured.
        EXPECT_EQ(status.wpm, 20) << round;
        ASSERT_EQ(MorseDecoderReset(decoder), TOLVANE_MORSE_DECODE_OK);
    }
    MorseDecoderDestroy(decoder);
}

TEST(DecodeApiTest, ASmallBufferSaysSoAndTheTextWaits) {
    MorseDecoder *decoder = nullptr;
    ASSERT_EQ(MorseDecoderCreate(800, 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    const std::vector<uint8_t> keyed = Keyed("..-.. .-"); // ÉA: two bytes, then one
    ASSERT_EQ(MorseDecoderFeedDecisions(decoder, keyed.data(), static_cast<int32_t>(keyed.size())),
              TOLVANE_MORSE_DECODE_OK);
    ASSERT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
    // The rows are one sequence and their order matters, for each read starts where the last
    // successful one stopped. É takes two bytes and the terminator a third, so capacities 1 and 2
    // are refused and 3 succeeds; a character is not split. A then needs two bytes. Once the text
    // is used up, even a capacity of 0 gives 0 and not an error.
    const struct {
        int32_t capacity;
        int32_t result;
        const char *text;
    } reads[] = {
        {0, -TOLVANE_MORSE_DECODE_NO_ROOM, nullptr},
        {1, -TOLVANE_MORSE_DECODE_NO_ROOM, ""},
        {2, -TOLVANE_MORSE_DECODE_NO_ROOM, ""},
        {-1, -TOLVANE_MORSE_DECODE_BAD_COUNT, nullptr},
        {3, 2, "\u00C9"},
        {1, -TOLVANE_MORSE_DECODE_NO_ROOM, ""},
        {2, 1, "A"},
        {2, 0, ""},
        {0, 0, nullptr},
    };
    for (const auto &r : reads) {
        char text[8];
        // With the buffer full of other characters, an empty string afterwards means the call
        // wrote a terminator, even when it was refused for lack of room.
        std::memset(text, '#', sizeof text);
        // With a capacity of 0 or less there is no buffer to pass. The null pointer is not an
        // error then: the result depends on the count and on whether text is waiting.
        EXPECT_EQ(MorseDecoderRead(decoder, r.capacity > 0 ? text : nullptr, r.capacity), r.result) << r.capacity;
        if (r.text != nullptr) {
            EXPECT_STREQ(text, r.text) << r.capacity;
        }
    }
    MorseDecoderDestroy(decoder);
}

// A host feeds what it has: a sample at a time, a sound card's period, a
// file's blocks. The text is the same for every cut, where crashes make the
// blanker hold samples back, where a resampler's output comes in uneven
// pieces, and where a second sender's turn is judged after a pause.
TEST(DecodeApiTest, TheTextDoesNotDependOnHowTheFeedIsCut) {
    const std::string first = "CQ CQ DE W1AW W1AW K";
    const std::string second = "W1AW DE DL1ABC GM OM UR RST 579 K";
    struct Case {
        const char *what;
        Conditions conditions;
        std::vector<Station> stations;
    };
    Conditions crashes;
    crashes.snrDb = 6;
    crashes.crashesPerSecond = 4;
    Conditions fading;
    fading.sampleRate = 48000;
    fading.snrDb = 6;
    fading.rayleighHz = 1;
    fading.driftHz = 20;
    Conditions turns;
    turns.snrDb = 12;
    // Kept apart from the table because the second sender's start is worked out from the end of
    // this one.
    const Station one{first, {16}, 650, 0.3, 0.5};
    const std::vector<Case> cases = {
        {"crashes at +6 dB", crashes, {{first + " " + second, {20}, 700, 0.01, 0.5}}},
        {"48 kHz, 1 Hz Rayleigh fading, drifting", fading, {{first + " " + second, {22}, 900, 0.3, 0.5}}},
        {"a weaker, faster sender after a pause", turns,
         {one, {second, {24}, 670, 0.3 * 0.2, tolvane::test::EndSeconds(one) + 1}}},
    };
    for (const Case &c : cases) {
        // Found without its namespace through the types of its arguments, which belong to the test
        // helpers.
        const std::vector<float> samples = Render(c.stations, c.conditions);
        std::string texts[4];
        // The first size gives the text the others are compared with. The number of sizes must
        // match the length of the array of texts above.
        const std::size_t blocks[] = {4096, 1, 333, 1000};
        for (std::size_t i = 0; i < std::size(blocks); ++i) {
            MorseDecoder *decoder = nullptr;
            ASSERT_EQ(MorseDecoderCreate(static_cast<int32_t>(c.conditions.sampleRate), 0, 0, &decoder),
                      TOLVANE_MORSE_DECODE_OK);
            texts[i] = DecodeWhole(decoder, samples, blocks[i]);
            MorseDecoderDestroy(decoder);
        }
        // Equal texts would mean little if the decoder had read nothing from any of the cuts.
        EXPECT_FALSE(texts[0].empty()) << c.what;
        for (std::size_t i = 1; i < std::size(blocks); ++i) {
            EXPECT_EQ(texts[i], texts[0]) << c.what << ", in blocks of " << blocks[i];
        }
    }
}

} // namespace
