// SPDX-License-Identifier: MIT
// The noise rise on audio made to order: a broadband burst behind an AGC
// is heard through its noise, while steady noise, a burst with no AGC, a
// strong keyed tone (whose part at twice its frequency a value's few
// samples do not average out) and a clean tone are heard in full; after
// a burst, the gain the AGC took is given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "demodulator.h"
#include "noise_rise.h"

namespace {

using tolvane::dsp::Baseband;
using tolvane::dsp::Demodulator;
using tolvane::dsp::NoiseRise;

constexpr double kRate = 8000;
constexpr double kPi = 3.14159265358979323846;

struct Audio {
    double toneHz = 700;
    double amplitude = 0;     // of the tone
    double noise = 0;         // RMS of white noise
    double burstEvery = 0;    // seconds: a burst of white noise this often (from 1 s on),
    double burst = 0;         // this many times the noise, 20 ms long
    bool agc = false;         // a receiver's AGC: 2 ms attack, 400 ms decay
    double stepAt = -1;       // seconds: the noise ten times louder from here on
    double seconds = 6;
};

constexpr double kBurstSeconds = 0.02;

bool InBurst(const Audio &a, double t) {
    return a.burstEvery > 0 && t >= 1 && std::fmod(t - 1, a.burstEvery) < kBurstSeconds;
}

std::vector<float> Render(const Audio &a) {
    std::mt19937 random(5);
    std::normal_distribution<double> normal(0, 1);
    const double attack = 1 - std::exp(-1 / (0.002 * kRate));
    const double decay = 1 - std::exp(-1 / (0.4 * kRate));
    double envelope = 0;
    std::vector<float> out(static_cast<std::size_t>(a.seconds * kRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Keyed 60 ms on and off, each mark rising and falling over 5 ms.
        const double inSlot = std::fmod(t, 0.06);
        const double edge = std::min(1.0, std::min(inSlot, 0.06 - inSlot) / 0.005);
        const double key = static_cast<long>(t / 0.06) % 2 == 0 ? 0.5 - 0.5 * std::cos(kPi * edge) : 0;
        double noise = a.noise * (a.stepAt >= 0 && t >= a.stepAt ? std::sqrt(10.0) : 1);
        if (InBurst(a, t)) {
            noise *= a.burst;
        }
        double x = key * a.amplitude * std::sin(2 * kPi * a.toneHz * t) + noise * normal(random);
        if (a.agc) {
            envelope += (std::abs(x) > envelope ? attack : decay) * (std::abs(x) - envelope);
            x = 0.3 * x / std::max(envelope, 1e-6);
        }
        out[i] = static_cast<float>(x);
    }
    return out;
}

// Each value's share heard, the audio fed in blocks of `block` samples;
// `agc`: whether one showed itself.
std::vector<float> Heard(const std::vector<float> &samples, double toneHz, std::size_t block = 1000,
                         bool *agc = nullptr) {
    Demodulator demodulator({kRate, toneHz});
    NoiseRise rise({kRate / Demodulator::kDecimation});
    std::vector<Baseband> values;
    std::vector<float> heard;
    std::vector<float> piece;
    for (std::size_t at = 0; at < samples.size(); at += block) {
        const std::size_t n = std::min(block, samples.size() - at);
        demodulator.Process(samples.data() + at, n, values);
        piece.resize(values.size());
        rise.Process(samples.data() + at, n, values.data(), values.size(), nullptr, piece.data());
        heard.insert(heard.end(), piece.begin(), piece.end());
    }
    if (agc != nullptr) {
        *agc = rise.agc();
    }
    return heard;
}

std::vector<float> Heard(const Audio &a, std::size_t block = 1000) { return Heard(Render(a), a.toneHz, block); }

constexpr double kValueSeconds = Demodulator::kDecimation / kRate;

std::size_t Value(double seconds) { return static_cast<std::size_t>(seconds / kValueSeconds); }

// The share of the values from `from` seconds on, in the bursts' middles
// or away from them, heard through a rise (less than half).
double ShareRisen(const Audio &a, const std::vector<float> &heard, double from, bool inBursts) {
    std::size_t risen = 0;
    std::size_t judged = 0;
    for (std::size_t v = Value(from); v < heard.size(); ++v) {
        const double t = static_cast<double>(v) * kValueSeconds; // its last sample
        const bool middle = InBurst(a, t - 2 * kValueSeconds) && InBurst(a, t + kValueSeconds);
        // (the median of the last values stays up a few values after one)
        const bool near = InBurst(a, t - kValueSeconds - 0.01) || InBurst(a, t + 0.005);
        if (inBursts ? middle : !near) {
            ++judged;
            risen += heard[v] < 0.5f ? 1 : 0;
        }
    }
    return judged > 0 ? static_cast<double>(risen) / static_cast<double>(judged) : -1;
}

TEST(DspNoiseRiseTest, ABurstBehindAnAgcIsHeardThroughItsNoiseAndNothingElseIs) {
    const struct {
        const char *name;
        Audio audio;
        bool inBursts;      // the values judged: in the bursts, or away from them
        double least, most; // the share of them heard through a rise
    } cases[] = {
        {"steady noise", {700, 0, 0.01, 0, 0, true}, false, 0, 0.002},
        {"bursts 30 times the noise", {700, 0, 0.01, 0.3, 30, true}, true, 0.8, 1},
        {"and away from them", {700, 0, 0.01, 0.3, 30, true}, false, 0, 0.002},
        {"bursts over a weak keyed tone", {700, 0.02, 0.01, 0.3, 30, true}, true, 0.8, 1},
        // Without an AGC a crash comes back to the noise at once, and is
        // the blanker's.
        {"bursts heard as they came", {700, 0, 0.01, 0.3, 30, false}, true, 0, 0},
        // +24 dB in 500 Hz at tones whose part at twice the frequency a
        // value holds much or little of, among the bursts.
        {"a strong tone, 300 Hz", {300, 0.5, 0.01, 0.3, 30, true}, false, 0, 0.002},
        {"a strong tone, 550 Hz", {550, 0.5, 0.01, 0.3, 30, true}, false, 0, 0.002},
        {"a strong tone, 700 Hz", {700, 0.5, 0.01, 0.3, 30, true}, false, 0, 0.002},
        {"a strong tone, 800 Hz", {800, 0.5, 0.01, 0.3, 30, true}, false, 0, 0.002},
        {"a clean tone", {700, 0.5, 0, 0, 0, true}, false, 0, 0},
    };
    for (const auto &c : cases) {
        const double share = ShareRisen(c.audio, Heard(c.audio), 2.0, c.inBursts);
        EXPECT_GE(share, c.least) << c.name;
        EXPECT_LE(share, c.most) << c.name;
    }
}

// Until an AGC shows itself nothing is followed in full: not on a keyed
// tone in steady noise, nor on crashes heard as they came (behind an AGC
// the marks alone may show it, each pulling the gain down a little). Bursts behind an AGC after more than the minute whose values are
// kept are heard through their noise all the same.
TEST(DspNoiseRiseTest, AnAgcShowsItselfOnlyThroughItsFalls) {
    const struct {
        const char *name;
        Audio audio;
        bool agc;
    } cases[] = {
        {"a keyed tone in noise", {700, 0.02, 0.01, 0, 0, false}, false},
        {"bursts heard as they came", {700, 0.02, 0.01, 0.3, 30, false}, false},
        {"bursts behind an AGC", {700, 0.02, 0.01, 0.3, 30, true}, true},
    };
    for (const auto &c : cases) {
        bool agc = false;
        Heard(Render(c.audio), c.audio.toneHz, 1000, &agc);
        EXPECT_EQ(agc, c.agc) << c.name;
    }
    const Audio bursts{700, 0.02, 0.01, 0.3, 30, true};
    const std::vector<float> late = Render(bursts);
    // (steady noise first, as loud as the AGC's before the first burst)
    double power = 0;
    for (std::size_t i = Value(0.5) * Demodulator::kDecimation; i < Value(1.0) * Demodulator::kDecimation; ++i) {
        power += late[i] * late[i] / (0.5 * kRate);
    }
    std::vector<float> samples = Render({700, 0, std::sqrt(power), 0, 0, false, -1, 62});
    bool agc = true;
    Heard(samples, 700, 1000, &agc);
    EXPECT_FALSE(agc);
    const std::size_t start = samples.size();
    samples.insert(samples.end(), late.begin(), late.end());
    const std::vector<float> heard = Heard(samples, 700, 1000, &agc);
    EXPECT_TRUE(agc);
    const std::vector<float> after(heard.begin() + static_cast<std::ptrdiff_t>(start / Demodulator::kDecimation),
                                   heard.end());
    EXPECT_GE(ShareRisen(bursts, after, 2.0, true), 0.8);
    EXPECT_LE(ShareRisen(bursts, after, 2.0, false), 0.002);
}

TEST(DspNoiseRiseTest, BlocksChangeNothingAndAFillKeepsTheLevel) {
    const Audio audio{700, 0.05, 0.01, 0.3, 30, true};
    const std::vector<float> whole = Heard(audio, 1000);
    EXPECT_EQ(Heard(audio, 7), whole);
    EXPECT_EQ(Heard(audio, 16), whole);
    // A quiet stretch said to be a blank's fill leaves the level as it
    // was. Not said, it pulls the level down, and the noise after it
    // seems to rise.
    std::vector<float> samples = Render({700, 0, 0.01, 0, 0, false, -1, 5});
    for (std::size_t i = static_cast<std::size_t>(2.0 * kRate); i < static_cast<std::size_t>(4.0 * kRate); ++i) {
        samples[i] *= 0.1f;
    }
    for (const bool said : {true, false}) {
        Demodulator demodulator({kRate, 700});
        NoiseRise rise({kRate / Demodulator::kDecimation});
        std::vector<Baseband> values;
        demodulator.Process(samples.data(), samples.size(), values);
        ASSERT_GT(values.size(), Value(4.5));
        std::vector<uint8_t> filled(values.size(), 0);
        for (std::size_t v = 0; v < filled.size(); ++v) {
            filled[v] = said && v >= Value(2.0) && v <= Value(4.0) ? 1 : 0;
        }
        std::vector<float> heard(values.size());
        rise.Process(samples.data(), samples.size(), values.data(), values.size(), filled.data(), heard.data());
        std::size_t risen = 0;
        for (std::size_t v = Value(4.01); v < Value(4.5); ++v) {
            risen += heard[v] < 1 ? 1 : 0;
        }
        const double after = static_cast<double>(risen) / static_cast<double>(Value(4.5) - Value(4.01));
        if (said) {
            EXPECT_EQ(after, 0);
        } else {
            EXPECT_GT(after, 0.5);
        }
    }
}

} // namespace

namespace {

// The mean power of the values where the key is fully down, from 2 s on,
// `from` to `to` seconds after a burst's start (or the start, with no
// bursts); `scaled`: through the
// noise rise.
double MarkPower(const Audio &a, bool scaled, double from, double to) {
    const std::vector<float> samples = Render(a);
    Demodulator demodulator({kRate, a.toneHz});
    NoiseRise rise({kRate / Demodulator::kDecimation});
    std::vector<Baseband> values;
    demodulator.Process(samples.data(), samples.size(), values);
    std::vector<float> heard(values.size());
    if (scaled) {
        rise.Process(samples.data(), samples.size(), values.data(), values.size(), nullptr, heard.data());
    }
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t v = Value(2.0); v < values.size(); ++v) {
        const double t = static_cast<double>(v - 1) * kValueSeconds; // its first sample
        const double inSlot = std::fmod(t, 0.06);
        const bool down = static_cast<long>(t / 0.06) % 2 == 0 && inSlot > 0.006 && inSlot < 0.052;
        const double since = a.burstEvery > 0 ? std::fmod(t - 1, a.burstEvery) : t;
        if (down && since >= from && since < to) {
            sum += std::norm(values[v]);
            ++n;
        }
    }
    return sum / static_cast<double>(n);
}

} // namespace

