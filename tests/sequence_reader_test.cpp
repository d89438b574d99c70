// SPDX-License-Identifier: MIT
// Reading a stretch of keying whole: baseband made to order, clean and in
// the noise and drift that break marks read one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "morse_signal.h"
#include "morse_table.h"
#include "sequence_reader.h"
#include "timing_decoder.h"

namespace {

using tolvane::decode::SequenceReader;
using tolvane::decode::SequenceTiming;
using tolvane::decode::SoftDecision;
using tolvane::decode::TimingDecoder;

constexpr int kDot = 30; // ticks

// The key for a text: 1 where it is down, a dot between elements, three
// between characters, seven between words, half a second of gap around.
std::vector<int> KeyingOf(const std::string &text) {
    std::vector<int> key(250, 0);
    const auto put = [&](int dots, int down) { key.insert(key.end(), static_cast<std::size_t>(dots * kDot), down); };
    for (std::size_t c = 0; c < text.size(); ++c) {
        if (text[c] == ' ') {
            put(4, 0); // with the three after the character before
            continue;
        }
        const std::string_view pattern = tolvane::morse::PatternFor(static_cast<char32_t>(text[c]));
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            put(pattern[i] == '-' ? 3 : 1, 1);
            put(i + 1 < pattern.size() ? 1 : 3, 0);
        }
    }
    key.insert(key.end(), 250, 0);
    return key;
}

struct Channel {
    double snr = 1000;   // of a mark, per tick (a dot holds 30 ticks of it)
    double turn = 0;     // of the tone's phase per tick, unfollowed
    bool hardKey = true; // the hard decisions follow the key (else: none at all)
    uint32_t seed = 1;
};

// The detector's word on each tick of the keying through the channel:
// noise of variance 1, the mark's amplitude known (but where `gains`, if
// any, fade it: the level given stays that of the marks around).
std::vector<SoftDecision> Receive(const std::vector<int> &key, const Channel &channel,
                                  const std::vector<double> &gains = {}) {
    std::mt19937 random(channel.seed);
    std::normal_distribution<double> noise(0, std::sqrt(0.5));
    const double amplitude = std::sqrt(channel.snr);
    std::vector<SoftDecision> ticks(key.size());
    for (std::size_t t = 0; t < key.size(); ++t) {
        std::complex<double> value(noise(random), noise(random));
        if (key[t] != 0) {
            value += std::polar(amplitude * (gains.empty() ? 1.0 : gains[t]), 0.4 + channel.turn * static_cast<double>(t));
        }
        ticks[t].weighted = std::complex<float>(amplitude * value);
        ticks[t].energy = static_cast<float>(channel.snr);
        ticks[t].keyDown = channel.hardKey && key[t] != 0;
    }
    return ticks;
}

std::string Read(const std::vector<SoftDecision> &ticks) {
    SequenceReader reader;
    const SequenceTiming timing{kDot, 3 * kDot, kDot, 3 * kDot, 4.6 * kDot};
    std::string text;
    for (const auto &character : reader.Read(ticks, timing)) {
        if (character.afterWordGap && !text.empty()) {
            text += ' ';
        }
        text += tolvane::morse::TextFor(character.pattern);
    }
    return text;
}

TEST(SequenceReaderTest, CleanKeyingReadsAsItsText) {
    for (const std::string text : {"CQ DE W1AW K", "5NN TU", "$5 @ 1:", "PARIS PARIS", "E", "EISH5"}) {
        EXPECT_EQ(Read(Receive(KeyingOf(text), {})), text);
    }
}

TEST(SequenceReaderTest, NoiseAloneReadsAsNothing) {
    // Ten seconds of noise as deep as the test below reads through, with
    // no hard marks and with the hard reading keying on noise.
    std::vector<int> silence(5000, 0);
    EXPECT_EQ(Read(Receive(silence, {0.5, 0, false, 7})), "");
    std::vector<int> noise(5000, 0);
    for (std::size_t t = 0; t < noise.size(); t += 97) {
        noise[t] = 1; // lone ticks, as a detector set low keys on noise
    }
    EXPECT_EQ(Read(Receive(noise, {0.5, 0, true, 8})), "");
    // Nor where the marks are said to flutter: a mark faded anywhere is no
    // likelier than a gap where nothing is heard.
    for (const auto &keying : {silence, noise}) {
        std::vector<SoftDecision> ticks = Receive(keying, {0.5, 0, true, 9});
        for (SoftDecision &tick : ticks) {
            tick.faded = true;
        }
        EXPECT_EQ(Read(ticks), "");
    }
}

