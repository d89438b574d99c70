// SPDX-License-Identifier: MIT
// The decoder on what real receivers and the toolkit itself give it: the
// tool's own clean output (no noise at all, hard or shaped keying), static
// crashes and fast fading. A handful of strong cases; bench/decode_quality
// measures each condition over many drawn files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "engine.h"
#include "morse_signal.h"

namespace {

using tolvane::test::CharacterErrorRate;
using tolvane::test::Conditions;
using tolvane::test::Station;

// Through the library in blocks of a few hundred samples, as a host feeds it.
std::string Decode(const std::vector<float> &samples, double rate) {
    MorseDecoder *decoder = nullptr;
    EXPECT_EQ(MorseDecoderCreate(static_cast<int32_t>(rate), 0, 0, &decoder), TOLVANE_MORSE_DECODE_OK);
    std::string text;
    char piece[256];
    for (std::size_t at = 0; at < samples.size(); at += 700) {
        const auto n = static_cast<int32_t>(std::min<std::size_t>(700, samples.size() - at));
        EXPECT_EQ(MorseDecoderFeedFloat(decoder, samples.data() + at, n), TOLVANE_MORSE_DECODE_OK);
    }
    EXPECT_EQ(MorseDecoderFlush(decoder), TOLVANE_MORSE_DECODE_OK);
    for (int32_t n; (n = MorseDecoderRead(decoder, piece, sizeof piece)) > 0;) {
        text.append(piece, static_cast<std::size_t>(n));
    }
    MorseDecoderDestroy(decoder);
    return text;
}

struct MemorySink final : tolvane::synth::SampleSink {
    bool Write(const int16_t *samples, std::size_t count) override {
        data.insert(data.end(), samples, samples + count);
        return true;
    }
    std::vector<int16_t> data;
};

// What `tolvane-morse send -w WPM -f TONE [-R 5] TEXT` writes, as read back.
std::vector<float> SendOutput(const std::string &text, double wpm, double toneHz, double riseSeconds) {
    tolvane::synth::SynthSettings settings;
    settings.wpm = wpm;
    settings.toneHz = toneHz;
    settings.riseSeconds = riseSeconds;
    const std::u32string wide(text.begin(), text.end());
    std::u32string skipped;
    MemorySink sink;
    tolvane::synth::SynthState state;
    tolvane::synth::BeginSynthesis(state, settings, sink);
    EXPECT_TRUE(tolvane::synth::SendText(state, tolvane::synth::ReadText(wide, skipped)));
    std::vector<float> samples;
    for (const int16_t v : sink.data) {
        samples.push_back(static_cast<float>(v) / 32768.0f);
    }
    return samples;
}

// `text` at 20 wpm and 700 Hz among static crashes (four a second) at
// `snrDb`, as the decoder reads it. The tone is quiet enough that a crash
// 40 times the noise is not clipped.
std::string DecodeAmongCrashes(const std::string &text, double snrDb, uint32_t seed) {
    Conditions conditions;
    conditions.snrDb = snrDb;
    conditions.crashesPerSecond = 4;
    conditions.seed = seed;
    const Station station{text, {20}, 700, 0.01, 0.5};
    return Decode(Render({station}, conditions), conditions.sampleRate);
}

// The mean CER of `text` at 20 wpm and 700 Hz over the draws 1..`draws` of
// `conditions`; `read` gets each output, one a line, for a failure's
// message.
double MeanCerOverDraws(const char *text, Conditions conditions, int draws, std::string &read) {
    const Station station{text, {20}, 700, 0.5, 0.5};
    double sum = 0;
    for (int seed = 1; seed <= draws; ++seed) {
        conditions.seed = static_cast<uint32_t>(seed);
        const std::string decoded = Decode(Render({station}, conditions), conditions.sampleRate);
        sum += CharacterErrorRate(decoded, text);
        read += "\n" + decoded;
    }
    return sum / draws;
}

// With no noise at all every estimate still has a floor: the tone is not
// taken from a keying sideband, a hard-keyed mark whose phase jumps at each
// dit stays one mark, and the sender starts where its first mark is.
TEST(DecodeReceiverTest, TheToolsOwnCleanOutputDecodesExactly) {
    const struct {
        const char *text;
        double wpm;
        double toneHz;
        double riseSeconds;
    } cases[] = {
        // Each dit starts at phase zero: the phase turns half a cycle
        // between the dits of a dash (read as 74 wpm, dashes as "O").
        {"G3ABC DE VK2XYZ/MM 5NN 14 K", 20, 708, 0},
        {"CQ CQ CQ DE W1AW/P W1AW/P K", 12, 466, 0},
        // The tone finder took a sideband 78 Hz off for the tone.
        {"QRZ? DE SM5ABC SM5ABC K = 'HI' (TU) \"OK\" $5 @ HOME; 1: 2 _ END!", 27, 860, 0.005},
        // The first seconds were taken for noise and cut.
        {"QST QST DE K1ABC = TEST MSG NR 5 = QRV 7.030 MHZ AT 1800Z = 73 ES GL +", 26, 848, 0.005},
        {"DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300, ANT DIPOLE = WX SUNNY 25C = 73 <SK>", 20, 917,
         0.005},
    };
    for (const auto &c : cases) {
        const std::string text = Decode(SendOutput(c.text, c.wpm, c.toneHz, c.riseSeconds), 8000);
        EXPECT_EQ(CharacterErrorRate(text, c.text), 0)
            << "-w " << c.wpm << " -f " << c.toneHz << " -R " << c.riseSeconds * 1000 << "\n" << text;
    }
}

// Static crashes 20 to 40 times the noise, a few a second: each would ring
// through the narrow filter as a mark (and did: 150 % CER with no blanker).
TEST(DecodeReceiverTest, StaticCrashesAreBlankedBeforeTheFilter) {
    const char text[] = "W1AW DE DL1ABC = GM OM TNX FER CALL = UR RST 579 579 = NAME HANS HANS";
    const struct {
        double snrDb;
        double maxCer;
    } cases[] = {{12, 0.05}, {6, 0.08}};
    for (const auto &c : cases) {
        const std::string decoded = DecodeAmongCrashes(text, c.snrDb, 5);
        EXPECT_LE(CharacterErrorRate(decoded, text), c.maxCer) << c.snrDb << " dB: " << decoded;
    }
}

// Rayleigh fading with no noise to speak of: the level moves within a
// character, a faded mark stands below its neighbours yet far above the
// noise (39 % CER at 1 Hz when judged against the marks of 3 dits around).
TEST(DecodeReceiverTest, MarksInFastFadingAreJudgedAgainstTheirOwnLevel) {
    const char text[] =
        "W1AW DE DL1ABC = GM OM TNX FER CALL = UR RST 579 579 = NAME HANS HANS = QTH MUNICH = HW? W1AW DE DL1ABC KN";
    const struct {
        double dopplerHz;
        double maxCer;
    } cases[] = {{0.5, 0.12}, {1, 0.3}};
    for (const auto &c : cases) {
        Conditions conditions;
        conditions.snrDb = 40;
        conditions.rayleighHz = c.dopplerHz;
        conditions.seed = 5;
        const Station station{text, {20}, 700, 0.5, 0.5};
        const std::string decoded = Decode(Render({station}, conditions), conditions.sampleRate);
        EXPECT_LE(CharacterErrorRate(decoded, text), c.maxCer) << c.dopplerHz << " Hz: " << decoded;
    }
}

// Polar flutter on a weak signal (1 Hz Rayleigh fading, +6 dB): a mark
// faded into the noise is weighed over half a dot at a time, which holds
// enough of it to be told from noise, where a quarter dot did not (32 %
// CER over these twelve draws, now 28 %).
TEST(DecodeReceiverTest, WeakMarksInFlutterAreWeighedOverHalfADot) {
    const char text[] = "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300 = 73 <SK>";
    Conditions conditions;
    conditions.snrDb = 6;
    conditions.rayleighHz = 1;
    std::string read;
    EXPECT_LE(MeanCerOverDraws(text, conditions, 12, read), 0.30) << read;
}

// Aurora flutter (5 Hz Rayleigh fading, +20 dB) from the first mark: the
// first seconds are read knowing that the marks flutter, where before the
// swing had shown over the first marks they were read as a steady
// signal's, and the first word of a CQ was misread in 10 of these 12
// draws (C7, 6Q, KE=, *MA).
TEST(DecodeReceiverTest, TheFirstWordInFastFadingIsReadAsFading) {
    const char text[] = "CQ CQ CQ DE W1AW/P W1AW/P K";
    int right = 0;
    std::string wrong;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Conditions conditions;
        conditions.snrDb = 20;
        conditions.rayleighHz = 5;
        conditions.seed = seed;
        const Station station{text, {25}, 700, 0.5, 0.5};
        const std::string decoded = Decode(Render({station}, conditions), conditions.sampleRate);
        if (decoded.rfind("CQ ", 0) == 0) {
            ++right;
        } else {
            wrong += " [" + decoded + "]";
        }
    }
    EXPECT_GE(right, 10) << wrong;
}

