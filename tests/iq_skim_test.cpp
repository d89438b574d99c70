// SPDX-License-Identifier: MIT
// The skimmer on a software-defined radio's I/Q band, through the library:
// generated bands of stations either side of the centre, on channel
// edges, hard keyed and fading; each station one signal at its frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TolvaneMorseDecode.h"
#include "iq_band.h"
#include "skimmer_spots.h"

namespace {

using tolvane::test::IqBand;
using tolvane::test::IqStation;

// One station as the tests count it: the frequency is the one first reported and is not updated
// later, and the text gathers everything read near it, even under several signal ids.
struct Heard {
    double frequencyHz;
    std::string text;
};

// Runs a whole band through a new skimmer and returns what it heard, in order of first appearance.
// Text is fetched after every block and once more after the flush. The checks are EXPECT because
// gtest's ASSERT returns without a value and cannot be used in a function that returns one.
std::vector<Heard> SkimIq(const std::vector<float> &iq, int32_t rate, double centerHz, int32_t threads = 1) {
    MorseSkimmer *skimmer = nullptr;
    EXPECT_EQ(MorseSkimmerCreateIq(rate, centerHz, &skimmer), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerSetThreads(skimmer, threads), TOLVANE_MORSE_DECODE_OK);
    std::vector<Heard> heard;
    const auto collect = [&] {
        std::vector<MorseSkimmerSignal> signals(256);
        signals[0].size = sizeof signals[0];
        // The clamp keeps the loop inside the 256 elements whatever count comes back; a negative
        // count fails the check and skips the loop.
        const int32_t count = std::min(MorseSkimmerSignals(skimmer, signals.data(), 256), 256);
        EXPECT_GE(count, 0);
        for (int32_t i = 0; i < count; ++i) {
            const MorseSkimmerSignal &s = signals[static_cast<std::size_t>(i)];
            EXPECT_NEAR(s.frequencyHz, centerHz + s.toneHz, 0.5);
            // A signal less than 15 Hz from a known entry is taken as the same station, so one
            // that is lost and found again continues its text. Stations in these tests are over
            // 100 Hz apart and cannot merge this way.
            auto known = std::find_if(heard.begin(), heard.end(),
                                      [&](const Heard &h) { return std::abs(h.frequencyHz - s.frequencyHz) < 15; });
            if (known == heard.end()) {
                heard.push_back({s.frequencyHz, ""});
                known = heard.end() - 1;
            }
            char text[256];
            // Reads in pieces of up to 256 bytes until nothing is left; a negative result ends the
            // loop too. The length is passed on, so no terminator is relied on.
            for (int32_t n; (n = MorseSkimmerRead(skimmer, s.id, text, sizeof text)) > 0;) {
                known->text.append(text, static_cast<std::size_t>(n));
            }
        }
    };
    const std::size_t block = 8192;
    // Positions count I/Q pairs, not floats: the vector holds two floats for each, hence the
    // halved size and the doubled pointer offset. The last block is shorter.
    for (std::size_t at = 0; at < iq.size() / 2; at += block) {
        const auto pairs = static_cast<int32_t>(std::min(block, iq.size() / 2 - at));
        EXPECT_EQ(MorseSkimmerFeedIq(skimmer, iq.data() + 2 * at, pairs), TOLVANE_MORSE_DECODE_OK);
        collect();
    }
    EXPECT_EQ(MorseSkimmerFlush(skimmer), TOLVANE_MORSE_DECODE_OK);
    // Characters completed only by the flush are picked up here, which has to happen before the
    // skimmer is destroyed.
    collect();
    MorseSkimmerDestroy(skimmer);
    // Signals that never gave a character are dropped, so the counts compared in the tests are of
    // signals that were read, not of all that were detected.
    heard.erase(std::remove_if(heard.begin(), heard.end(), [](const Heard &h) { return h.text.empty(); }), heard.end());
    return heard;
}

const char *const kTexts[] = {"CQ TEST DL1ABC DL1ABC TEST", "CQ CQ DE W1AW W1AW K", "TEST F5XYZ F5XYZ TEST",
                              "CQ DX DE JA1ABC JA1ABC K",   "QRZ? DE G3ABC G3ABC K", "CQ TEST OK1XYZ OK1XYZ",
                              "DE VK2ABC VK2ABC 599 K",     "CQ SM5ABC SM5ABC TEST"};

// Each case puts stations at known offsets and asks for exactly as many read signals, each near
// its frequency and with nearly all its text right. The count catches ghosts and split stations,
// the search by frequency catches lost or misplaced ones.
TEST(IqSkimTest, EveryStationOfTheBandIsOneSignalAtItsFrequency) {
    const struct {
        const char *what;
        int32_t rate;
        std::vector<double> offsets;
        // One SNR for each offset, since it is indexed directly. The rise and fade lists are taken
        // in rotation, so a single value there serves every station of the case.
        std::vector<double> snrDb;
        std::vector<double> riseMs;
        std::vector<double> fadeHz;
    } cases[] = {
        {"48 kHz, either side of the centre and across channel edges",
         48000, {-21000, -6040, -30, 40, 2990, 9000, 17600}, {12, 15, 15, 15, 18, 25, 10}, {5}, {0}},
        {"192 kHz, some hard keyed, one fading, two 150 Hz apart",
         192000, {-90000, -61000, -33000, -1500, 150, 12000, 40100, 40250, 88000},
         {8, 30, 12, 20, 16, 25, 15, 22, 10}, {5, 0, 5, 5, 0, 5, 5, 0, 5}, {0, 0, 0, 0, 0, 0.3, 0, 0, 0}},
        {"250 kHz, a rate 8 kHz does not divide", 250000, {-100000, 5000, 77777}, {15, 20, 12}, {5}, {0}},
    };
    const double center = 7030000;
    for (const auto &c : cases) {
        std::vector<IqStation> stations;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            IqStation s;
            s.text = kTexts[i % 8];
            // Speeds step through 18, 21, 24, 27 and 30 wpm and the last value differs for each
            // station, so neighbours in the list are not keyed in step.
            s.keying = {18.0 + 3 * static_cast<double>(i % 5), 0, 0, 7, 0, 0, static_cast<uint32_t>(i + 1)};
            s.offsetHz = c.offsets[i];
            s.snrDb = c.snrDb[i];
            // Starts are staggered at 0.5, 0.9, 1.3 and 1.7 seconds, then repeat.
            s.startSeconds = 0.5 + 0.4 * static_cast<double>(i % 4);
            s.riseMs = c.riseMs[i % c.riseMs.size()];
            s.fadeHz = c.fadeHz[i % c.fadeHz.size()];
            stations.push_back(s);
        }
        IqBand band;
        band.sampleRate = c.rate;
        band.tailSeconds = 2;
        const auto heard = SkimIq(RenderIq(stations, band), c.rate, center);
        // A listing of everything heard, as offsets from the centre, printed only when a check
        // fails.
        std::string all;
        for (const Heard &h : heard) {
            all += std::to_string(h.frequencyHz - center) + " Hz: " + h.text + "\n";
        }
        EXPECT_EQ(heard.size(), stations.size()) << c.what << ":\n" << all;
        for (const IqStation &s : stations) {
            const auto found = std::find_if(heard.begin(), heard.end(), [&](const Heard &h) {
                return std::abs(h.frequencyHz - (center + s.offsetHz)) <= 10;
            });
            // Fatal, because found is dereferenced next.
            ASSERT_NE(found, heard.end()) << c.what << ": " << s.offsetHz << " Hz:\n" << all;
            // Rayleigh fading's deep fades take characters.
            EXPECT_LE(tolvane::test::CharacterErrorRate(found->text, s.text), s.fadeHz > 0 ? 0.25 : 0.05)
                << c.what << ": " << s.offsetHz << " Hz: " << found->text;
        }
    }
}

