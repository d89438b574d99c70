// SPDX-License-Identifier: MIT
// The synthesis engine as the tool drives it: every timing and sound option
// measured from the samples it makes, and the library's settings giving
// TexttoMorseWAV's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TolvaneMorseWav.h"
#include "engine.h"
#include "test_support.h"

namespace {

using tolvane::synth::SynthSettings;

struct MemorySink final : tolvane::synth::SampleSink {
    bool Write(const int16_t *samples, std::size_t count) override {
        data.insert(data.end(), samples, samples + count);
        return true;
    }
    std::vector<int16_t> data;
};

std::vector<int16_t> Render(const std::string &text, const SynthSettings &settings) {
    std::u32string wide(text.begin(), text.end());
    std::u32string skipped;
    const auto keyed = tolvane::synth::ReadText(wide, skipped);
    MemorySink sink;
    tolvane::synth::SynthState state;
    tolvane::synth::BeginSynthesis(state, settings, sink);
    const int64_t expected = tolvane::synth::CountSamples(state, keyed);
    EXPECT_TRUE(tolvane::synth::SendText(state, keyed));
    EXPECT_EQ(static_cast<int64_t>(sink.data.size()), expected) << text;
    return sink.data;
}

struct KeyRun {
    bool on;
    std::size_t length;
};

// Marks and gaps: a sample is tone when any within a few of it is not zero
// (a sine passes through zero now and then).
std::vector<KeyRun> Runs(const std::vector<int16_t> &samples) {
    constexpr std::size_t kReach = 4;
    std::vector<KeyRun> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bool on = false;
        for (std::size_t k = i >= kReach ? i - kReach : 0; k <= std::min(samples.size() - 1, i + kReach) && !on; ++k) {
            on = std::abs(samples[k]) > 200;
        }
        if (!runs.empty() && runs.back().on == on) {
            ++runs.back().length;
        } else {
            runs.push_back({on, 1});
        }
    }
    return runs;
}

TEST(SynthEngineTest, TimingOptionsGiveTheirLengths) {
    const auto farnsworthUnit = [](double c, double n, double rate) { return (60 * c - 37.2 * n) / (n * c) / 19 * rate; };
    const struct {
        const char *what;
        std::string text;
        SynthSettings settings;
        std::vector<double> marksAndGaps; // samples, from the first mark on
    } cases[] = {
        {"a dit at 20 wpm, a character gap", "EE", {}, {480, 3 * 480, 480}},
        {"a dash at 12 wpm (799-sample dits)", "T", {12}, {3 * 799}},
        {"TexttoMorseWAV's 5-dit word gap", "E E", {}, {480, 5 * 480, 480}},
        {"a 7-dit word gap", "E E", {20, 0, 7}, {480, 7 * 480, 480}},
        {"Farnsworth 20/10: character gap", "EE", {20, 10}, {480, 3 * farnsworthUnit(20, 10, 8000), 480}},
        {"Farnsworth 20/10: 7-dit word gap", "E E", {20, 10, 7}, {480, 7 * farnsworthUnit(20, 10, 8000), 480}},
        {"48 kHz, 30 wpm", "ET", {30, 0, 5, 900, 48000}, {1920, 3 * 1920, 3 * 1920}},
        {"a prosign is one character", "<SK>", {}, {480, 480, 480, 480, 480, 480, 1440, 480, 480, 480, 1440}},
    };
    for (const auto &c : cases) {
        const std::vector<KeyRun> runs = Runs(Render(c.text, c.settings));
        ASSERT_GE(runs.size(), c.marksAndGaps.size()) << c.what;
        ASSERT_TRUE(runs[0].on) << c.what; // the audio starts with the first mark
        for (std::size_t i = 0; i < c.marksAndGaps.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(runs[i].length), c.marksAndGaps[i], 9) << c.what << ", run " << i;
        }
    }
}

