// SPDX-License-Identifier: MIT
// The decoder library through its C interface: keying decisions, generated
// recordings under the conditions of real reception, streaming, and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "morse_signal.h"

namespace {

using tolvane::test::CharacterErrorRate;
using tolvane::test::Conditions;
using tolvane::test::Keying;
using tolvane::test::Station;

struct Decoder {
    explicit Decoder(int32_t rate, float tone = 0, float wpm = 0) {
        EXPECT_EQ(MorseDecoderCreate(rate, tone, wpm, &handle), TOLVANE_MORSE_DECODE_OK);
    }
    ~Decoder() { MorseDecoderDestroy(handle); }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    std::string Read() {
        std::string text;
        char piece[64];
        int32_t n;
        while ((n = MorseDecoderRead(handle, piece, sizeof piece)) > 0) {
            text.append(piece, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(n, 0);
        return text;
    }
    MorseDecoderStatus Status() const {
        MorseDecoderStatus status{};
        status.size = sizeof status;
        EXPECT_EQ(MorseDecoderGetStatus(handle, &status), TOLVANE_MORSE_DECODE_OK);
        return status;
    }

    MorseDecoder *handle = nullptr;
};

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// What the decoder makes of decisions fed at 800 per second.
std::string FromDecisions(const std::string &decisions, float wpm = 0) {
    Decoder decoder(800, 0, wpm);
    std::vector<uint8_t> bytes(decisions.begin(), decisions.end());
    for (auto &b : bytes) {
        b = b == '1' ? 1 : 0;
    }
    EXPECT_EQ(MorseDecoderFeedDecisions(decoder.handle, bytes.data(), static_cast<int32_t>(bytes.size())),
              TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFlush(decoder.handle), TOLVANE_MORSE_DECODE_OK);
    return Trimmed(decoder.Read());
}

const std::map<char, std::string> kCode = {
    {'A', ".-"},    {'B', "-..."},  {'E', "."},     {'O', "---"},   {'P', ".--."},
    {'R', ".-."},   {'I', ".."},    {'S', "..."},   {'T', "-"},     {'0', "-----"},
    {'5', "....."}, {'7', "--..."}, {'3', "...--"}, {'Q', "--.-"},  {'C', "-.-."},
};

// Decisions as the detector writes them for `text` keyed with
// TexttoMorseWAV's spacing (3-dit character gaps, 5-dit word gaps), `dit` blocks a
// dit, every run stretched or shrunk by `edge` blocks to mimic blocks that
// straddle the edge of a tone.
std::string Keyed(const std::string &text, int dit, int edge = 0) {
    std::string out;
    const auto put = [&](char d, int dits) {
        out.append(static_cast<std::size_t>(dits * dit + (d == '1' ? edge : -edge)), d);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            put('0', 2);
            continue;
        }
        const std::string &pattern = kCode.at(text[i]);
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            put('1', pattern[k] == '.' ? 1 : 3);
            put('0', k + 1 < pattern.size() ? 1 : (i + 1 < text.size() ? 3 : 7));
        }
    }
    return out;
}

TEST(DecodeTest, DecisionsFindTheirSpeedFrom5To60Wpm) {
    const int dits[] = {192, 96, 48, 37, 24, 16}; // blocks per dit: 5 to 60 wpm
    const char *texts[] = {"PARIS", "SOS", "CQ CQ", "E", "0 5 73", "TEST", "BE A TO"};
    for (const int dit : dits) {
        for (const char *text : texts) {
            EXPECT_EQ(FromDecisions(Keyed(text, dit)), text) << dit;
            EXPECT_EQ(FromDecisions(Keyed(text, dit, 1)), text) << dit << " longer marks";
            EXPECT_EQ(FromDecisions(Keyed(text, dit, -1)), text) << dit << " shorter marks";
        }
    }
    EXPECT_EQ(FromDecisions(Keyed("TTT TTT", 48), 20), "TTT TTT"); // a given speed reads dashes alone
}

// A speed is reported within 5 to 60 wpm, or given: keying far faster (noise
// read as keying, say) reports none, just faster the fastest.
TEST(DecodeTest, SpeedsOutside5To60WpmAreNeverReported) {
    const struct {
        int dit; // blocks at 800 a second
        float given;
        double wpm;
    } cases[] = {{8, 0, 0}, {15, 0, 60}, {16, 0, 60}, {48, 0, 20}, {8, 30, 30}};
    for (const auto &c : cases) {
        Decoder decoder(800, 0, c.given);
        std::string keyed = Keyed("PARIS PARIS", c.dit);
        std::vector<uint8_t> bytes(keyed.begin(), keyed.end());
        for (auto &b : bytes) {
            b = b == '1' ? 1 : 0;
        }
        ASSERT_EQ(MorseDecoderFeedDecisions(decoder.handle, bytes.data(), static_cast<int32_t>(bytes.size())),
                  TOLVANE_MORSE_DECODE_OK);
        EXPECT_NEAR(decoder.Status().wpm, c.wpm, 0.05 * c.wpm + 0.01) << c.dit << " blocks a dit";
    }
}

// Decisions that hold no character, or a stray one beside the keying.
TEST(DecodeTest, StrayDecisionsAreNoise) {
    std::string flipped = Keyed("PARIS", 24);
    flipped[5] = '0';
    flipped[30] = flipped[30] == '1' ? '0' : '1';
    std::string tenDots;
    for (int i = 0; i < 10; ++i) {
        tenDots += std::string(24, '1') + std::string(24, '0');
    }
    std::string burst = Keyed("CQ CQ", 48);
    burst.resize(burst.size() - 7 * 48);
    burst += std::string(3 * 48, '0') + std::string(20, '1') + std::string(4 * 48 - 20, '0') + Keyed("CQ", 48);
    const struct {
        const char *what;
        std::string decisions;
        const char *expected;
    } cases[] = {
        {"a block flipped in a mark and one in a gap", flipped, "PARIS"},
        {"one block of tone, then a long silence", "1" + std::string(3000, '0') + Keyed("SOS", 24), "SOS"},
        {"no decisions", "", ""},
        {"silence alone", std::string(500, '0'), ""},
        {"ten dots, which mean nothing", tenDots, "*"},
        {"a burst of 0.4 dit alone in a word gap, just past a glitch", burst, "CQ CQ CQ"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FromDecisions(c.decisions), c.expected) << c.what;
    }
}

TEST(DecodeTest, ACharacterGapLeftShortReadsAsTwoCharacters) {
    constexpr int kDit = 48;
    const struct {
        const char *before, *after; // keyed with the gap between them 1.7 dits
        const char *expected;
    } cases[] = {
        {"CQ 7", "3 CQ", "CQ 73 CQ"},   // ten marks run together
        {"CQ CQ", "3 CQ", "CQ CQ3 CQ"}, // nine that mean nothing
        {"CQ R", "I CQ", "CQ & CQ"},    // together they spell a character: that is read
    };
    for (const auto &c : cases) {
        std::string decisions = Keyed(c.before, kDit);
        decisions.resize(decisions.size() - 7 * kDit); // the gap after the text
        decisions += std::string(kDit * 17 / 10, '0') + Keyed(c.after, kDit);
        EXPECT_EQ(FromDecisions(decisions), c.expected);
    }
}

// Decodes a rendered recording through the library, in uneven blocks, as a
// host would feed it.
std::string DecodeRecording(const std::vector<float> &samples, const Conditions &conditions, float toneHz = 0) {
    Decoder decoder(static_cast<int32_t>(conditions.sampleRate), toneHz);
    const auto channels = static_cast<std::size_t>(conditions.channels);
    std::vector<float> mono(samples.size() / channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += samples[i * channels + c];
        }
        mono[i] = sum / static_cast<float>(channels);
    }
    std::string text;
    for (std::size_t at = 0, block = 1; at < mono.size(); at += block, block = block * 3 % 4093 + 1) {
        const std::size_t n = std::min(block, mono.size() - at);
        EXPECT_EQ(MorseDecoderFeedFloat(decoder.handle, mono.data() + at, static_cast<int32_t>(n)),
                  TOLVANE_MORSE_DECODE_OK);
        text += decoder.Read();
    }
    EXPECT_EQ(MorseDecoderFlush(decoder.handle), TOLVANE_MORSE_DECODE_OK);
    return text + decoder.Read();
}

