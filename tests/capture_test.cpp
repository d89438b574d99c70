// SPDX-License-Identifier: MIT
// The keying detector driven through a scripted device: block levels,
// decisions, the chunked trace, and the start/close protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TolvaneMorseAudioDecode.h"
#include "scripted_wave_in.h"
#include "test_support.h"

namespace {

using tolvane::test::BlocksAtLevels;
using tolvane::test::Feed;
using tolvane::test::ReadFile;
using tolvane::test::ScratchDir;
using tolvane::test::Scripted;
using tolvane::test::U16;

// Drives the recorder without sound hardware: samples go in through the callback it gave the
// scripted device, and results are read back from the level, the status and the trace file. The
// script and the recorder are state shared by the whole process, so each test starts from a reset
// script and ends with a close. The trace is read after closing, because decisions are held back
// until a chunk is full or the recording ends.
constexpr std::size_t kChunk = 30000;

class CaptureTest : public testing::Test {
  protected:
    void SetUp() override { tolvane::test::ResetScripted(); }
    // A failed ASSERT can leave a recording running, and the next Start would then be refused as
    // already running. Closing when nothing runs is harmless.
    void TearDown() override { MorseAudioClose(); }

    int32_t Start(int32_t threshold) { return MorseAudioStart(U16(trace()).c_str(), threshold); }
    std::string trace() const { return dir_.File("trace.txt"); }
    // Makes one complete recording. The path is the same each time, so a later recording in a test
    // replaces the earlier trace.
    std::string Record(int32_t threshold, const std::vector<int16_t> &samples) {
        EXPECT_EQ(Start(threshold), TOLVANE_MORSE_AUDIO_OK);
        Feed(samples);
        EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
        return ReadFile(trace());
    }

    ScratchDir dir_;
};

TEST_F(CaptureTest, LevelIsTheTruncatedMeanOfAbsoluteValues) {
    // The mean is cut, not rounded: nine ones sum to 9 and give 0, and a single 19 gives 1. The
    // -32768 row needs wider arithmetic than the samples have, since 32768 does not fit in 16
    // bits.
    const struct {
        std::vector<int16_t> block;
        int32_t level;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{-1000, 1000, -1000, 1000, -1000, 1000, -1000, 1000, -1000, 1000}, 1000},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 0},
        {{19, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {std::vector<int16_t>(10, -32768), 32768},
        {std::vector<int16_t>(10, 32767), 32767},
    };
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    for (const auto &c : cases) {
        Feed(c.block);
        EXPECT_EQ(MorseAudioCheck(), c.level);
    }
}

TEST_F(CaptureTest, DecisionsStartAtTheFirstSignal) {
    // A trace is a leading "1" followed by one decision per block from the first signal on. Levels
    // 200, 0, 200, 200 decide 1011 and are written as 11011. The level must exceed the threshold,
    // so 500 at 500 is no signal, while at -1 even silence is one. Without any signal the trace
    // stays empty.
    const struct {
        const char *what;
        int32_t threshold;
        std::vector<int16_t> levels;
        std::string trace;
    } cases[] = {
        {"silence at threshold 0", 0, {0, 0, 0}, ""},
        {"level equal to threshold", 500, {500, 500}, ""},
        {"negative threshold", -1, {0, 0, 0}, "1111"},
        {"below, above, below", 100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 101, 100, 3}, "1100"},
        {"signal at once", 100, {200, 0, 200, 200}, "11011"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Record(c.threshold, BlocksAtLevels(c.levels)), c.trace) << c.what;
    }
}