// After each burst the AGC has pulled the gain down and lets it back over
// the next second: as they came, the marks soon after a burst are some
// 20 dB under those a second on; the gain given back brings them within
// about 10 dB (the slow level sits below the gain let back in full).
TEST(DspNoiseRiseTest, TheGainAnAgcTookAfterABurstIsGivenBack) {
    const Audio bursts{700, 0.01, 0.01, 1.5, 30, true, -1, 20};
    const auto soonOverLate = [&](bool scaled) {
        return MarkPower(bursts, scaled, 0.03, 0.2) / MarkPower(bursts, scaled, 1.2, 1.45);
    };
    EXPECT_LT(soonOverLate(false), 0.02);
    EXPECT_GT(soonOverLate(true), 0.04);
    // A clean keyed tone, with an AGC or none: the silence between its
    // marks is no noise fallen, and nothing is given back.
    for (const bool agc : {false, true}) {
        // (after half a second of silence, as a recording starts)
        std::vector<float> samples(static_cast<std::size_t>(0.5 * kRate), 0.0f);
        const std::vector<float> keyed = Render({700, 0.5, 0, 0, 0, agc, -1, 6});
        samples.insert(samples.end(), keyed.begin(), keyed.end());
        Demodulator demodulator({kRate, 700});
        std::vector<Baseband> values;
        demodulator.Process(samples.data(), samples.size(), values);
        std::vector<Baseband> scaled = values;
        std::vector<float> heard(values.size());
        NoiseRise rise({kRate / Demodulator::kDecimation});
        rise.Process(samples.data(), samples.size(), scaled.data(), scaled.size(), nullptr, heard.data());
        EXPECT_EQ(scaled, values) << (agc ? "an AGC" : "none");
    }
}