const char kQso[] = "CQ CQ DE W1AW/P W1AW/P K = UR RST 599 5NN NAME JOHN QTH BOSTON, MA = HW? TNX FER QSO 73 <SK>";
const char kTraffic[] = "QST QST DE K1ABC = TEST MSG NR 5 = QRV 7.030 MHZ AT 1800Z = 73 ES GL +";
const char kFadingStart[] = "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300 = 73 <SK>";

// A handful of hard conditions; bench/decode_quality measures the full table.
TEST(DecodeTest, RecordingsInRealConditionsDecode) {
    const struct {
        const char *what;
        Station station;
        Conditions conditions;
        double maxCer;
        // Scaled under full scale first, as the bench's recordings are.
        bool underFullScale = false;
    } cases[] = {
        {"48 kHz stereo, 35 wpm, 5-dit word gaps", {kQso, {35, 0, 0, 5}, 1100}, {48000, 2}, 0.02},
        {"44.1 kHz, 12 wpm, +6 dB", {kQso, {12}, 550}, {44100, 1, 5, 6}, 0.02},
        {"20 dB fading, +20 dB at the peak", {kQso, {22}, 700}, {8000, 1, 5, 20, 20}, 0.02},
        // The first trough within the seconds the levels are first judged on.
        {"20 dB fading from the first seconds", {kFadingStart, {20}, 700}, {8000, 1, 5, 20, 20}, 0.02},
        // Flutter from the first marks: each mark judged against the level
        // of the few dits around it, a fade's shoulders kept whole, not cut
        // against the level of the seconds before.
        {"Rayleigh fading at 1 Hz, +15 dB", {kFadingStart, {20}, 700},
         {8000, 1, 5, 15, 0, 0.2, 0, 0, 0, 0, 0.5, 15, 1}, 0.03},
        // Marks faded far below those a few dits away, in "RIG IS IC-7300":
        // weighed against the level before the fade, not that of the last
        // seconds. The first call, its first marks deep in a fade, is read
        // with three or four errors on this draw.
        {"Rayleigh fading at 1 Hz, +15 dB, fades within characters", {kFadingStart, {20}, 700},
         {8000, 1, 5, 15, 0, 0.2, 0, 0, 0, 0, 0.5, 3, 1}, 0.06},
        {"Farnsworth 20/10, hum and a carrier", {kQso, {20, 0, 10}, 800},
         {8000, 1, 5, 12, 0, 0.2, 0, 0.05, 1500, 0.2}, 0.02},
        {"hand keying, 15 % jitter, +3 dB", {kQso, {18, 0, 0, 7, 0.15}, 650}, {8000, 1, 5, 3}, 0.03},
        {"speeding up from 20 to 30 wpm, 30 Hz drift", {kQso, {20, 30}, 900}, {8000, 1, 5, 9, 0, 0.2, 30}, 0.02},
        {"0 dB", {kQso, {20}, 700}, {8000, 1, 5, 0}, 0.05},
        // Noise read at three times the speed must not win over the sender's.
        {"-3 dB, 12 wpm", {kTraffic, {12, 0, 0, 7, 0, 0, 4}, 700}, {8000, 1, 5, -3, 0, 0.2, 0, 0, 0, 0, 0.5, 103}, 0.15},
        // Noise read at four times the speed wins the first seconds, before
        // the signal is confirmed: the speed followed reads most marks as
        // misfits, and the sender's own, found when it is looked for again,
        // must win over it then (not be refused for fitting no more marks
        // than it among many that do not) and read the seconds before again.
        {"-3 dB, 12 wpm, a first speed of 49 wpm", {"CQ CQ CQ DE W1AW/P W1AW/P K", {12, 0, 0, 7, 0, 0, 6000001}, 700},
         {8000, 1, 5, -3, 0, 0.2, 0, 0, 0, 0, 0.5, 6000100}, 0.15},
        // The sender's dots, read through the 30 wpm filter as a 33 wpm
        // sender's dashes, fit more marks than his own speed does, found
        // from that filter alone: his own, found from two and misfitting
        // half as many, must win, or "G3ABC DE" is read as garbage.
        {"-3 dB, 12 wpm, his dots read as a fast sender's dashes", {"G3ABC DE VK2XYZ/MM 5NN 14 K", {12, 0, 0, 7, 0, 0, 31000005}, 700},
         {8000, 1, 5, -3, 0, 0.2, 0, 0, 0, 0, 0.5, 31000104}, 0.15, true},
        // Among static crashes every starting filter reads an 18.5 wpm
        // sender at 48 wpm, misfitting three marks in ten: read at his own
        // speed, which none of them found, the first seconds misfit one in
        // ten, and "G3ABC DE" must not be read at 48 wpm.
        {"static crashes, +6 dB, every filter reading 48 wpm",
         {"G3ABC DE VK2XYZ/MM 5NN 14 K", {18.529768125375313}, 670.9749862003664, 0.01, 0.82970053738009231},
         {8000, 1, 5, 6, 0, 0.2, 0, 0, 0, 0, 0.5, 12000004, 0, 3.0195678551082166}, 0.15, true},
        // The first seconds hold no speed to find: it is found once the
        // sender starts, where the tone's power shows, not at a burst of noise.
        {"-3 dB after 5 s of noise alone", {kQso, {20}, 700, 0.5, 5.0}, {8000, 1, 5, -3}, 0.15},
        // A tone whose swing never reaches the finder's bar, but stands out
        // on one tone for seconds: it is taken, and what it keys is read
        // from the first characters (poorly at this level, but not nothing).
        {"-6 dB, a tone below the finder's bar", {kTraffic, {20, 0, 0, 7, 0, 0, 13}, 600},
         {8000, 1, 5, -6, 0, 0.2, 0, 0, 0, 0, 0.5, 3}, 0.6},
        // Noise read as ever shorter characters speeds the reading up past
        // any sender's speed, and all it reads then is noise (six times as
        // many errors as characters sent): the speed is found again, and
        // the sender read, however poorly.
        {"-6 dB, noise read ever faster", {kQso, {20, 0, 0, 7, 0, 0, 13}, 750},
         {8000, 1, 5, -6, 0, 0.2, 0, 0, 0, 0, 0.5, 3}, 1.0},
        // Deep in noise the marks read one by one fit noise read at 40 wpm
        // and more as well as the sender's own: the first speed is the one
        // that reads the first seconds whole best above noise of their
        // power, not noise's (which read nothing, or all as garbage).
        {"-6 dB, the first seconds' marks fit noise's speed best", {"CQ CQ CQ DE W1AW/P W1AW/P K", {20}, 749.36, 0.5, 0.307},
         {8000, 1, 5, -6, 0, 0.2, 0, 0, 0, 0, 0.5, 13000000}, 0.35},
        {"-6 dB, the first seconds' marks fit noise's speed best, again", {"G3ABC DE VK2XYZ/MM 5NN 14 K", {20}, 775.6, 0.5, 0.396},
         {8000, 1, 5, -6, 0, 0.2, 0, 0, 0, 0, 0.5, 2000004}, 0.65},
    };
    for (const auto &c : cases) {
        std::vector<Station> stations{c.station};
        Conditions conditions = c.conditions;
        if (c.underFullScale) {
            tolvane::test::FitUnderFullScale(stations, conditions);
        }
        const std::string text = DecodeRecording(Render(stations, conditions), conditions);
        EXPECT_LE(CharacterErrorRate(text, c.station.text), c.maxCer) << c.what << ": " << text;
    }
}