TEST(SynthEngineTest, ToneRiseAndVolumeAreWhatWasAsked) {
    SynthSettings shaped;
    shaped.wpm = 5; // a long dash: a second and more
    shaped.toneHz = 700;
    shaped.sampleRate = 48000;
    shaped.riseSeconds = 0.005;
    shaped.peak = 0.5 * 32767;
    const std::vector<int16_t> samples = Render("T", shaped);
    // The tone: rising zero crossings over the steady part of the dash
    // (0.72 s at 5 wpm).
    const std::size_t from = 2000;
    const std::size_t to = 34000;
    int crossings = 0;
    for (std::size_t i = from; i < to; ++i) {
        crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    EXPECT_NEAR(crossings / ((to - from) / 48000.0), 700, 1.5);
    // The rise: the tone under a raised cosine 5 ms (240 samples) long, at
    // the volume asked.
    const double omega = 2 * 3.141592653589793 * 700 / 48000;
    for (std::size_t i = 0; i < 400; ++i) {
        const double edge = i < 240 ? 0.5 - 0.5 * std::cos(3.141592653589793 * (static_cast<double>(i) + 0.5) / 240) : 1.0;
        EXPECT_NEAR(samples[i], std::sin(omega * static_cast<double>(i)) * shaped.peak * edge, 1.01) << i;
    }
    // Continuous phase: the second mark's tone carries on the first's, for
    // a tone that repeats in whole samples and one that does not.
    for (const double tone : {700.0, 700.37}) {
        SynthSettings two = shaped;
        two.wpm = 20;
        two.toneHz = tone;
        const std::vector<int16_t> ee = Render("EE", two);
        const double w = 2 * 3.141592653589793 * tone / 48000;
        for (const std::size_t at : {std::size_t{300}, std::size_t{4 * 2880 + 300}, std::size_t{4 * 2880 + 2000}}) {
            EXPECT_NEAR(ee[at], std::sin(w * static_cast<double>(at)) * two.peak, 2) << tone << " at " << at;
        }
    }
}

TEST(SynthEngineTest, NoiseHasThePowerOfItsSnr) {
    for (const double snr : {0.0, 10.0}) {
        SynthSettings noisy;
        noisy.wpm = 2; // a long word gap of silence
        noisy.peak = 0.1 * 32767; // so that the noise is not clipped
        noisy.snrDb = snr;
        noisy.seed = 42;
        const std::vector<int16_t> samples = Render("E ", noisy);
        double power = 0;
        const std::size_t from = samples.size() / 2;
        for (std::size_t i = from; i < samples.size(); ++i) {
            power += static_cast<double>(samples[i]) * samples[i];
        }
        power /= static_cast<double>(samples.size() - from);
        const double expected = noisy.peak * noisy.peak / 2 / (std::pow(10.0, snr / 10) * 500 / 4000.0);
        EXPECT_NEAR(10 * std::log10(power / expected), 0, 0.1) << snr;
        EXPECT_EQ(Render("E ", noisy), samples) << "the same seed, the same noise";
    }
}

TEST(SynthEngineTest, TheLibrarysSettingsGiveTexttoMorseWavsSamples) {
    tolvane::test::ScratchDir dir;
    for (const int32_t wpm : {1, 12, 20, 37, 9600}) {
        const std::string text = "PARIS 73 de tolvane";
        tolvane::test::StdoutCapture quiet;
        ASSERT_EQ(TexttoMorseWAV(tolvane::test::U16(text).c_str(), tolvane::test::U16(dir.File("s.wav")).c_str(), wpm),
                  TOLVANE_MORSE_WAV_OK);
        quiet.Take();
        const std::string wav = tolvane::test::ReadFile(dir.File("s.wav"));
        SynthSettings system;
        system.wpm = wpm;
        const std::vector<int16_t> samples = Render(text, system);
        ASSERT_EQ(wav.size(), 44 + 2 * samples.size()) << wpm;
        EXPECT_EQ(wav.compare(44, std::string::npos, reinterpret_cast<const char *>(samples.data()), 2 * samples.size()), 0)
            << wpm;
    }
}

TEST(SynthEngineTest, CharactersWithoutCodeAreLeftOutAndListed) {
    std::u32string skipped;
    const auto keyed = tolvane::synth::ReadText(U"A#B%A<X#X>\u00E9<SK> \U0001F600", skipped);
    EXPECT_EQ(skipped, U"#%<>\U0001F600");
    EXPECT_EQ(keyed.size(), 8U); // A B A X X É <SK> and the space
}

} // namespace
