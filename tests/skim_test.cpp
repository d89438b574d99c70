// SPDX-License-Identifier: MIT
// The skimmer through the library: generated band recordings with several
// stations at once, and bands with no station in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "morse_signal.h"
#include "skimmer_spots.h"

namespace {

using tolvane::test::Conditions;
using tolvane::test::Station;

struct Heard {
    float toneHz;
    std::string text;
};

std::vector<Heard> Skim(const std::vector<float> &samples, int32_t rate) {
    MorseSkimmer *skimmer = nullptr;
    EXPECT_EQ(MorseSkimmerCreate(rate, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    std::vector<Heard> heard;
    const auto collect = [&] {
        MorseSkimmerSignal signals[32];
        signals[0].size = sizeof signals[0];
        const int32_t count = MorseSkimmerSignals(skimmer, signals, 32);
        EXPECT_GE(count, 0);
        for (int32_t i = 0; i < std::min(count, 32); ++i) {
            auto known = std::find_if(heard.begin(), heard.end(), [&](const Heard &h) {
                return std::abs(h.toneHz - signals[i].toneHz) < 15;
            });
            if (known == heard.end()) {
                heard.push_back({signals[i].toneHz, ""});
                known = heard.end() - 1;
            }
            char text[128];
            for (int32_t n; (n = MorseSkimmerRead(skimmer, signals[i].id, text, sizeof text)) > 0;) {
                known->text.append(text, static_cast<std::size_t>(n));
            }
        }
    };
    for (std::size_t at = 0; at < samples.size(); at += 4096) {
        EXPECT_EQ(MorseSkimmerFeedFloat(skimmer, samples.data() + at,
                                        static_cast<int32_t>(std::min<std::size_t>(4096, samples.size() - at))),
                  TOLVANE_MORSE_DECODE_OK);
        collect();
    }
    EXPECT_EQ(MorseSkimmerFlush(skimmer), TOLVANE_MORSE_DECODE_OK);
    collect();
    MorseSkimmerDestroy(skimmer);
    heard.erase(std::remove_if(heard.begin(), heard.end(), [](const Heard &h) { return h.text.empty(); }), heard.end());
    return heard;
}

const char *const kTexts[] = {"CQ TEST DL1ABC DL1ABC TEST", "CQ CQ DE W1AW W1AW K", "TEST F5XYZ F5XYZ",
                              "CQ DX DE JA1ABC JA1ABC K",   "QRZ? DE G3ABC G3ABC",  "CQ TEST OK1XYZ OK1XYZ",
                              "DE VK2ABC VK2ABC 599 K",     "CQ SM5ABC SM5ABC TEST"};

TEST(SkimTest, BandsOfStationsAreEachDecoded) {
    const struct {
        const char *what;
        std::vector<double> tones;
        std::vector<double> wpm;
        std::vector<double> starts;
        double snrDb;
        int rate;
        double maxCer;
    } cases[] = {
        {"eight stations 60 Hz apart and more, +10 dB, 48 kHz",
         {450, 700, 760, 1100, 1500, 1800, 2200, 2550}, {15, 20, 25, 30, 35, 22, 28, 18},
         {0.5, 1.8, 3.1, 4.4, 5.7, 7.0, 8.3, 9.6}, 10, 48000, 0.05},
        {"two stations 50 Hz apart, +15 dB", {1000, 1050}, {22, 26}, {0.5, 1.0}, 15, 8000, 0.05},
        {"a station that comes in late", {800, 1400}, {20, 24}, {0.5, 12.0}, 12, 8000, 0.05},
        // Strong keying has sidebands a decoder beside it reads as a weak signal.
        {"strong stations, +20 dB", {700, 1100, 1480}, {20, 30, 35}, {0.5, 1.0, 1.5}, 20, 8000, 0.05},
    };
    for (const auto &c : cases) {
        std::vector<Station> stations;
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            tolvane::test::Keying keying{c.wpm[i], 0, 0, 7, 0, 0, static_cast<uint32_t>(i + 1)};
            stations.push_back({kTexts[i], keying, c.tones[i], 0.12, c.starts[i]});
        }
        Conditions conditions;
        conditions.sampleRate = c.rate;
        conditions.snrDb = c.snrDb;
        conditions.tailSeconds = 2;
        const std::vector<Heard> heard = Skim(Render(stations, conditions), c.rate);
        EXPECT_EQ(heard.size(), c.tones.size()) << c.what;
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            const auto found = std::find_if(heard.begin(), heard.end(),
                                            [&](const Heard &h) { return std::abs(h.toneHz - c.tones[i]) < 10; });
            ASSERT_NE(found, heard.end()) << c.what << ": " << c.tones[i] << " Hz";
            EXPECT_LE(tolvane::test::CharacterErrorRate(found->text, kTexts[i]), c.maxCer)
                << c.what << ": " << c.tones[i] << " Hz: " << found->text;
        }
    }
}

// Hard keying (no rise and fall) puts clicks across the whole band at every
// edge, and a strong station leaks into every filter near it: each station
// must still be one signal, and nothing else a signal.
TEST(SkimTest, NoPhantomOnHardKeyedStations) {
    const struct {
        const char *what;
        std::vector<double> tones;
        std::vector<double> amplitudes; // the first at the SNR
        double snrDb;
        double maxCer;
    } cases[] = {
        {"one station, no noise", {700}, {0.8}, std::numeric_limits<double>::infinity(), 0.05},
        // In a station's own gaps its neighbours key too, 12-20 dB below
        // its marks: in the mix to baseband a strong tone far off is as
        // strong as the marks until the running mean takes it out, and one
        // near keys through the mean as it turns on.
        {"three at +30, +34 and +38 dB", {500, 1100, 1900}, {0.1, 0.16, 0.25}, 30, 0.05},
        {"two 50 Hz apart, +25 dB", {1000, 1050}, {0.3, 0.3}, 25, 0.05},
        {"+38 dB, and +18 dB 250 Hz away", {900, 1150}, {0.6, 0.06}, 38, 0.05},
    };
    for (const auto &c : cases) {
        std::vector<Station> stations;
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            tolvane::test::Keying keying{30.0 - 4 * static_cast<double>(i), 0, 0, 5, 0, 0, static_cast<uint32_t>(i + 1)};
            stations.push_back({kTexts[i], keying, c.tones[i], c.amplitudes[i], 0.5 + 0.7 * static_cast<double>(i)});
        }
        Conditions conditions;
        conditions.riseMs = 0;
        conditions.snrDb = c.snrDb;
        conditions.tailSeconds = 2;
        const std::vector<Heard> heard = Skim(Render(stations, conditions), 8000);
        std::string all;
        for (const Heard &h : heard) {
            all += std::to_string(static_cast<int>(h.toneHz)) + " Hz: " + h.text + "\n";
        }
        EXPECT_EQ(heard.size(), c.tones.size()) << c.what << ":\n" << all;
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            const auto found = std::find_if(heard.begin(), heard.end(),
                                            [&](const Heard &h) { return std::abs(h.toneHz - c.tones[i]) < 10; });
            ASSERT_NE(found, heard.end()) << c.what << ": " << c.tones[i] << " Hz:\n" << all;
            EXPECT_LE(tolvane::test::CharacterErrorRate(found->text, kTexts[i]), c.maxCer)
                << c.what << ": " << c.tones[i] << " Hz: " << found->text;
        }
    }
}