// Deep in noise, a tone given (as `decode -f` gives it) reads no worse than
// the tone found: the decoder locks on it at once, and the first speed it
// finds is judged on seconds poorer in keying than those the finder locks
// on; the sender's own speed, read poorly there, must not give way to
// noise read at twice it before the signal is confirmed (on this draw it
// did, and the whole message was read as garbage, more errors than
// characters sent).
TEST(DecodeTest, AToneGivenReadsNoWorseThanAToneFoundDeepInNoise) {
    const struct {
        const char *what;
        Station station;
        Conditions conditions;
        double maxCer; // read with the tone found
    } cases[] = {
        {"-6 dB, 20 wpm, noise at twice his speed after 5 s",
         {"W1AW DE DL1ABC = GM OM TNX FER CALL = UR RST 579 579 = NAME HANS HANS = QTH MUNICH = HW? W1AW DE DL1ABC KN",
          {20}, 781.69346458111568, 0.5, 0.38690653510543427},
         {8000, 1, 5, -6, 0, 0.2, 0, 0, 0, 0, 0.5, 29000001}, 0.45},
        {"-6 dB, 20 wpm, read at his speed from the first seconds", {kFadingStart, {20}, 700, 0.5, 0.6},
         {8000, 1, 5, -6, 0, 0.2, 0, 0, 0, 0, 0.5, 4}, 0.6},
    };
    for (const auto &c : cases) {
        std::vector<Station> stations{c.station};
        Conditions conditions = c.conditions;
        tolvane::test::FitUnderFullScale(stations, conditions);
        const std::vector<float> samples = Render(stations, conditions);
        const double found = CharacterErrorRate(DecodeRecording(samples, conditions), c.station.text);
        const std::string givenText = DecodeRecording(samples, conditions, static_cast<float>(c.station.toneHz));
        const double given = CharacterErrorRate(givenText, c.station.text);
        EXPECT_LE(found, c.maxCer) << c.what;
        // A little room: a tone found a hertz off reads a few characters
        // differently, for better or worse.
        EXPECT_LE(given, found + 0.1) << c.what << ": " << givenText;
    }
}