// A strong station stops, and a neighbour little over 100 Hz away starts
// just after: the station's decoder, its levels sinking, read the
// neighbour's keying sidebands as dots and dashes of its own ("TEST T TTE
// E TEETT"). Those characters were keyed while the station's tone stood
// far below his marks, and are not his.
TEST(IqSkimTest, WhatIsReadAfterAStationStopsIsNotHis) {
    const struct {
        double snrDb, wpm;
        double neighbourApartHz, neighbourDb, neighbourWpm;
        double neighbourAfterSeconds; // after the station's last mark
    } cases[] = {{28, 27, -117, 26, 37, 0.9}, {28, 27, -117, 26, 37, 0.5}, {25, 24, 120, 25, 35, 1.0},
                 {30, 30, -115, 28, 38, 0.7}};
    // Both stations are rendered into one band with the neighbour's start tied to the end of the
    // first. Only the entries near the two are checked here; the total number of signals is not.
    for (const auto &c : cases) {
        IqStation station;
        station.text = "CQ TEST OK1C OK1C TEST";
        station.keying = {c.wpm, 0, 0, 7, 0, 0, 128};
        station.offsetHz = 4000;
        station.snrDb = c.snrDb;
        station.startSeconds = 1;
        IqStation neighbour;
        neighbour.text = "DE VK3WOM 5NN 599 TU";
        neighbour.keying = {c.neighbourWpm, 0, 0, 7, 0, 0, 102};
        neighbour.offsetHz = 4000 + c.neighbourApartHz;
        neighbour.snrDb = c.neighbourDb;
        // Built only to ask when the keying ends; the 1000 and 0.5 do not reach the rendered band.
        const tolvane::test::Station keyed{station.text, station.keying, 1000, 0.5, station.startSeconds};
        neighbour.startSeconds = tolvane::test::EndSeconds(keyed) + c.neighbourAfterSeconds;
        IqBand band;
        band.sampleRate = 48000;
        band.tailSeconds = 5;
        // With a centre of 0 the reported frequencies are the offsets themselves, so they are
        // compared with offsetHz directly below.
        const auto heard = SkimIq(RenderIq({station, neighbour}, band), 48000, 0);
        for (const IqStation &s : {station, neighbour}) {
            const auto found = std::find_if(heard.begin(), heard.end(),
                                            [&](const Heard &h) { return std::abs(h.frequencyHz - s.offsetHz) <= 10; });
            ASSERT_NE(found, heard.end()) << s.offsetHz << " Hz";
            // No error at all is allowed, unlike the 0.05 and 0.25 elsewhere: a single character
            // of the neighbour's keying added to the first station's text is the failure looked
            // for.
            EXPECT_EQ(tolvane::test::CharacterErrorRate(found->text, s.text), 0)
                << s.offsetHz << " Hz, neighbour " << c.neighbourApartHz << " Hz away " << c.neighbourAfterSeconds
                << " s after: " << found->text;
        }
    }
}