// Every chunk is 30000 bytes and begins with the retained "1"; the last
// holds what came since the previous one.
TEST_F(CaptureTest, TraceIsWrittenInChunksThatBeginWithOne) {
    // A chunk is the "1" and 29999 decisions. So 29999 fills one exactly, 30000 adds a second
    // chunk of two bytes, 59998 fills two, and 60005 leaves a last chunk of eight bytes.
    const std::size_t decisionCounts[] = {29999, 30000, 29999 * 2, 29999 * 2 + 7};
    for (const std::size_t decisions : decisionCounts) {
        std::vector<int16_t> levels(decisions, 0);
        // Block 0 is a signal, so no leading silence is dropped and every block has its place in
        // the trace.
        for (std::size_t i = 0; i < decisions; i += 3) {
            levels[i] = 900; // a decision pattern that shows any shift
        }
        std::string expected;
        for (std::size_t i = 0; i < decisions; ++i) {
            if (i % 29999 == 0) {
                expected += '1';
            }
            expected += levels[i] > 0 ? '1' : '0';
        }
        const std::string trace = Record(0, BlocksAtLevels(levels));
        EXPECT_EQ(trace.size(), expected.size()) << decisions;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both long strings.
        EXPECT_TRUE(trace == expected) << decisions;
        EXPECT_EQ(trace[kChunk - 1], expected[kChunk - 1]);
    }
}

TEST_F(CaptureTest, BufferIsQueuedAgainBeforeTheBlockIsMeasured) {
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    Feed(BlocksAtLevels({10, 20, 30}));
    // Each entry is the level seen while the buffer was being queued again. It is still that of
    // the block before, so 30 does not appear here.
    EXPECT_EQ(Scripted().levelAtRequeue, (std::vector<int32_t>{0, 10, 20}));
    EXPECT_NE(Scripted().queued, nullptr);
}

TEST_F(CaptureTest, APartlyFilledBlockIsMeasuredWhole) {
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    Feed(BlocksAtLevels({100}));
    // Three new samples over the seven of the previous block.
    tolvane::test::HandBackPartly({-400, -400, -400});
    // That is 1200 + 700 = 1900 over ten samples, or 190. Dividing the three new samples alone
    // would give 400.
    EXPECT_EQ(MorseAudioCheck(), (3 * 400 + 7 * 100) / 10);
}

TEST_F(CaptureTest, OtherMessagesAreIgnored) {
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    Feed(BlocksAtLevels({100}));
    for (const uint32_t message : {0x3BEU, 0x3BFU}) { // open and close notices
        Scripted().callback(nullptr, message, 0, 0, 0);
    }
    // Still the one requeue from the fed block: the notices neither queued a buffer nor, as the
    // trace shows, added a decision.
    EXPECT_EQ(Scripted().levelAtRequeue.size(), 1U);
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
    EXPECT_EQ(ReadFile(trace()), "11");
}

TEST_F(CaptureTest, DeviceIsOpenedAt8000SamplesMono16Bit) {
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    const auto &s = Scripted();
    EXPECT_EQ(s.deviceId, tolvane::capture::WAVE_MAPPER);
    EXPECT_EQ(s.flags, tolvane::capture::CALLBACK_FUNCTION);
    EXPECT_EQ(s.format.formatTag, 1);
    EXPECT_EQ(s.format.channels, 1);
    EXPECT_EQ(s.format.samplesPerSecond, 8000U);
    EXPECT_EQ(s.format.averageBytesPerSecond, 16000U);
    EXPECT_EQ(s.format.blockAlign, 2);
    EXPECT_EQ(s.format.bitsPerSample, 16);
    EXPECT_EQ(s.format.extraSize, 0);
    ASSERT_NE(s.queued, nullptr);
    // Ten samples of two bytes, which is one block.
    EXPECT_EQ(s.queued->bufferLength, 20U);
    EXPECT_EQ(s.queued->bytesRecorded, 0U);
    EXPECT_TRUE(s.started);
}

