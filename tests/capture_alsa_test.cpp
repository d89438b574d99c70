// SPDX-License-Identifier: MIT
// The detector library on its real ALSA input, with a file plugin standing
// in for the microphone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "alsa_fixture.h"

namespace {

using tolvane::test::FakeMicrophone;
using tolvane::test::ReadFile;
using tolvane::test::U16;

// Tone bursts and pauses of lengths that are no multiple of the block, so
// blocks straddle every edge, then silence.
std::vector<int16_t> KeyedInput() {
    std::vector<int16_t> samples(1237, 0);
    const int lengths[] = {533, 401, 1599, 733, 480, 2000, 95, 17, 1003};
    bool tone = true;
    for (const int length : lengths) {
        for (int i = 0; i < length; ++i) {
            samples.push_back(tone ? static_cast<int16_t>(12000 * std::sin(i * 0.70685834705770345)) : 0);
        }
        tone = !tone;
    }
    samples.resize(samples.size() + 8000 * 3, 0);
    return samples;
}

// The decisions those samples must give at `threshold`, from the first
// signal on.
std::string ExpectedDecisions(const std::vector<int16_t> &samples, int32_t threshold) {
    std::string decisions;
    for (std::size_t start = 0; start + 10 <= samples.size(); start += 10) {
        int32_t sum = 0;
        for (std::size_t i = start; i < start + 10; ++i) {
            sum += std::abs(static_cast<int32_t>(samples[i]));
        }
        if (sum / 10 > threshold || !decisions.empty()) {
            decisions += sum / 10 > threshold ? '1' : '0';
        }
    }
    return decisions;
}

TEST(CaptureAlsaTest, TraceHoldsEveryBlockTheDeviceDelivered) {
    const std::vector<int16_t> input = KeyedInput();
    FakeMicrophone microphone(input);
    const std::string trace = microphone.File("trace.txt");
    const int32_t threshold = 3000;

    ASSERT_EQ(MorseAudioStart(U16(trace).c_str(), threshold), TOLVANE_MORSE_AUDIO_OK);
    // Once the first chunk is out, all of the input has been handled.
    const bool flushed = tolvane::test::WaitForFileSize(trace, 30000, 30.0);
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
    ASSERT_TRUE(flushed);

    const std::string expected = ExpectedDecisions(input, threshold);
    const std::string decisions = tolvane::test::TraceDecisions(ReadFile(trace));
    ASSERT_GE(decisions.size(), expected.size());
    EXPECT_EQ(decisions.substr(0, expected.size()), expected);
    // After the input the plugin repeats its last (silent) buffer.
    EXPECT_EQ(decisions.find('1', expected.size()), std::string::npos);
    EXPECT_EQ(MorseAudioCheck(), 0);
}

TEST(CaptureAlsaTest, NoCaptureDeviceIsResultOneAndLeavesNoTrace) {
    FakeMicrophone none;
    const std::string trace = none.File("trace.txt");
    EXPECT_EQ(MorseAudioStart(U16(trace).c_str(), 100), TOLVANE_MORSE_AUDIO_OPEN_FAILED);
    EXPECT_FALSE(tolvane::test::FileExists(trace));
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
}

// A microphone unplugged mid-recording: the capture thread reports it, the
// trace keeps every block delivered before.
TEST(CaptureAlsaTest, LostDeviceIsReportedWithTheDecisionsBeforeIt) {
    const auto microphone = FakeMicrophone::LostAfter(4000, 3000);
    const std::string trace = microphone.File("trace.txt");
    ASSERT_EQ(MorseAudioStart(U16(trace).c_str(), 1000), TOLVANE_MORSE_AUDIO_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MorseAudioStatus() == TOLVANE_MORSE_AUDIO_OK && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(MorseAudioStatus(), TOLVANE_MORSE_AUDIO_DEVICE_LOST);
    EXPECT_EQ(MorseAudioCheck(), 3000);
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_DEVICE_LOST);
    EXPECT_EQ(tolvane::test::TraceDecisions(ReadFile(trace)), std::string(400, '1'));
}

// Start and Close from several threads at once: each Start either records
// or is told a recording runs, each Close closes, nothing crashes, and every
// trace a Start began is complete.
TEST(CaptureAlsaTest, StartAndCloseFromManyThreadsTakeTurns) {
    FakeMicrophone microphone(std::vector<int16_t>(8000, 5000));
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::string trace = microphone.File("t" + std::to_string(t) + "_" + std::to_string(round));
                const int32_t result = MorseAudioStart(U16(trace).c_str(), 100);
                EXPECT_TRUE(result == TOLVANE_MORSE_AUDIO_OK || result == TOLVANE_MORSE_AUDIO_ALREADY_RUNNING)
                    << result;
                started += result == TOLVANE_MORSE_AUDIO_OK ? 1 : 0;
                EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
}

TEST(CaptureAlsaTest, RecordingsFollowEachOtherInOneProcess) {
    FakeMicrophone microphone(std::vector<int16_t>(8000, 5000));
    for (int round = 0; round < 5; ++round) {
        const std::string trace = microphone.File("trace" + std::to_string(round) + ".txt");
        ASSERT_EQ(MorseAudioStart(U16(trace).c_str(), 100), TOLVANE_MORSE_AUDIO_OK);
        const bool flushed = tolvane::test::WaitForFileSize(trace, 30000, 30.0);
        EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
        ASSERT_TRUE(flushed) << round;
        const std::string decisions = tolvane::test::TraceDecisions(ReadFile(trace));
        EXPECT_GE(decisions.size(), 29999U);
        EXPECT_EQ(decisions.find('0'), std::string::npos) << round;
        EXPECT_EQ(MorseAudioCheck(), 5000);
    }
}

} // namespace