// A loud hard-keyed station's clicks reach 120-150 Hz out, 30-35 dB below
// him, and swing there as keying (the more so as he fades): found as a
// signal and read before it had keyed with him long enough to be known for
// his shadow, it gave out "EE EE V4 EEIEEET A" as a station of its own. A
// weak station that near him is still read, whole.
TEST(IqSkimTest, ALoudStationsCloseShadowsAreNoStations) {
    const struct {
        double snrDb, wpm, fadeHz;
        uint32_t seed;
        double weakApartHz; // 0: none
    } cases[] = {
        {30, 21, 1.2, 11, 0}, {28, 33, 1.2, 29, 0}, {30, 28, 0.6, 31, 0}, {29, 20, 1.2, 38, 0},
        {28, 26, 0, 9, 150},  {27, 30, 0.6, 12, -140},
    };
    // One seed drives the loud station's keying, the fading and the noise, so every case is a
    // fixed recording that can be repeated by itself.
    for (const auto &c : cases) {
        IqStation loud;
        loud.text = "CQ TEST OK1C OK1C TEST CQ TEST OK1C OK1C TEST";
        loud.keying = {c.wpm, 0, 0, 7, 0, 0, c.seed};
        loud.offsetHz = 4000;
        loud.snrDb = c.snrDb;
        // Hard keying is what makes the clicks; with the default 5 ms edges there would be far
        // less to mistake for a station.
        loud.riseMs = 0;
        loud.fadeHz = c.fadeHz;
        loud.startSeconds = 1;
        std::vector<IqStation> stations = {loud};
        if (c.weakApartHz != 0) {
            IqStation weak;
            weak.text = "DE VK3WOM VK3WOM 5NN 599 TU";
            weak.keying = {22, 0, 0, 7, 0, 0, c.seed + 100};
            weak.offsetHz = loud.offsetHz + c.weakApartHz;
            // In the two cases that use it the weak station is 14 and 13 dB below the loud one,
            // well above clicks 30 dB down, so level can tell the two apart. It starts a second
            // after the loud one.
            weak.snrDb = 14;
            weak.startSeconds = 2;
            stations.push_back(weak);
        }
        IqBand band;
        band.sampleRate = 48000;
        band.tailSeconds = 3;
        band.seed = c.seed;
        const auto heard = SkimIq(RenderIq(stations, band), 48000, 0);
        std::string all;
        for (const Heard &h : heard) {
            all += std::to_string(h.frequencyHz) + " Hz: " + h.text + "\n";
        }
        // A shadow read as a station shows up as one entry too many, so this count is the main
        // check in the cases without a weak station.
        EXPECT_EQ(heard.size(), stations.size()) << c.snrDb << " dB " << c.wpm << " wpm, fading " << c.fadeHz << ":\n" << all;
        for (const IqStation &s : stations) {
            const auto found = std::find_if(heard.begin(), heard.end(),
                                            [&](const Heard &h) { return std::abs(h.frequencyHz - s.offsetHz) <= 10; });
            ASSERT_NE(found, heard.end()) << s.offsetHz << " Hz:\n" << all;
            // The allowance follows each station's own fading: the weak one is steady and held to
            // 0.05 even beside a fading loud one.
            EXPECT_LE(tolvane::test::CharacterErrorRate(found->text, s.text), s.fadeHz > 0 ? 0.25 : 0.05)
                << s.offsetHz << " Hz: " << found->text;
        }
    }
}