// A sender who slows down after a pause, or another sender at another
// speed on the same tone: picked up within about two characters, not read
// at the first speed (the dots of the second as dashes) to the end.
TEST(DecodeTest, ASlowerSenderIsPickedUpWithinTwoCharacters) {
    const std::string first = "CQ CQ DE W1AW W1AW K";
    const std::string second = "W1AW DE DL1ABC GM OM UR RST 579 NAME HANS K";
    const struct {
        double firstWpm, secondWpm, pauseSeconds;
    } cases[] = {{35, 15, 5}, {30, 12, 1}, {25, 10, 0}};
    for (const auto &c : cases) {
        for (const uint32_t seed : {1U, 2U}) {
            double firstSeconds = 0;
            for (const auto &run : tolvane::test::KeyText(first, {c.firstWpm})) {
                firstSeconds += run.seconds;
            }
            Conditions conditions{8000, 1, 5, 20};
            conditions.seed = seed;
            const std::string text = DecodeRecording(
                Render({{first, {c.firstWpm}, 700}, {second, {c.secondWpm}, 700, 0.5, 0.5 + firstSeconds + c.pauseSeconds}},
                       conditions),
                conditions);
            const std::string what = std::to_string(c.firstWpm) + " then " + std::to_string(c.secondWpm) + " wpm: " + text;
            EXPECT_EQ(text.rfind(first, 0), 0U) << what;
            EXPECT_NE(text.find(second.substr(5)), std::string::npos) << what;
            EXPECT_LE(CharacterErrorRate(text, first + " " + second), 0.12) << what;
        }
    }
}

