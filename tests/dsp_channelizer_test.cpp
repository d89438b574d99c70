// SPDX-License-Identifier: MIT
// The channelizer: a tone anywhere in an I/Q band comes out of its channel
// as audio at the channel's middle plus its distance from it, at its level,
// and nowhere else; how the input is cut into blocks changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "channelizer.h"

namespace {

using tolvane::dsp::Channelizer;
using tolvane::dsp::ChannelizerSettings;

constexpr double kPi = 3.14159265358979323846;

std::vector<std::complex<float>> Tone(double hz, double amplitude, double rate, std::size_t count) {
    std::vector<std::complex<float>> iq(count);
    for (std::size_t i = 0; i < count; ++i) {
        iq[i] = std::polar(static_cast<float>(amplitude), static_cast<float>(2 * kPi * std::fmod(hz * i / rate, 1.0)));
    }
    return iq;
}

// The amplitude of the tone at `hz` in channel `channel` of interleaved
// audio, past the first `skip` frames.
double AmplitudeAt(const std::vector<float> &audio, std::size_t channels, std::size_t channel, double hz, double rate,
                   std::size_t skip) {
    std::complex<double> sum = 0;
    std::size_t n = 0;
    for (std::size_t f = skip; f < audio.size() / channels; ++f, ++n) {
        sum += static_cast<double>(audio[f * channels + channel]) * std::polar(1.0, -2 * kPi * hz * f / rate);
    }
    return 2 * std::abs(sum) / static_cast<double>(n);
}

// Channels overlap: 1.8 kHz passed each side of a middle 3 kHz from the
// next, nothing past 2 kHz.
TEST(ChannelizerTest, ATonesComesOutOfTheChannelsItIsInAndNoOther) {
    ChannelizerSettings settings;
    settings.sampleRate = 48000;
    settings.decimation = 6;
    settings.channelsHz = {-3000, 15.625, 3000}; // the middle one an odd bin
    for (const double toneHz : {700.0, -1234.375, 4500.0, -4750.0, 1500.0, 2100.0}) {
        Channelizer channelizer(settings);
        std::vector<float> audio;
        const auto iq = Tone(toneHz, 0.5, 48000, 48000);
        channelizer.Process(iq.data(), iq.size(), audio);
        const double rate = channelizer.channelRate();
        ASSERT_EQ(rate, 8000);
        ASSERT_GT(audio.size(), 3 * 7000u);
        int heardIn = 0;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const double offset = toneHz - channelizer.ChannelHz(channel);
            const double audioHz = settings.audioHz + offset;
            if (std::abs(offset) <= settings.passHz) {
                EXPECT_NEAR(AmplitudeAt(audio, 3, channel, audioHz, rate, 1024), 0.5, 0.01)
                    << toneHz << " Hz in channel " << channel;
                ++heardIn;
            } else if (std::abs(offset) >= settings.passHz + settings.transitionHz) {
                for (const double hz : {0.0, 1000.0, 2000.0, 3000.0, 4000.0, std::clamp(audioHz, 0.0, 4000.0)}) {
                    EXPECT_LT(AmplitudeAt(audio, 3, channel, hz, rate, 1024), 0.5e-3)
                        << toneHz << " Hz leaks into channel " << channel << " at " << hz << " Hz";
                }
            }
        }
        EXPECT_GE(heardIn, 1) << toneHz;
    }
}

TEST(ChannelizerTest, BlocksOfAnySizeGiveTheSameAudio) {
    ChannelizerSettings settings;
    settings.sampleRate = 96000;
    settings.decimation = 12;
    settings.channelsHz = {-1000, 2000, 40000};
    auto iq = Tone(2345, 0.3, 96000, 50000);
    const auto other = Tone(-1100, 0.2, 96000, 50000);
    for (std::size_t i = 0; i < iq.size(); ++i) {
        iq[i] += other[i];
    }
    Channelizer whole(settings);
    std::vector<float> all;
    whole.Process(iq.data(), iq.size(), all);
    Channelizer cut(settings);
    std::vector<float> pieces;
    std::vector<float> block;
    for (std::size_t at = 0; at < iq.size(); at += 777) {
        cut.Process(iq.data() + at, std::min<std::size_t>(777, iq.size() - at), block);
        pieces.insert(pieces.end(), block.begin(), block.end());
    }
    ASSERT_EQ(pieces.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(pieces[i], all[i]) << i;
    }
    cut.Reset();
    cut.Process(iq.data(), iq.size(), block);
    EXPECT_EQ(block, all) << "after Reset, as made";
}

TEST(ChannelizerTest, SettingsThatCannotWorkAreRefused) {
    ChannelizerSettings none;
    none.channelsHz.clear();
    ChannelizerSettings zero;
    zero.decimation = 0;
    ChannelizerSettings wide;
    wide.passHz = 3000;
    for (const ChannelizerSettings &settings : {none, zero, wide}) {
        EXPECT_THROW(Channelizer{settings}, std::invalid_argument);
    }
}

} // namespace