// Two stations that start keying at once rise together over the seconds
// a shadow is judged on: a station far below a louder one and well off it
// is still a station, read once (let go as a shadow and found again, it
// read its first seconds twice).
TEST(SkimTest, StationsStartingTogetherAreNoShadows) {
    const struct {
        std::vector<double> tones;
        std::vector<double> amplitudes;
        std::vector<double> wpm;
    } cases[] = {
        {{600, 2200}, {0.06, 0.6}, {36, 38}},
        {{600, 2200}, {0.08, 0.6}, {30, 32}},
        {{800, 2000}, {0.05, 0.5}, {25, 25}},
        {{500, 2500}, {0.07, 0.7}, {36, 20}},
    };
    for (const auto &c : cases) {
        std::vector<Station> stations;
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            tolvane::test::Keying keying{c.wpm[i], 0, 0, 7, 0, 0, static_cast<uint32_t>(i + 1)};
            stations.push_back({std::string(kTexts[i]) + " " + kTexts[i + 2], keying, c.tones[i], c.amplitudes[i], 1.0});
        }
        Conditions conditions;
        conditions.snrDb = 15;
        conditions.tailSeconds = 2;
        const std::vector<Heard> heard = Skim(Render(stations, conditions), 8000);
        for (std::size_t i = 0; i < c.tones.size(); ++i) {
            const auto found = std::find_if(heard.begin(), heard.end(),
                                            [&](const Heard &h) { return std::abs(h.toneHz - c.tones[i]) < 10; });
            ASSERT_NE(found, heard.end()) << c.tones[i] << " Hz";
            EXPECT_LE(tolvane::test::CharacterErrorRate(found->text, stations[i].text), 0.05)
                << c.tones[i] << " Hz: " << found->text;
        }
    }
}