// A sender who speeds up a word gap later (through the filter matched to
// his first speed the new marks run together, and the first of them fit
// the old dashes), or another sender after a pause at his own speed and
// level, on the same tone or 20 Hz off it (the other side of a QSO, 14 dB
// louder or weaker): read at the new speed from within about two
// characters, what was read before the speed was known read again at it,
// his first mark too; another sender (on another tone, or after a pause of
// a second or more) on a new line.
TEST(DecodeTest, AFasterSenderIsPickedUpWithinTwoCharacters) {
    const std::string first = "CQ CQ DE W1AW W1AW K";
    const std::string second = "W1AW DE DL1ABC GM OM UR RST 579 NAME HANS K";
    const struct {
        double firstWpm, secondWpm, pauseSeconds, secondDb, secondHz;
        std::size_t readWholeFrom; // of the second text, read whole from here on
        double maxCer;
    } cases[] = {
        {15, 30, 0.3, 0, 0, 5, 0.03},  {15, 40, 0.3, 0, 0, 5, 0.03},   {20, 28, 2, -6, 0, 5, 0.03},
        {18, 26, 1.5, 6, 0, 5, 0.03},  {16, 24, 1.0, -14, 20, 18, 0.10},
        {16, 24, 1.0, 14, -20, 0, 0.03}, {16, 24, 0.6, 14, 20, 0, 0.03}, {17, 25, 0.6, -14, -20, 5, 0.10},
        {20, 28, 1.0, 14, 20, 0, 0.03}, {20, 28, 0.6, -14, 20, 5, 0.10},
        {16, 24, 1.5, 10, 20, 0, 0.03},
    };
    for (const auto &c : cases) {
        for (const uint32_t seed : {1U, 2U}) {
            Conditions conditions{8000, 1, 5, 20};
            conditions.seed = seed;
            const Station one{first, {c.firstWpm}, 650, 0.3, 0.5};
            const Station two{second, {c.secondWpm}, 650 + c.secondHz, 0.3 * std::pow(10.0, c.secondDb / 20),
                              tolvane::test::EndSeconds(one) + c.pauseSeconds};
            const std::string text = DecodeRecording(Render({one, two}, conditions), conditions);
            const std::string what = std::to_string(c.firstWpm) + " then " + std::to_string(c.secondWpm) + " wpm, " +
                                     std::to_string(c.secondDb) + " dB, " + std::to_string(c.secondHz) + " Hz after " +
                                     std::to_string(c.pauseSeconds) + " s, seed " + std::to_string(seed) + ": " + text;
            EXPECT_EQ(text.rfind(first, 0), 0U) << what;
            EXPECT_NE(text.find(second.substr(c.readWholeFrom)), std::string::npos) << what;
            EXPECT_LE(CharacterErrorRate(text, first + " " + second), c.maxCer) << what;
            if (c.secondHz != 0 || c.pauseSeconds >= 1) {
                EXPECT_NE(text.find('\n'), std::string::npos) << "another sender starts a new line: " << what;
            }
        }
    }
}