// A failed start closes what it opened and leaves the file system as it
// was: an old trace keeps its content, a new one is not left behind.
TEST_F(CaptureTest, FailedStartsReleaseTheDeviceAndKeepTheOldTrace) {
    using tolvane::capture::kWaveError;
    const struct {
        const char *what;
        void (*fail)();
        int32_t result;
    } cases[] = {
        {"open", [] { Scripted().openResult = kWaveError; }, TOLVANE_MORSE_AUDIO_OPEN_FAILED},
        {"queue", [] { Scripted().firstQueueResult = kWaveError; }, TOLVANE_MORSE_AUDIO_QUEUE_FAILED},
        {"start", [] { Scripted().startResult = kWaveError; }, TOLVANE_MORSE_AUDIO_START_FAILED},
    };
    for (const auto &c : cases) {
        for (const bool existed : {true, false}) {
            tolvane::test::ResetScripted();
            // The previous case ends by writing a trace, which would spoil the pass that expects
            // no file.
            std::remove(trace().c_str());
            if (existed) {
                tolvane::test::WriteFile(trace(), "11010");
            }
            // Must follow the reset, which puts the script back to a device that works.
            c.fail();
            EXPECT_EQ(Start(0), c.result) << c.what;
            EXPECT_FALSE(Scripted().open) << c.what;
            EXPECT_EQ(tolvane::test::FileExists(trace()), existed) << c.what;
            if (existed) {
                EXPECT_EQ(ReadFile(trace()), "11010") << c.what;
            }
            // The error was already returned by Start, so closing has nothing left to report.
            EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK) << c.what;
        }
        // The failed start left nothing running: the next one works, and
        // replaces the old trace.
        tolvane::test::ResetScripted();
        // Longer than the new trace on purpose: if the old file were not truncated, its tail would
        // show behind the "11".
        tolvane::test::WriteFile(trace(), "1101011111");
        EXPECT_EQ(Record(0, BlocksAtLevels({5})), "11") << c.what;
    }
}

// The device going away ends the recording's decisions but not the trace:
// Status says so at once, Close writes what came before and says so again.
TEST_F(CaptureTest, LostDeviceKeepsTheDecisionsAndIsReported) {
    const struct {
        const char *what;
        std::u16string trace;
        int32_t closeResult;
    } cases[] = {
        {"written", U16(trace()), TOLVANE_MORSE_AUDIO_DEVICE_LOST},
        {"write failed too", u"/dev/full", TOLVANE_MORSE_AUDIO_WRITE_FAILED},
    };
    for (const auto &c : cases) {
        tolvane::test::ResetScripted();
        ASSERT_EQ(MorseAudioStart(c.trace.c_str(), 100), TOLVANE_MORSE_AUDIO_OK) << c.what;
        Feed(BlocksAtLevels({200, 0, 200}));
        EXPECT_EQ(MorseAudioStatus(), TOLVANE_MORSE_AUDIO_OK) << c.what;
        // Plays the device's part: the loss arrives through the same callback as the blocks, with
        // the error number as an argument.
        Scripted().callback(nullptr, tolvane::capture::WIM_DEVICE_LOST, 0, ENODEV, 0);
        EXPECT_EQ(MorseAudioStatus(), TOLVANE_MORSE_AUDIO_DEVICE_LOST) << c.what;
        EXPECT_EQ(MorseAudioCheck(), 200) << c.what; // the level keeps its meaning
        EXPECT_EQ(MorseAudioClose(), c.closeResult) << c.what;
        EXPECT_EQ(MorseAudioStatus(), TOLVANE_MORSE_AUDIO_DEVICE_LOST) << c.what; // until the next start
    }
    // The second case wrote elsewhere, so this is still the first one's trace: the leading "1",
    // then 101.
    EXPECT_EQ(ReadFile(trace()), "1101");
    tolvane::test::ResetScripted();
    EXPECT_EQ(Record(0, BlocksAtLevels({5})), "11");
    // A successful start clears the loss reported by the earlier recording.
    EXPECT_EQ(MorseAudioStatus(), TOLVANE_MORSE_AUDIO_OK);
}