// A station within a skirt's width of one about 9 dB louder is a station
// where it keys as a sender and not with the louder one: read once, whole
// (let go as the louder one's skirt, it was found again and read its last
// seconds twice).
TEST(SkimTest, AWeakStationBesideALoudOneIsReadOnce) {
    const struct {
        double weakHz, loudHz;
        double weakAmplitude, loudAmplitude;
        double weakWpm, loudWpm;
        double riseMs;
    } cases[] = {
        {1200, 1310, 0.18, 0.5, 28, 18, 5},
        {1000, 1118, 0.19, 0.5, 35, 25, 0},
        {1000, 1112, 0.21, 0.6, 30, 20, 5},
        {1000, 1110, 0.22, 0.6, 30, 20, 5},
    };
    for (const auto &c : cases) {
        const std::vector<Station> stations = {
            {std::string(kTexts[1]) + " " + kTexts[3], {c.weakWpm, 0, 0, 7, 0, 0, 1}, c.weakHz, c.weakAmplitude, 1.0},
            {std::string(kTexts[0]) + " " + kTexts[2] + " " + kTexts[5], {c.loudWpm, 0, 0, 7, 0, 0, 2}, c.loudHz,
             c.loudAmplitude, 0.5}};
        Conditions conditions;
        conditions.snrDb = 12;
        conditions.riseMs = c.riseMs;
        conditions.tailSeconds = 2;
        const std::vector<Heard> heard = Skim(Render(stations, conditions), 8000);
        for (const Station &station : stations) {
            const auto found = std::find_if(heard.begin(), heard.end(),
                                            [&](const Heard &h) { return std::abs(h.toneHz - station.toneHz) < 10; });
            ASSERT_NE(found, heard.end()) << station.toneHz << " Hz beside " << c.loudHz;
            EXPECT_LE(tolvane::test::CharacterErrorRate(found->text, station.text), 0.05)
                << station.toneHz << " Hz: " << found->text;
        }
    }
}

TEST(SkimTest, NoiseHumAndCarriersAreNoStations) {
    Conditions noise;
    noise.snrDb = 0; // the noise of a 0 dB signal
    Conditions hum = noise;
    hum.snrDb = 20;
    hum.humAmplitude = 0.2;
    Conditions carrier = hum;
    carrier.humAmplitude = 0;
    carrier.carrierHz = 1234;
    carrier.carrierAmplitude = 0.3;
    for (const Conditions &conditions : {noise, hum, carrier}) {
        const Station silent{"", {20}, 700, 0.5, 30.0};
        EXPECT_TRUE(Skim(Render({silent}, conditions), 8000).empty());
    }
}