// A mark's worth of tone 11.8 dB over the noise in a dot (about -3 dB in
// 500 Hz at 20 wpm), where about one dot in seventy read on its own comes
// out wrong: read whole the text comes through, better for the phase the
// marks around show (5.8 % without it). A tone turning 3 Hz off (at 500
// ticks a second) is too fast for that phase to be trusted, and must not
// be (98 % if it is).
TEST(SequenceReaderTest, ReadsThroughDeepNoise) {
    const std::string text = "W1AW DE DL1ABC = GM OM TNX FER CALL = UR RST 579 579 = NAME HANS = HW? KN";
    const struct {
        const char *what;
        double turn;
        double worst; // character error rate over the seeds
    } cases[] = {
        {"a steady tone", 0, 0.045},
        {"a tone 3 Hz off", 2 * 3.14159265358979 * 3 / 500, 0.10},
    };
    for (const auto &c : cases) {
        double errors = 0;
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            errors += tolvane::test::CharacterErrorRate(Read(Receive(KeyingOf(text), {0.5, c.turn, true, seed})), text);
        }
        EXPECT_LE(errors / 4, c.worst) << c.what;
    }
}

// Flutter: the middle dot of every dash faded to a fifth (-14 dB; the key
// up there), the level given that of the marks around. Taken as a mark of
// that level, the faded dot weighs as noise and each dash reads as two
// dots; where the ticks say the marks flutter, a block of it is a mark
// faded to anything, and the dashes are whole again.
TEST(SequenceReaderTest, DashesFadedInTheMiddleAreReadWholeWhereTheMarksFlutter) {
    const std::string text = "TEST MSG NR 5 = QRV 7.030 MHZ";
    const std::vector<int> key = KeyingOf(text);
    std::vector<double> gains(key.size(), 1.0);
    for (std::size_t t = 0; t + 3 * kDot <= key.size(); ++t) {
        if (key[t] != 0 && (t == 0 || key[t - 1] == 0) && key[t + 3 * kDot - 1] != 0) { // a dash begins
            std::fill(gains.begin() + static_cast<std::ptrdiff_t>(t + kDot),
                      gains.begin() + static_cast<std::ptrdiff_t>(t + 2 * kDot), 0.2);
        }
    }
    std::vector<SoftDecision> ticks = Receive(key, {}, gains);
    for (std::size_t t = 0; t < ticks.size(); ++t) {
        ticks[t].keyDown = ticks[t].keyDown && gains[t] == 1.0;
    }
    EXPECT_NE(Read(ticks), text) << "the fades cut no dash";
    for (SoftDecision &tick : ticks) {
        tick.faded = true;
    }
    EXPECT_EQ(Read(ticks), text);
}

// Through the timing decoder: a U whose dash noise pulled under the
// threshold at its start is heard by the key as I and T; read whole from
// the baseband it is a U again.
TEST(SequenceReaderTest, ACharacterTheKeyCutInTwoIsReadWhole) {
    TimingDecoder timing(0.002, 20); // 30 ticks a dit
    const std::string text = "TEST TEST TEST U TEST";
    const std::vector<int> key = KeyingOf(text);
    std::vector<SoftDecision> ticks = Receive(key, {});
    // The first two dots of U's dash: the gap before it two dots long, so
    // that the key hears a gap between characters.
    const std::size_t dash = KeyingOf("TEST TEST TEST U").size() - 250 - 6 * kDot;
    for (std::size_t t = dash; t < dash + kDot; ++t) {
        ticks[t].keyDown = false;
    }
    for (std::size_t t = 0; t < ticks.size(); ++t) {
        timing.Tick(ticks[t].keyDown, ticks[t], true);
    }
    timing.Flush();
    std::string read = timing.TakeText().text;
    read.erase(read.find_last_not_of(' ') + 1);
    EXPECT_EQ(read, text);
}