// The same samples are skimmed with one thread and then with several, and the results must agree
// exactly: frequencies to the last bit, text, and the order of the entries, which are compared
// index by index. Any dependence on which thread finishes first would show here.
TEST(IqSkimTest, ThreadsHearTheSame) {
    std::vector<IqStation> stations;
    for (int i = 0; i < 6; ++i) {
        IqStation s;
        s.text = kTexts[i];
        s.keying = {20.0 + 2 * i, 0, 0, 7, 0, 0, static_cast<uint32_t>(i + 1)};
        // Offsets run from -39963 to 35037 Hz in steps of 15 kHz, which spreads the stations over
        // the band and so over the work to be shared.
        s.offsetHz = -40000 + 15000.0 * i + 37;
        s.snrDb = 8 + 3 * i;
        stations.push_back(s);
    }
    IqBand band;
    band.sampleRate = 96000;
    const auto iq = RenderIq(stations, band);
    const auto one = SkimIq(iq, 96000, 3.5e6, 1);
    // Makes sure the single-threaded run heard every station; otherwise two equally empty results
    // would pass.
    ASSERT_EQ(one.size(), stations.size());
    // 64 is the largest count accepted, as the refusals below show 65 turned away, and is far more
    // than the six stations need.
    for (const int32_t threads : {2, 5, 64}) {
        const auto many = SkimIq(iq, 96000, 3.5e6, threads);
        ASSERT_EQ(many.size(), one.size()) << threads << " threads";
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(many[i].frequencyHz, one[i].frequencyHz) << threads << " threads";
            EXPECT_EQ(many[i].text, one[i].text) << threads << " threads";
        }
    }
}