TEST(SkimTest, CallsHeardCallingAreSpottedOnceWithTheirSignal) {
    Conditions conditions;
    conditions.snrDb = 12;
    conditions.tailSeconds = 2;
    const auto band = Render({Station{"CQ CQ DE W1AW K", {22, 0, 0, 7, 0, 0, 1}, 700, 0.2, 0.5},
                              Station{"QRZ? DE F5XYZ K CQ CQ DE W1AW K", {26, 0, 0, 7, 0, 0, 2}, 1500, 0.2, 1.0}},
                             conditions);
    MorseSkimmer *skimmer = nullptr;
    ASSERT_EQ(MorseSkimmerCreate(8000, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    std::vector<MorseSkimmerSpot> spots;
    const auto take = [&] { tolvane::test::TakeSpots(skimmer, spots); };
    for (std::size_t at = 0; at < band.size(); at += 800) {
        ASSERT_EQ(MorseSkimmerFeedFloat(skimmer, band.data() + at,
                                        static_cast<int32_t>(std::min<std::size_t>(800, band.size() - at))),
                  TOLVANE_MORSE_DECODE_OK);
        take();
    }
    ASSERT_EQ(MorseSkimmerFlush(skimmer), TOLVANE_MORSE_DECODE_OK);
    take();
    MorseSkimmerSignal signals[8];
    signals[0].size = sizeof signals[0];
    const int32_t count = MorseSkimmerSignals(skimmer, signals, 8);
    MorseSkimmerDestroy(skimmer);
    // W1AW in an exact CQ, twice 800 Hz apart; F5XYZ read once, not in a CQ.
    ASSERT_EQ(spots.size(), 2u);
    for (const MorseSkimmerSpot &spot : spots) {
        EXPECT_STREQ(spot.call, "W1AW");
        EXPECT_STREQ(spot.kind, "CQ");
        EXPECT_EQ(spot.size, sizeof spot);
        EXPECT_GT(spot.seconds, 2.0);
        EXPECT_LT(spot.seconds, static_cast<double>(band.size()) / 8000);
        const auto signal = std::find_if(signals, signals + std::min(count, 8),
                                         [&](const MorseSkimmerSignal &s) { return s.id == spot.id; });
        ASSERT_NE(signal, signals + std::min(count, 8)) << "the spot's signal";
        EXPECT_NEAR(spot.toneHz, signal->toneHz, 1.0f);
        EXPECT_NEAR(spot.wpm, signal->wpm, 2.0f);
    }
    EXPECT_NEAR(spots[0].toneHz, 700.0f, 10.0f);
    EXPECT_NEAR(spots[1].toneHz, 1500.0f, 10.0f);
}

// A CQ that ends with the call: spotted once its sender has stopped for a
// while, not only when its signal is let go (20 s on) or the input ends. At
// 4 and 6 dB the decoder reads whole and writes no space after the last
// word; at 20 dB it does, and the call is still spotted once.
TEST(SkimTest, ACqEndingWithTheCallIsSpottedSoonAfterItEnds) {
    constexpr double kSoonSeconds = 6;
    for (const double snrDb : {4.0, 6.0, 20.0}) {
        Conditions conditions;
        conditions.snrDb = snrDb;
        conditions.tailSeconds = 15;
        const Station station{"TEST DL1ABC DL1ABC", {18, 0, 0, 7, 0, 0, 3}, 900, 0.5, 1.0};
        const auto band = Render({station}, conditions);
        MorseSkimmer *skimmer = nullptr;
        ASSERT_EQ(MorseSkimmerCreate(8000, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
        std::vector<MorseSkimmerSpot> spots;
        for (std::size_t at = 0; at < band.size(); at += 800) {
            ASSERT_EQ(MorseSkimmerFeedFloat(skimmer, band.data() + at,
                                            static_cast<int32_t>(std::min<std::size_t>(800, band.size() - at))),
                      TOLVANE_MORSE_DECODE_OK);
            tolvane::test::TakeSpots(skimmer, spots);
        }
        MorseSkimmerDestroy(skimmer); // not flushed: the input goes on
        ASSERT_EQ(spots.size(), 1u) << snrDb << " dB";
        EXPECT_STREQ(spots[0].call, "DL1ABC") << snrDb << " dB";
        EXPECT_LT(spots[0].seconds, EndSeconds(station) + kSoonSeconds) << snrDb << " dB";
    }
}

// A lone station's first text as the skimmer gives it out, fed a
// twentieth of a second at a time, and how far into the band it came.
struct FirstText {
    double seconds = -1; // none
    std::string text;
};

FirstText FirstTextOf(const Station &station, const Conditions &conditions) {
    const auto band = Render({station}, conditions);
    MorseSkimmer *skimmer = nullptr;
    EXPECT_EQ(MorseSkimmerCreate(8000, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    constexpr std::size_t kBlock = 400; // a twentieth of a second
    FirstText first;
    for (std::size_t at = 0; at < band.size() && first.seconds < 0; at += kBlock) {
        const std::size_t n = std::min(kBlock, band.size() - at);
        EXPECT_EQ(MorseSkimmerFeedFloat(skimmer, band.data() + at, static_cast<int32_t>(n)), TOLVANE_MORSE_DECODE_OK);
        MorseSkimmerSignal signals[8];
        signals[0].size = sizeof signals[0];
        const int32_t count = MorseSkimmerSignals(skimmer, signals, 8);
        EXPECT_GE(count, 0);
        for (int32_t i = 0; i < std::min(count, 8); ++i) {
            char got[128];
            for (int32_t m; (m = MorseSkimmerRead(skimmer, signals[i].id, got, sizeof got)) > 0;) {
                first.text.append(got, static_cast<std::size_t>(m));
            }
        }
        if (first.text.find_first_not_of(' ') != std::string::npos) {
            first.seconds = static_cast<double>(at + n) / conditions.sampleRate;
        }
    }
    MorseSkimmerDestroy(skimmer);
    return first;
}

// A station's first word comes out soon after its first character, at slow
// speeds too (where two words take several seconds): a skimmer's operator
// sees a new station within seconds, not once its timing is all known. A
// weak one (judged on more marks) too: its first characters, read right,
// come out as soon. At 12-13 wpm twelve marks take over 4 s: the first
// eight, all fitting, are enough.
TEST(SkimTest, AStationsFirstWordComesOutSoonAfterItsFirstCharacter) {
    constexpr double kSoonSeconds = 5;
    const struct {
        double wpm;
        double startSeconds; // in a band that was quiet until then, or from the start
        double snrDb;
        bool whole; // its first word comes out whole, or only begun
    } cases[] = {{20, 8, 20, true},  {20, 0.5, 20, true}, {20, 8, 12, true},  {16, 8, 20, true},
                 {16, 0.5, 15, true}, {18, 8, 4, false},   {16, 8, 5, false},  {14, 8, 6, false},
                 {13, 8, 20, false},  {12, 8, 10, false},  {13, 8, 8, false},  {12, 0.5, 15, false}};
    for (const auto &c : cases) {
        Conditions conditions;
        conditions.snrDb = c.snrDb;
        conditions.tailSeconds = 2;
        const Station station{"TEST DL1ABC DL1ABC TEST", {c.wpm, 0, 0, 7, 0, 0, 5}, 1200, 0.5, c.startSeconds};
        const FirstText first = FirstTextOf(station, conditions);
        const std::string what = std::to_string(static_cast<int>(c.wpm)) + " wpm from " +
                                 std::to_string(c.startSeconds) + " s, " + std::to_string(c.snrDb) + " dB";
        ASSERT_GE(first.seconds, 0) << what << ": nothing read";
        EXPECT_LE(first.seconds - c.startSeconds, kSoonSeconds) << what << ": first text " << first.text;
        if (c.whole) {
            EXPECT_EQ(first.text.substr(0, 5), "TEST ") << what;
        } else {
            EXPECT_EQ(station.text.substr(0, first.text.size()), first.text) << what;
        }
    }
}

TEST(SkimTest, RefusalsChangeNothing) {
    MorseSkimmer *skimmer = nullptr;
    EXPECT_EQ(MorseSkimmerCreate(4000, 200, 1000, &skimmer), TOLVANE_MORSE_DECODE_BAD_RATE);
    EXPECT_EQ(MorseSkimmerCreate(8000, 100, 1000, &skimmer), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(MorseSkimmerCreate(8000, 1000, 900, &skimmer), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(MorseSkimmerCreate(8000, 200, 4000, &skimmer), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(skimmer, nullptr);
    EXPECT_EQ(MorseSkimmerCreate(8000, 200, 3800, nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    ASSERT_EQ(MorseSkimmerCreate(8000, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerFeed(skimmer, nullptr, 5), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    const int16_t pcm[2] = {};
    EXPECT_EQ(MorseSkimmerFeed(skimmer, pcm, -1), TOLVANE_MORSE_DECODE_BAD_COUNT);
    EXPECT_EQ(MorseSkimmerSignals(skimmer, nullptr, 0), 0);
    EXPECT_EQ(MorseSkimmerSignals(nullptr, nullptr, 0), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    char text[4];
    EXPECT_EQ(MorseSkimmerRead(skimmer, 12345, text, sizeof text), 0);
    MorseSkimmerSpot spot{};
    EXPECT_EQ(MorseSkimmerTakeSpot(skimmer, nullptr), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseSkimmerTakeSpot(nullptr, &spot), -TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    spot.size = 0;
    EXPECT_EQ(MorseSkimmerTakeSpot(skimmer, &spot), -TOLVANE_MORSE_DECODE_BAD_SIZE);
    spot.size = sizeof spot;
    EXPECT_EQ(MorseSkimmerTakeSpot(skimmer, &spot), 0);
    EXPECT_EQ(spot.call[0], '\0') << "untouched";
    MorseSkimmerDestroy(skimmer);
    MorseSkimmerDestroy(nullptr);
}

} // namespace