// Seconds of a receiver's noise through its CW filter before the sender
// (where the tone finder first hears a tone the noise suggests, and the
// detector reads the noise as keying), or of a sound card's quiet hiss
// before that noise (which comes up across the band at once, and swings
// like keying against the hiss), and a second sender on another tone
// after the first: each sender is read on his own tone (where the tone
// found on the noise lies tens of Hz off his, it moves to his once his
// first marks are heard), and nothing read from the noise alone is given
// out.
TEST(DecodeTest, NoiseBeforeTheSenderAndASenderOnAnotherToneAreLeftBehind) {
    const std::string second = "W1AW DE DL1ABC GM OM UR RST 579 NAME HANS K";
    const struct {
        const char *what;
        double leadSeconds;
        double firstTone; // 0: no first sender
        double secondTone;
        double maxCer;
        double receiverOnSeconds = 0; // > 0: hiss alone before it
    } cases[] = {
        {"3 s of filtered noise first", 3, 0, 650, 0.03},
        {"8 s of filtered noise first", 8, 0, 520, 0.03},
        // The tone found on the noise, tens of Hz off the sender's.
        {"6 s of filtered noise first, the sender off its tone", 6, 0, 700, 0.03},
        {"8 s of filtered noise first, the sender off its tone", 8, 0, 700, 0.03},
        {"600 Hz, then 750 Hz", 0, 600, 750, 0.12},
        {"1200 Hz, then 500 Hz after 2 s", 2, 1200, 500, 0.12},
        {"600 Hz, then 750 Hz after 1 s", 1, 600, 750, 0.03},
        {"600 Hz, then 750 Hz after 3 s", 3, 600, 750, 0.03},
        {"3 s of hiss, the receiver, the sender 0.9 s on", 4.15, 0, 451, 0.03, 3.25},
        {"9.6 s of hiss, the receiver, the sender 0.6 s on", 10.2, 0, 617, 0.03, 9.6},
    };
    for (const auto &c : cases) {
        Conditions conditions{8000, 1, 5, 20};
        conditions.noiseLowHz = 300;
        conditions.noiseHighHz = 900;
        conditions.receiverOnSeconds = c.receiverOnSeconds;
        std::vector<Station> stations;
        std::string reference = second;
        double start = c.leadSeconds;
        if (c.firstTone > 0) {
            stations.push_back({"CQ CQ DE W1AW W1AW K", {20}, c.firstTone, 0.5, 0.5});
            start += tolvane::test::EndSeconds(stations.back());
            reference = stations.back().text + " " + second;
        }
        stations.push_back({second, {20}, c.secondTone, 0.5, start});
        const std::string text = DecodeRecording(Render(stations, conditions), conditions);
        EXPECT_LE(CharacterErrorRate(text, reference), c.maxCer) << c.what << ": " << text;
        EXPECT_NE(text.find(second.substr(5)), std::string::npos) << c.what << ": " << text;
    }
}

// Two stations taking turns on one frequency, 20 Hz, 14 dB and 8 wpm
// apart: the weaker one's turns are read too (the detector's levels, set
// by the stronger, hear none of his marks), each turn on a line of its own.
TEST(DecodeTest, BothStationsOfAQsoAreRead) {
    const std::string turns[] = {"CQ CQ DE W1AW W1AW K", "W1AW DE DL1ABC DL1ABC K",
                                 "DL1ABC DE W1AW GM UR RST 579 579 NAME JOE BK"};
    for (const bool firstWeaker : {false, true}) {
        Conditions conditions{8000, 1, 5, firstWeaker ? 8.0 : 22.0};
        std::vector<Station> stations;
        std::vector<tolvane::test::Turn> heard;
        double at = 0.5;
        for (std::size_t turn = 0; turn < 3; ++turn) {
            const bool weaker = (turn % 2 == 0) == firstWeaker;
            stations.push_back({turns[turn], {turn % 2 == 0 ? 18.0 : 26.0}, turn % 2 == 0 ? 700.0 : 720.0,
                                weaker ? 0.1 : 0.1 * std::pow(10.0, 14.0 / 20), at});
            heard.push_back({turns[turn], turn % 2});
            at = tolvane::test::EndSeconds(stations.back()) + 1.5;
        }
        const std::string text = DecodeRecording(Render(stations, conditions), conditions);
        for (const double cer : tolvane::test::SideErrorRates(text, heard)) {
            EXPECT_LE(cer, 0.25) << (firstWeaker ? "the weaker first: " : "the stronger first: ") << text;
        }
        EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 1) << "a turn starts a new line: " << text;
    }
}