// What a real receiver adds, on draws the decoder once read poorly:
// - polar flutter at +15 dB: a mark faded within a few dits of a loud one
//   is judged against the peak of a dit around it, not against the level
//   of the last seconds (the fallback where the loud one left too few
//   values above half the peak of 3 dits around): 40 % and 34 % CER;
// - static crashes: a blank's fill is not heard, and the keying around it
//   is read whole, where the fill had made or joined marks: 51 % and 22 %;
//   the crash's tail after it is heard through the crash's noise, and a
//   mark mostly under a blank is read where the timing calls for it (16,
//   17 and 20 % while the tail was not heard, nor a mark read unless two
//   fifths of it were).
TEST(DecodeReceiverTest, FlutterAndCrashesAreReadThrough) {
    const char text[] = "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300, ANT DIPOLE = WX SUNNY 25C";
    const struct {
        const char *name;
        double rayleighHz;
        double crashesPerSecond;
        double snrDb;
        double amplitude; // crashes 40 times the noise are not clipped
        uint32_t seed;
        double maxCer;
    } cases[] = {
        {"flutter", 1, 0, 15, 0.5, 2, 0.14},
        {"flutter", 1, 0, 15, 0.5, 3, 0.14},
        {"flutter", 5, 0, 20, 0.5, 2, 0.25},
        {"flutter", 5, 0, 20, 0.5, 3, 0.25},
        {"crashes", 0, 4, 6, 0.01, 1, 0.30},
        {"crashes", 0, 3, 12, 0.01, 7, 0.18},
        {"crashes", 0, 4, 12, 0.01, 1, 0.05},
        {"crashes", 0, 4, 6, 0.01, 4, 0.08},
        {"crashes", 0, 4, 6, 0.01, 15, 0.05},
    };
    for (const auto &c : cases) {
        Conditions conditions;
        conditions.snrDb = c.snrDb;
        conditions.rayleighHz = c.rayleighHz;
        conditions.crashesPerSecond = c.crashesPerSecond;
        conditions.seed = c.seed;
        const Station station{text, {20}, 700, c.amplitude, 0.5};
        const std::string decoded = Decode(Render({station}, conditions), conditions.sampleRate);
        const double cer = CharacterErrorRate(decoded, text);
        EXPECT_LE(cer, c.maxCer) << c.name << ", +" << c.snrDb << " dB, seed " << c.seed << ": " << decoded;
    }
}

