// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp_pieces.h"
#include "morse_signal.h"
#include "tone_finder.h"
#include "units.h"

namespace {

using tolvane::dsp::ToneCandidate;
using tolvane::dsp::ToneFinder;
using namespace tolvane::test;

constexpr char kText[] = "CQ CQ DE DL1ABC DL1ABC PSE K";

// Eight seconds at 8 kHz: a keyed station at `toneHz` and a steady
// carrier twice as loud, in noise.
std::vector<float> Band(double toneHz, double carrierHz) {
    Conditions conditions;
    conditions.snrDb = 10;
    conditions.carrierHz = carrierHz;
    conditions.carrierAmplitude = 0.4;
    auto samples = Render({{kText, {20}, toneHz, 0.2, 0.5}}, conditions);
    samples.resize(8 * 8000);
    return samples;
}

// The carrier in the same noise, no station.
std::vector<float> Carrier(double carrierHz) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<float> samples(8 * 8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000;
        samples[i] = static_cast<float>(0.4 * std::sin(2 * tolvane::dsp::kPi * carrierHz * t) + noise(random));
    }
    return samples;
}

// The numbers of the frames analysed.
std::vector<std::size_t> Find(ToneFinder &finder, const std::vector<float> &samples, std::size_t piece) {
    return ProcessInPieces<std::size_t>(finder, samples, piece);
}

TEST(DspToneFinderTest, LocksOnAKeyedToneAndNotOnALouderCarrier) {
    struct Case {
        double toneHz;
        double carrierHz;
    };
    const Case cases[] = {{700, 1500}, {1800, 600}, {450, 480}};
    for (const Case &c : cases) {
        ToneFinder finder({8000, 200, 3000, 512});
        const auto frames = Find(finder, Band(c.toneHz, c.carrierHz), 4096);
        ASSERT_EQ(frames.size(), 8u * 8000 / 256);
        EXPECT_EQ(frames.front(), 1u);
        EXPECT_EQ(frames.back(), frames.size());
        const ToneCandidate best = finder.Best();
        EXPECT_NEAR(best.hz, c.toneHz, 8) << c.toneHz << " Hz beside a carrier at " << c.carrierHz;
        EXPECT_GT(best.score, finder.SignalScore());
        for (const ToneCandidate &peak : finder.Peaks(finder.SignalScore(), 25)) {
            EXPECT_GT(std::abs(peak.hz - c.carrierHz), 25) << "the carrier at " << c.carrierHz << " Hz taken for a signal";
        }
        EXPECT_GT(finder.PowerAt(c.carrierHz), finder.PowerAt(c.toneHz)) << "the carrier is the louder";
    }
}

TEST(DspToneFinderTest, ACarrierInNoiseIsNoSignal) {
    for (const double carrierHz : {500.0, 1000.0, 2500.0}) {
        ToneFinder finder({8000, 200, 3000, 512});
        Find(finder, Carrier(carrierHz), 4096);
        EXPECT_LT(finder.Best().score, finder.SignalScore()) << carrierHz << " Hz at " << finder.Best().hz;
        EXPECT_TRUE(finder.Peaks(finder.SignalScore(), 25).empty()) << carrierHz;
    }
}

// A receiver's noise coming up after a sound card's quiet hiss swings the
// band's log power like keying: while it rises it is reported as rising
// (not yet a signal), then once as the noise come up, from where the band
// is judged afresh; neither static crashes nor a fast sender's key clicks
// out of digital silence are taken for it.
TEST(DspToneFinderTest, NoiseComingUpIsNoSignal) {
    const struct {
        const char *what;
        double receiverOnSeconds; // > 0: hiss alone before it
        double crashesPerSecond;
        double snrDb;
        double wpm; // > 0: a sender from 4 s on
        bool steps;
    } cases[] = {
        {"the receiver on after 3 s of hiss", 3, 0, 20, 0, true},
        {"the receiver on after 1.5 s of hiss", 1.5, 0, 15, 0, true},
        {"static crashes", 0, 2, 20, 0, false},
        {"35 wpm out of digital silence", 0, 0, std::numeric_limits<double>::infinity(), 35, false},
    };
    for (const auto &c : cases) {
        Conditions conditions;
        conditions.snrDb = c.snrDb;
        conditions.noiseLowHz = 300;
        conditions.noiseHighHz = 900;
        conditions.receiverOnSeconds = c.receiverOnSeconds;
        conditions.crashesPerSecond = c.crashesPerSecond;
        conditions.hissDbfs = -60;
        std::vector<Station> stations{{kText, {c.wpm > 0 ? c.wpm : 20}, 650, 0.5, 4}};
        std::vector<float> samples = Render(stations, conditions);
        samples.resize(4 * 8000); // up to the sender
        if (c.wpm > 0) {
            samples = Render({{kText, {c.wpm}, 650, 0.5, 0.5}}, conditions);
        }
        ToneFinder finder({8000, 200, 3000, 512});
        std::vector<std::size_t> frames;
        int steps = 0;
        int takenForKeying = 0; // after the receiver is on, before the step
        for (std::size_t done = 0; done < samples.size();) {
            const std::size_t n = std::min(finder.UntilFrame(), samples.size() - done);
            finder.Process(samples.data() + done, n, frames);
            done += n;
            if (!frames.empty()) {
                steps += finder.Stepped() ? 1 : 0;
                const bool on = static_cast<double>(done) >= 8000 * c.receiverOnSeconds;
                takenForKeying +=
                    c.steps && on && steps == 0 && finder.Best().score > finder.SignalScore() && !finder.Rising() ? 1 : 0;
            }
        }
        EXPECT_EQ(steps, c.steps ? 1 : 0) << c.what;
        EXPECT_EQ(takenForKeying, 0) << c.what;
    }
}

// What the finder heard, for comparing two of them exactly.
std::vector<double> Heard(const ToneFinder &finder) {
    std::vector<double> heard{finder.Best().hz, finder.Best().score, static_cast<double>(finder.UntilFrame())};
    for (const ToneCandidate &peak : finder.Peaks(0.3, 25)) {
        heard.push_back(peak.hz);
        heard.push_back(peak.score);
        heard.push_back(finder.PowerAt(peak.hz));
    }
    return heard;
}

TEST(DspToneFinderTest, WhatIsHeardDoesNotDependOnHowTheInputIsCut) {
    auto samples = Band(700, 1500);
    samples.resize(samples.size() - 100); // ending part-way through a frame
    ToneFinder whole({8000, 200, 3000, 1024});
    const auto frames = Find(whole, samples, samples.size());
    const std::vector<double> heard = Heard(whole);
    ASSERT_GT(heard.size(), 3u); // a peak at least
    for (const std::size_t piece : {1u, 255u, 512u, 5000u}) {
        ToneFinder cut({8000, 200, 3000, 1024});
        EXPECT_EQ(Find(cut, samples, piece), frames) << "pieces of " << piece;
        EXPECT_EQ(Heard(cut), heard) << "pieces of " << piece;
    }
    whole.Reset();
    EXPECT_EQ(Find(whole, samples, 777), frames) << "after Reset";
    EXPECT_EQ(Heard(whole), heard) << "after Reset";
}

} // namespace