// The stronger station of a QSO taking his turn back, slower than the
// weaker one and 20 Hz off him, his first marks mostly dots (R HANS): a
// dot and the gap after it read as well as two long dits at nearly twice
// his speed, and his first words were misread so ("O *MNSFB RIG").
TEST(DecodeTest, ATurnThatStartsWithDotsIsReadAtItsOwnSpeed) {
    const std::string turns[] = {"DL1ABC DE W1AW GM UR RST 579 579 NAME JOE BK",
                                 "W1AW DE DL1ABC R TNX JOE UR 599 NAME HANS QTH MUNICH BK",
                                 "R HANS FB RIG IC7300 ANT DIPOLE WX SUNNY 73 DE W1AW K"};
    for (const uint32_t seed : {1U, 3U, 5U, 6U}) {
        for (const double pauseSeconds : {0.7, 1.4}) {
            Conditions conditions{8000, 1, 5, 7}; // the weaker one's SNR
            conditions.seed = seed;
            std::vector<Station> stations;
            std::vector<tolvane::test::Turn> heard;
            double at = 0.5;
            for (std::size_t turn = 0; turn < 3; ++turn) {
                const bool weaker = turn == 1;
                stations.push_back({turns[turn], {weaker ? 27.3 : 19.4}, weaker ? 700.0 : 680.0,
                                    weaker ? 0.1 : 0.1 * std::pow(10.0, 14.0 / 20), at});
                heard.push_back({turns[turn], turn % 2});
                at = tolvane::test::EndSeconds(stations.back()) + pauseSeconds;
            }
            std::swap(stations[0], stations[1]); // the SNR is the first rendered one's
            const std::string text = DecodeRecording(Render(stations, conditions), conditions);
            const std::vector<double> cers = tolvane::test::SideErrorRates(text, heard);
            const std::string what = "seed " + std::to_string(seed) + ", " + std::to_string(pauseSeconds) + " s: " + text;
            EXPECT_LE(cers[0], 0.03) << "the stronger one: " << what;
            EXPECT_LE(cers[1], 0.05) << "the weaker one: " << what;
        }
    }
}

TEST(DecodeTest, ASecondStationDoesNotDisturbTheFirst) {
    Station main{kQso, {24}, 700, 0.5};
    Station other{"TEST DE DL1ABC DL1ABC TEST", {30}, 1000, 0.5 * 0.316, 1.0};
    const Conditions conditions{8000, 1, 5, 10};
    const std::string text = DecodeRecording(Render({main, other}, conditions), conditions);
    EXPECT_LE(CharacterErrorRate(text, kQso), 0.05) << text;
}

TEST(DecodeTest, NoiseHumAndCarriersAloneGiveNoText) {
    const Conditions noise{8000, 1, 5, 0}; // noise as for a 0 dB signal
    const Conditions carrier{8000, 1, 5, 20, 0, 0.2, 0, 0.1, 1000, 0.3};
    for (const auto &conditions : {noise, carrier}) {
        Station silent{"", {20}, 700, 0.5, 10.0};
        const std::vector<float> samples = Render({silent}, conditions);
        Decoder decoder(8000);
        EXPECT_EQ(MorseDecoderFeedFloat(decoder.handle, samples.data(), static_cast<int32_t>(samples.size())), TOLVANE_MORSE_DECODE_OK);
        EXPECT_EQ(MorseDecoderFlush(decoder.handle), TOLVANE_MORSE_DECODE_OK);
        EXPECT_EQ(decoder.Read(), "");
        EXPECT_EQ(decoder.Status().signalFound, 0);
    }
}

