// SPDX-License-Identifier: MIT
// Sending and listening fit together: TexttoMorseWAV writes a recording,
// its samples go through the real ALSA capture path into a keying trace,
// and `tolvane-morse decode` reads the text back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "TolvaneMorseWav.h"
#include "alsa_fixture.h"
#include "run_tool.h"

namespace {

using tolvane::test::ReadFile;
using tolvane::test::U16;

// One text to send, its speed, and what the decoder should print. The two texts differ where
// letters come back as capitals, and where the é of the last case comes back as a word gap.
struct RoundTrip {
    const char *text;
    int32_t wpm;
    const char *decoded;
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter when a
// case fails.
void PrintTo(const RoundTrip &c, std::ostream *os) { *os << '"' << c.text << "\" at " << c.wpm << " wpm"; }

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

// Writes the recording into the scratch folder and returns its samples without the header.
std::vector<int16_t> Synthesize(const tolvane::test::ScratchDir &dir, const RoundTrip &c) {
    tolvane::test::StdoutCapture quiet;
    // EXPECT, since ASSERT can only be used in a function that returns void.
    EXPECT_EQ(TexttoMorseWAV(U16(c.text).c_str(), U16(dir.File("sent.wav")).c_str(), c.wpm), TOLVANE_MORSE_WAV_OK);
    quiet.Take();
    const std::string wav = ReadFile(dir.File("sent.wav"));
    // A plain PCM WAV header takes 44 bytes, and each sample after it takes two.
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    samples.resize(samples.size() + 3 * 8000, 0); // the plugin repeats its last buffer: make it silence
    return samples;
}

// The fake microphone has to be in place before capture starts, and capture has to be closed
// before the trace is decoded.
TEST_P(RoundTripTest, TextComesBackThroughTheMicrophonePath) {
    const RoundTrip &c = GetParam();
    tolvane::test::ScratchDir dir;
    const std::vector<int16_t> samples = Synthesize(dir, c);
    tolvane::test::FakeMicrophone microphone(samples);
    const std::string trace = microphone.File("trace.txt");

    ASSERT_EQ(MorseAudioStart(U16(trace).c_str(), 5000), TOLVANE_MORSE_AUDIO_OK);
    // Wait until a chunk beyond the last of the input is out.
    const std::size_t blocks = samples.size() / 10;
    // The size waited for is a whole number of 30000-byte chunks: 45000 blocks give 45000 / 29999
    // + 1 = 2 chunks, or 60000 bytes. The result is only kept here, so that capture is closed even
    // when the wait runs out; the assertion comes after.
    const bool through = tolvane::test::WaitForFileSize(trace, (blocks / 29999 + 1) * 30000, 60.0);
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
    ASSERT_TRUE(through);

    const auto decoded = tolvane::test::RunTool({"decode", trace});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    // The tool ends its text with a newline.
    EXPECT_EQ(decoded.out, std::string(c.decoded) + "\n");
}

INSTANTIATE_TEST_SUITE_P(TextsAndSpeeds, RoundTripTest,
                         testing::Values(RoundTrip{"paris", 5, "PARIS"}, RoundTrip{"CQ DE TOLVANE", 12, "CQ DE TOLVANE"},
                                         RoundTrip{"sos 73", 20, "SOS 73"},
                                         RoundTrip{"Hello world 2026", 25, "HELLO WORLD 2026"},
                                         RoundTrip{"the quick brown fox", 33, "THE QUICK BROWN FOX"},
                                         RoundTrip{"0123456789", 40, "0123456789"},
                                         RoundTrip{"k\xC3\xA9y", 18, "K Y"}),
                         [](const testing::TestParamInfo<RoundTrip> &info) {
                             // The speed alone names each case, and GoogleTest wants names unique
                             // within a suite, so a new case needs a speed not yet used.
                             return std::to_string(info.param.wpm) + "wpm";
                         });

} // namespace