// The spotting networks want a station once: calling again a little off
// its first frequency, across the edge between two of the band's channels,
// is no news; 2 kHz away it is (it moved).
TEST(IqSkimTest, AStationCallingAgainInTheNextChannelIsNotSpottedAgain) {
    const struct {
        const char *what;
        double first, second; // Hz from the centre, a channel edge at 0
        std::size_t spots;
    } cases[] = {
        {"again on the same frequency", -100, -100, 1},
        {"again 200 Hz up, in the next channel", -100, 100, 1},
        {"again 2 kHz up, in the next channel", -1000, 1000, 2},
    };
    for (const auto &c : cases) {
        // Two transmissions of the same call and text, alike but for their offset, start and last
        // keying value, so the distance in frequency is what decides the number of spots.
        std::vector<IqStation> stations(2);
        for (std::size_t i = 0; i < 2; ++i) {
            stations[i].text = "CQ CQ DE DL1ABC DL1ABC K";
            stations[i].keying = {22, 0, 0, 7, 0, 0, static_cast<uint32_t>(i + 1)};
            stations[i].snrDb = 20;
        }
        stations[0].offsetHz = c.first;
        stations[1].offsetHz = c.second;
        // The first keeps the default start of 0.5 seconds, so the second call begins 11.5 seconds
        // after it.
        stations[1].startSeconds = 12;
        IqBand band;
        band.sampleRate = 48000;
        const auto iq = RenderIq(stations, band);
        MorseSkimmer *skimmer = nullptr;
        ASSERT_EQ(MorseSkimmerCreateIq(48000, 7e6, &skimmer), TOLVANE_MORSE_DECODE_OK);
        std::vector<MorseSkimmerSpot> spots;
        const auto take = [&] { tolvane::test::TakeSpots(skimmer, spots); };
        // Feeds a tenth of a second at a time and takes the spots after each block, adding them to
        // one list over the whole run.
        for (std::size_t at = 0; at < iq.size() / 2; at += 4800) {
            ASSERT_EQ(MorseSkimmerFeedIq(skimmer, iq.data() + 2 * at,
                                         static_cast<int32_t>(std::min<std::size_t>(4800, iq.size() / 2 - at))),
                      TOLVANE_MORSE_DECODE_OK);
            take();
        }
        ASSERT_EQ(MorseSkimmerFlush(skimmer), TOLVANE_MORSE_DECODE_OK);
        take();
        MorseSkimmerDestroy(skimmer);
        std::string all;
        for (const MorseSkimmerSpot &spot : spots) {
            all += std::string(spot.call) + " at " + std::to_string(spot.frequencyHz - 7e6) + " Hz, " +
                   std::to_string(spot.seconds) + " s\n";
        }
        // Fatal, since spots[0] and back() need a list that is not empty.
        ASSERT_EQ(spots.size(), c.spots) << c.what << ":\n" << all;
        EXPECT_STREQ(spots[0].call, "DL1ABC") << c.what;
        EXPECT_NEAR(spots[0].frequencyHz, 7e6 + c.first, 10) << c.what;
        // With one spot, back() is the first again and must still carry the first frequency: for
        // -100 then 100 Hz that is 6999900, not 7000100. With two, it is the place moved to.
        EXPECT_NEAR(spots.back().frequencyHz, 7e6 + (c.spots == 1 ? c.first : c.second), 10) << c.what;
    }
}