// A crash in the silence after the last word, or in a word gap, rang
// through the blanker's fill as a lone dot: an E after the text (K E,
// + E; 7 to 15 % CER) or in a gap (5E=). A crash's tail heard little is no
// word of one letter.
TEST(DecodeReceiverTest, LoneCrashesAfterAndBetweenWordsAreNoCharacters) {
    const struct {
        const char *text;
        double snrDb;
        uint32_t seed;
        double maxCer;
    } cases[] = {
        {"CQ CQ CQ DE W1AW/P W1AW/P K", 6, 1, 0.0},
        {"QST DE K1ABC = TEST MSG NR 5 = 73 ES GL +", 12, 9, 0.12},
        {"QST DE K1ABC = TEST MSG NR 5 = 73 ES GL +", 6, 32, 0.17},
        {"QST DE K1ABC = TEST MSG NR 5 = 73 ES GL +", 6, 5, 0.06},
    };
    for (const auto &c : cases) {
        const std::string decoded = DecodeAmongCrashes(c.text, c.snrDb, c.seed);
        const std::string text = c.text;
        const std::string lastWord = text.substr(text.rfind(' ') + 1);
        // (npos + 1 is 0: nothing read, or one word only)
        const std::string trimmed = decoded.substr(0, decoded.find_last_not_of(" \n") + 1);
        const std::string readLast = trimmed.substr(trimmed.find_last_of(" \n") + 1);
        EXPECT_EQ(readLast, lastWord) << "+" << c.snrDb << " dB, seed " << c.seed << ": " << decoded;
        EXPECT_LE(CharacterErrorRate(decoded, text), c.maxCer)
            << "+" << c.snrDb << " dB, seed " << c.seed << ": " << decoded;
    }
}