// Where the keying leaves it open whether one more dot was sent (a crash's
// tail heard an element gap after a character, a little over half as loud
// as the marks), the commoner character is read, not the letter of another
// language or the prosign the dot would make of it (C read Ç, V <SN>); a
// dot so faint still makes a common character of one (K, C), and one
// heard in full a seldom one. The ticks have no noise: what each weighs
// is the keying's own.
TEST(SequenceReaderTest, AFaintDotMakesNoSeldomCharacter) {
    const struct {
        const char *text; // keyed in full
        double lastGain;  // then one more dot, this loud
        const char *read;
    } cases[] = {
        {"C", 0.58, "C"}, {"V", 0.58, "V"}, {"K", 0.58, "C"}, {"C", 1.0, "\u00C7"}, {"V", 1.0, "<SN>"},
    };
    for (const auto &c : cases) {
        std::vector<int> key = KeyingOf(c.text);
        const std::size_t end = key.size() - 250 - 3 * kDot; // the last mark's end
        std::vector<double> gains(key.size(), 1.0);
        for (std::size_t t = end + kDot; t < end + 2 * kDot; ++t) {
            key[t] = 1;
            gains[t] = c.lastGain;
        }
        std::vector<SoftDecision> ticks(key.size());
        for (std::size_t t = 0; t < key.size(); ++t) {
            ticks[t].weighted = std::complex<float>(key[t] != 0 ? std::polar(gains[t], 0.4) : std::complex<double>{0, 0});
            ticks[t].energy = 1;
            ticks[t].keyDown = key[t] != 0;
        }
        EXPECT_EQ(Read(ticks), c.read) << c.text << " and a dot at " << c.lastGain;
    }
}

// Rayleigh fading of a Hz or two at a few dB over the noise: the level
// given (that of the peaks around) falls behind a gain that turns within
// a dot or two, and a dot fades far below the marks beside it. Here each
// dot that follows a dash within its character fades to a third (-10 dB;
// the key up there) where a dot holds 150 times the noise at the level
// given (about +6 dB in 500 Hz at 17 wpm). Weighed a quarter dot at a
// time, each block paying for a gain of its own, such a dot read as a
// gap in a third of the characters ("QRV" as "MTA V"); with one gain over
// the dot it keeps its character.
TEST(SequenceReaderTest, DotsFadedFarBelowTheirNeighboursKeepTheirCharacterWhereTheMarksFlutter) {
    const std::string text = "QRV 7.030 MHZ AT 1800Z = NAME HANS = QTH MUNICH";
    const std::vector<int> key = KeyingOf(text);
    std::vector<double> gains(key.size(), 1.0);
    for (std::size_t t = 2 * kDot; t + kDot < key.size(); ++t) {
        const bool dotStarts = key[t] != 0 && key[t - 1] == 0 && key[t + kDot] == 0;
        if (dotStarts && key[t - kDot - 1] != 0 && key[t - 3 * kDot] != 0) { // a dash a dot before
            std::fill(gains.begin() + static_cast<std::ptrdiff_t>(t), gains.begin() + static_cast<std::ptrdiff_t>(t + kDot),
                      0.3);
        }
    }
    double errors = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<SoftDecision> ticks = Receive(key, {5, 0, true, seed}, gains);
        for (std::size_t t = 0; t < ticks.size(); ++t) {
            ticks[t].keyDown = ticks[t].keyDown && gains[t] == 1.0;
            ticks[t].faded = true;
        }
        errors += tolvane::test::CharacterErrorRate(Read(ticks), text);
    }
    EXPECT_LE(errors / 4, 0.05);
}

// Rayleigh fading at +15 dB: where a dot holds 600 times the noise at the
// level given, a dot between two marks of its character faded to a fifth
// (-14 dB; the key up there) leaves a gap of three dots whose middle
// holds a little of the tone, and the character could read as two ("S"
// as "EE", "5" as "IE"...). Each character costing more where the marks
// flutter, the characters stay whole (8 % CER before, over the seeds).
TEST(SequenceReaderTest, ACharacterWithADotFadedBetweenItsMarksStaysWholeWhereTheMarksFlutter) {
    const std::string text = "TEST QRV 5NN = HW? VVV SK";
    const std::vector<int> key = KeyingOf(text);
    std::vector<double> gains(key.size(), 1.0);
    std::size_t lastFaded = 0;
    for (std::size_t t = 2 * kDot; t + 3 * kDot < key.size(); ++t) {
        const bool dotStarts = key[t] != 0 && key[t - 1] == 0 && key[t + kDot] == 0;
        // A mark a dot's gap before and after it, and none of them faded.
        if (dotStarts && key[t - kDot - 1] != 0 && key[t + 2 * kDot] != 0 && t > lastFaded + 2 * kDot) {
            lastFaded = t + kDot;
            std::fill(gains.begin() + static_cast<std::ptrdiff_t>(t), gains.begin() + static_cast<std::ptrdiff_t>(t + kDot),
                      0.2);
        }
    }
    double errors = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<SoftDecision> ticks = Receive(key, {20, 0, true, seed}, gains);
        for (std::size_t t = 0; t < ticks.size(); ++t) {
            ticks[t].keyDown = ticks[t].keyDown && gains[t] == 1.0;
            ticks[t].faded = true;
        }
        errors += tolvane::test::CharacterErrorRate(Read(ticks), text);
    }
    EXPECT_LE(errors / 4, 0.02);
}

} // namespace