// Goes through the argument checks on an I/Q skimmer and then on an audio one. Each refused call
// has only one thing wrong with it, so the code returned can be pinned to that argument.
TEST(IqSkimTest, RefusalsAndTheWrongKindOfInput) {
    MorseSkimmer *skimmer = nullptr;
    EXPECT_EQ(MorseSkimmerCreateIq(4000, 7e6, &skimmer), TOLVANE_MORSE_DECODE_BAD_RATE);
    EXPECT_EQ(MorseSkimmerCreateIq(3200001, 7e6, &skimmer), TOLVANE_MORSE_DECODE_BAD_RATE);
    EXPECT_EQ(MorseSkimmerCreateIq(48000, -1, &skimmer), TOLVANE_MORSE_DECODE_BAD_OPTION);
    // NaN needs its own case: it compares false with everything, so a plain test for a value below
    // zero would let it pass.
    EXPECT_EQ(MorseSkimmerCreateIq(48000, std::nan(""), &skimmer), TOLVANE_MORSE_DECODE_BAD_OPTION);
    // None of the refused creations may have written a handle.
    EXPECT_EQ(skimmer, nullptr);
    EXPECT_EQ(MorseSkimmerCreateIq(48000, 7e6, nullptr), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    ASSERT_EQ(MorseSkimmerCreateIq(48000, 7e6, &skimmer), TOLVANE_MORSE_DECODE_OK);
    // Four floats are two I/Q pairs, so the count of 2 used below fits this array both as pairs
    // and as single floats.
    const float iq[4] = {};
    const int16_t pcm[2] = {};
    // The kind of input is settled by how the skimmer was created: both audio feeds are refused
    // even before any I/Q has arrived.
    EXPECT_EQ(MorseSkimmerFeed(skimmer, pcm, 2), TOLVANE_MORSE_DECODE_MIXED_INPUT);
    EXPECT_EQ(MorseSkimmerFeedFloat(skimmer, iq, 2), TOLVANE_MORSE_DECODE_MIXED_INPUT);
    EXPECT_EQ(MorseSkimmerFeedIq(skimmer, nullptr, 2), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseSkimmerFeedIq(skimmer, iq, -1), TOLVANE_MORSE_DECODE_BAD_COUNT);
    EXPECT_EQ(MorseSkimmerFeedIq(skimmer, iq, 2), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerSetThreads(skimmer, 0), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(MorseSkimmerSetThreads(skimmer, 65), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(MorseSkimmerSetThreads(nullptr, 2), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    EXPECT_EQ(MorseSkimmerSetThreads(skimmer, 8), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerReset(skimmer), TOLVANE_MORSE_DECODE_OK);
    // A reset clears the run but not the kind of input.
    EXPECT_EQ(MorseSkimmerFeedIq(skimmer, iq, 2), TOLVANE_MORSE_DECODE_OK) << "still I/Q after a reset";
    MorseSkimmerDestroy(skimmer);
    // The handle was destroyed just above and is reused here for an audio skimmer, which refuses
    // I/Q in turn.
    ASSERT_EQ(MorseSkimmerCreate(8000, 200, 3800, &skimmer), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerFeedIq(skimmer, iq, 2), TOLVANE_MORSE_DECODE_MIXED_INPUT);
    EXPECT_EQ(MorseSkimmerSetThreads(skimmer, 2), TOLVANE_MORSE_DECODE_BAD_OPTION) << "audio: one thread";
    EXPECT_EQ(MorseSkimmerSetThreads(skimmer, 1), TOLVANE_MORSE_DECODE_OK);
    EXPECT_EQ(MorseSkimmerSetAlphabet(nullptr, TOLVANE_MORSE_ALPHABET_GREEK), TOLVANE_MORSE_DECODE_NULL_ARGUMENT);
    // The values just outside LATIN and WABUN are tried, so an alphabet added beyond either end
    // has to move these bounds as well.
    EXPECT_EQ(MorseSkimmerSetAlphabet(skimmer, TOLVANE_MORSE_ALPHABET_LATIN - 1), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(MorseSkimmerSetAlphabet(skimmer, TOLVANE_MORSE_ALPHABET_WABUN + 1), TOLVANE_MORSE_DECODE_BAD_OPTION);
    EXPECT_EQ(MorseSkimmerSetAlphabet(skimmer, TOLVANE_MORSE_ALPHABET_WABUN), TOLVANE_MORSE_DECODE_OK);
    MorseSkimmerDestroy(skimmer);
}

} // namespace