// A blank that covers the gap between two dots (or the middle of a dash)
// left nothing to tell a dash from dot, gap, dot while what it filled was
// weighed as nothing: both fit the timing, and H R was read H N or S R,
// HPE S PE, one character a crash. What came there, the crash with it, is
// weighed through the crash's noise: little, but enough for a gap of a
// dit against a mark.
TEST(DecodeReceiverTest, WhatABlankFilledIsWeighedThroughTheCrash) {
    const struct {
        const char *text;
        double snrDb;
        uint32_t seed;
        double maxCer; // one character wrong at most (2 to 7 before)
    } cases[] = {
        {"UR RST 599 HR IN SEATTLE ES WX IS FINE", 12, 37, 0.03}, {"UR RST 599 HR IN SEATTLE ES WX IS FINE", 12, 38, 0.03},
        {"UR RST 599 HR IN SEATTLE ES WX IS FINE", 6, 10, 0.03},  {"UR RST 599 HR IN SEATTLE ES WX IS FINE", 6, 51, 0.03},
        {"R R TNX FB OM ES HPE CUAGN", 12, 13, 0.04},             {"R R TNX FB OM ES HPE CUAGN", 6, 8, 0.04},
    };
    for (const auto &c : cases) {
        const std::string decoded = DecodeAmongCrashes(c.text, c.snrDb, c.seed);
        EXPECT_LE(CharacterErrorRate(decoded, c.text), c.maxCer)
            << "+" << c.snrDb << " dB, seed " << c.seed << ": " << decoded;
    }
}

// Among crashes the keying is read whole, but the first word was read by
// its marks' lengths: too few crashes had come yet to say so, and the way
// of reading changed only at the next word gap. Each crash in it made a
// character wrong (CQ read CO, C QI; QST KEET, QEET), three times as often
// as in the rest.
TEST(DecodeReceiverTest, TheFirstWordAmongCrashesIsReadWhole) {
    const struct {
        const char *text;
        uint32_t seed;
    } cases[] = {
        {"CQ CQ DE W1AW W1AW K", 5}, {"CQ CQ DE W1AW W1AW K", 12}, {"CQ CQ DE W1AW W1AW K", 21},
        {"QST QST DE K1ABC K", 3},   {"QST QST DE K1ABC K", 19},   {"QST QST DE K1ABC K", 26},
    };
    for (const auto &c : cases) {
        const std::string decoded = DecodeAmongCrashes(c.text, 12, c.seed);
        const std::string text = c.text;
        // One character wrong at most (two or three before).
        EXPECT_LE(CharacterErrorRate(decoded, text), 1.0 / static_cast<double>(text.size()) + 1e-9)
            << "seed " << c.seed << ": " << decoded;
    }
}

} // namespace

// Behind a receiver's AGC a crash is flattened to a few dB over the noise
// after its first milliseconds, too little for the blanker, while it hides
// the tone many times over, and the marks after it come out faint for a
// second: the gain each crash took is given back before the blanker (which
// then hears the crash as loud as it came), what is left of it heard
// through the rise of the noise beside the tone. The mean over a dozen
// files is held (0.32 with neither; 0.28 with the noise rise alone; 0.05
// with both).
TEST(DecodeReceiverTest, CrashesBehindAnAgcAreHeardThroughTheNoiseRise) {
    const char text[] = "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300, ANT DIPOLE = WX SUNNY 25C";
    Conditions conditions;
    conditions.snrDb = 10;
    conditions.crashesPerSecond = 3;
    conditions.agcAttackMs = 2;
    conditions.agcDecayMs = 400;
    std::string read;
    EXPECT_LE(MeanCerOverDraws(text, conditions, 12, read), 0.08) << read;
}

// Slow fading (QSB) 15 dB deep on a weak signal, +6 dB at the peak, -9 dB
// in the troughs, with and without a receiver's AGC: a mark in a trough is
// weighed at the level the marks are heard at there, from their power over
// the last fifth of a second, where the level of the loud marks seconds
// before (four times as high) had weighed it as a gap (0.42, 0.40 and 0.41
// CER before, 0.33, 0.33 and 0.32 after); and keyed against it, where that
// level had held the key up through the trough (0.27, 0.28 and 0.28). A
// dozen draws each, their mean held.
TEST(DecodeReceiverTest, MarksInASlowFadeAreWeighedAtTheLevelHeard) {
    const char text[] = "DL1ABC DE W1AW = R R TNX HANS = UR RST 599 = RIG IS IC-7300, ANT DIPOLE = WX SUNNY 25C";
    const struct {
        const char *name;
        bool agc;
        double fadeHz;
        double maxMeanCer;
    } cases[] = {{"no AGC", false, 0.2, 0.31}, {"AGC", true, 0.2, 0.31}, {"AGC, slower", true, 0.12, 0.31}};
    for (const auto &c : cases) {
        Conditions conditions;
        conditions.snrDb = 6;
        conditions.fadeDb = 15;
        conditions.fadeHz = c.fadeHz;
        if (c.agc) {
            conditions.agcAttackMs = 2;
            conditions.agcDecayMs = 400;
        }
        std::string read;
        EXPECT_LE(MeanCerOverDraws(text, conditions, 12, read), c.maxMeanCer) << c.name << read;
    }
}