TEST_F(CaptureTest, UncreatableTraceDoesNotOpenTheDevice) {
    // The parent directories do not exist, so the file cannot be created.
    const std::u16string missing = U16(dir_.File("no/such/trace.txt"));
    EXPECT_EQ(MorseAudioStart(nullptr, 0), TOLVANE_MORSE_AUDIO_CANNOT_CREATE);
    EXPECT_EQ(MorseAudioStart(missing.c_str(), 0), TOLVANE_MORSE_AUDIO_CANNOT_CREATE);
    // Shows the order inside Start: the trace is checked first, and a bad path never touches the
    // device.
    EXPECT_EQ(Scripted().opens, 0);
}

TEST_F(CaptureTest, SecondStartLeavesTheRecordingRunning) {
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    Feed(BlocksAtLevels({7, 0}));
    const std::u16string other = U16(dir_.File("other.txt"));
    // Neither the path nor the threshold of the refused call may take effect. At 1000 the next
    // block of level 7 would be no signal, and the trace would end in 0 instead of 1.
    EXPECT_EQ(MorseAudioStart(other.c_str(), 1000), TOLVANE_MORSE_AUDIO_ALREADY_RUNNING);
    EXPECT_FALSE(tolvane::test::FileExists(dir_.File("other.txt")));
    Feed(BlocksAtLevels({7}));
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK);
    EXPECT_EQ(ReadFile(trace()), "1101");
    EXPECT_EQ(Scripted().opens, 1);
}

TEST_F(CaptureTest, LevelOutlivesTheRecording) {
    EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_OK); // nothing running: nothing to do
    Record(0, BlocksAtLevels({321}));
    EXPECT_EQ(MorseAudioCheck(), 321);
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    // Starting does not reset the level; it changes when the first block is measured.
    EXPECT_EQ(MorseAudioCheck(), 321);
}

TEST_F(CaptureTest, WriteFailuresAreReportedAtClose) {
    const std::u16string full = u"/dev/full";
    // One decision is first written by Close. With 30000 the first chunk fills after 29999
    // decisions, so that write fails while recording and the error has to be kept until Close.
    const std::size_t decisionCounts[] = {1, 30000}; // at close; mid-recording
    for (const std::size_t decisions : decisionCounts) {
        tolvane::test::ResetScripted();
        // Threshold -1 makes the silent blocks count as signals; at 0 there would be nothing to
        // write and no failure.
        ASSERT_EQ(MorseAudioStart(full.c_str(), -1), TOLVANE_MORSE_AUDIO_OK);
        Feed(BlocksAtLevels(std::vector<int16_t>(decisions, 0)));
        EXPECT_EQ(MorseAudioClose(), TOLVANE_MORSE_AUDIO_WRITE_FAILED) << decisions;
        EXPECT_FALSE(Scripted().open);
    }
    // Level 0 is not above threshold 0, so the trace is empty, and Record also expects Close to
    // succeed.
    EXPECT_EQ(Record(0, BlocksAtLevels({0})), ""); // and the next recording is clean
}

// The level is read on another thread while the blocks arrive.
TEST_F(CaptureTest, LevelCanBeReadWhileBlocksArrive) {
    ASSERT_EQ(Start(0), TOLVANE_MORSE_AUDIO_OK);
    std::atomic<bool> done{false};
    std::thread device([&] {
        // The levels only rise, so a reader that sees one fall has read a stale or torn value.
        for (int16_t i = 1; i <= 2000; ++i) {
            Feed(BlocksAtLevels({i}));
        }
        done = true;
    });
    int32_t previous = 0;
    while (!done) {
        const int32_t level = MorseAudioCheck();
        EXPECT_GE(level, previous);
        previous = level;
    }
    device.join();
    // Read after the join, when the last block has certainly been measured; the loop may have
    // ended before seeing it.
    EXPECT_EQ(MorseAudioCheck(), 2000);
}

} // namespace