TEST(DecodeTest, TextComesOutBeforeTheInputEnds) {
    const Station station{"CQ CQ CQ DE TOLVANE TOLVANE K", {20}, 700};
    const Conditions conditions;
    const std::vector<int16_t> pcm = tolvane::test::ToPcm16(Render({station}, conditions));
    Decoder decoder(8000);
    const auto half = static_cast<int32_t>(pcm.size() / 2);
    ASSERT_EQ(MorseDecoderFeed(decoder.handle, pcm.data(), half), TOLVANE_MORSE_DECODE_OK);
    const std::string early = decoder.Read();
    EXPECT_EQ(early.rfind("CQ CQ CQ DE", 0), 0U) << early;
    const MorseDecoderStatus status = decoder.Status();
    EXPECT_NEAR(status.toneHz, 700, 5);
    EXPECT_NEAR(status.wpm, 20, 1.5);
    EXPECT_EQ(status.signalFound, 1);
    EXPECT_EQ(MorseDecoderFeed(decoder.handle, pcm.data() + half, static_cast<int32_t>(pcm.size()) - half), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFlush(decoder.handle), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(Trimmed(early + decoder.Read()), "CQ CQ CQ DE TOLVANE TOLVANE K");
}

TEST(DecodeTest, ReadNeverCutsACharacterInTwo) {
    Decoder decoder(800);
    const std::string e = std::string(24, '1') + std::string(24, '0');
    const std::string dah = std::string(72, '1') + std::string(24, '0');
    std::string decisions = e + e + dah + e + e + std::string(200, '0'); // ..-.. is É
    std::vector<uint8_t> bytes;
    for (const char d : decisions + decisions) {
        bytes.push_back(d == '1' ? 1 : 0);
    }
    EXPECT_EQ(MorseDecoderFeedDecisions(decoder.handle, bytes.data(), static_cast<int32_t>(bytes.size())), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFlush(decoder.handle), TOLVANE_MORSE_DECODE_OK);
    char text[8];
    EXPECT_EQ(MorseDecoderRead(decoder.handle, text, 2), -TOLVANE_MORSE_DECODE_NO_ROOM); // "É" is two bytes
    EXPECT_EQ(MorseDecoderRead(decoder.handle, text, 3), 2);
    EXPECT_EQ(std::string(text), "\u00C9");
    EXPECT_EQ(MorseDecoderRead(decoder.handle, text, sizeof text), 3);
    EXPECT_EQ(std::string(text), " \u00C9");
}

TEST(DecodeTest, RefusalsChangeNothing) {
    MorseDecoder *decoder = nullptr;
    const struct {
        int32_t rate;
        float tone;
        float wpm;
        int32_t result;
    } creates[] = {
        {0, 0, 0, TOLVANE_MORSE_DECODE_BAD_RATE},     {192001, 0, 0, TOLVANE_MORSE_DECODE_BAD_RATE},
        {8000, 199, 0, TOLVANE_MORSE_DECODE_BAD_OPTION}, {8000, 3001, 0, TOLVANE_MORSE_DECODE_BAD_OPTION},
        {8000, 0, 4, TOLVANE_MORSE_DECODE_BAD_OPTION},  {8000, 0, 61, TOLVANE_MORSE_DECODE_BAD_OPTION},
    };
    for (const auto &c : creates) {
        EXPECT_EQ(MorseDecoderCreate(c.rate, c.tone, c.wpm, &decoder), c.result) << c.rate << " " << c.tone;
        EXPECT_EQ(decoder, nullptr);
    }
    EXPECT_EQ(MorseDecoderCreate(8000, 0, 0, nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);

    Decoder samples(8000);
    const int16_t pcm[4] = {};
    const uint8_t keyed[4] = {};
    EXPECT_EQ(MorseDecoderFeed(nullptr, pcm, 4), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderFeed(samples.handle, nullptr, 4), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderFeed(samples.handle, pcm, -1), TOLVANE_MORSE_DECODE_BAD_COUNT);
    EXPECT_EQ(MorseDecoderFeed(samples.handle, nullptr, 0), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFeed(samples.handle, pcm, 4), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFeedDecisions(samples.handle, keyed, 4), TOLVANE_MORSE_DECODE_MIXED_INPUT);
    Decoder decisions(800);
    EXPECT_EQ(MorseDecoderFeed(decisions.handle, pcm, 4), TOLVANE_MORSE_DECODE_BAD_RATE);
    EXPECT_EQ(MorseDecoderFeedDecisions(decisions.handle, keyed, 4), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseDecoderFeedFloat(decisions.handle, nullptr, 0), TOLVANE_MORSE_DECODE_MIXED_INPUT);
    EXPECT_EQ(MorseDecoderFlush(nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderRead(nullptr, nullptr, 0), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderRead(samples.handle, nullptr, 5), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseDecoderRead(samples.handle, nullptr, 0), 0);
    EXPECT_EQ(MorseDecoderGetStatus(samples.handle, nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    MorseDecoderDestroy(nullptr);
}

// Decoders share nothing: several at once on their own threads each read
// their own station.
TEST(DecodeTest, DecodersOnManyThreadsAreIndependent) {
    const char *texts[] = {"CQ DE DL1ABC", "TEST W1AW", "73 ES GL", "QRZ? DE F5XYZ"};
    std::vector<std::string> decoded(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            const Conditions conditions{8000, 1, 5, 15.0 + static_cast<double>(i)};
            const Station station{texts[i], {18.0 + 4 * static_cast<double>(i)}, 600.0 + 150 * static_cast<double>(i)};
            decoded[i] = DecodeRecording(Render({station}, conditions), conditions);
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Trimmed(decoded[i]), texts[i]);
    }
}

} // namespace
