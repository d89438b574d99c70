// SPDX-License-Identifier: MIT
// Headerless samples: each encoding's extremes and zero as floats, and
// frames whole however the bytes arrive through a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "raw_pcm.h"

namespace {

using tolvane::formats::RawEncoding;

// Each row holds three samples in the encoding's own byte order. Signed and unsigned integers
// alike reach -1 exactly at the bottom but stop one step short of 1 at the top: s16 ends at
// 32767/32768. For s32 that last step is finer than a float can hold, so its highest value rounds
// to 1.
TEST(RawPcmTest, EachEncodingGivesItsFullScaleAndZero) {
    const struct {
        const char *name;
        std::vector<unsigned char> bytes; // lowest, zero, highest
        float highest;
    } cases[] = {
        {"u8", {0x00, 0x80, 0xff}, 127.0F / 128},
        {"s8", {0x80, 0x00, 0x7f}, 127.0F / 128},
        {"s16", {0x00, 0x80, 0x00, 0x00, 0xff, 0x7f}, 32767.0F / 32768},
        {"s16be", {0x80, 0x00, 0x00, 0x00, 0x7f, 0xff}, 32767.0F / 32768},
        {"u16", {0x00, 0x00, 0x00, 0x80, 0xff, 0xff}, 32767.0F / 32768},
        {"s24", {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xff, 0xff, 0x7f}, 8388607.0F / 8388608},
        {"s32", {0, 0, 0, 0x80, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}, 1.0F},
        {"f32", {0, 0, 0x80, 0xbf, 0, 0, 0, 0, 0, 0, 0x80, 0x3f}, 1.0F},
        {"f64", {0, 0, 0, 0, 0, 0, 0xf0, 0xbf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}, 1.0F},
    };
    for (const auto &c : cases) {
        const auto encoding = tolvane::formats::RawEncodingNamed(c.name);
        ASSERT_TRUE(encoding) << c.name;
        EXPECT_EQ(tolvane::formats::RawEncodingName(*encoding), c.name);
        // Three samples must fill the row exactly, 9 bytes for s24, or the decoder would read past
        // the end of the bytes.
        ASSERT_EQ(c.bytes.size(), 3 * tolvane::formats::RawBytesPerSample(*encoding)) << c.name;
        float values[3] = {};
        tolvane::formats::DecodeRawSamples(*encoding, c.bytes.data(), 3, values);
        // Exact comparison is sound here: the integer scales are powers of two, so these values
        // have no rounding error of their own.
        EXPECT_EQ(values[0], -1.0F) << c.name;
        EXPECT_EQ(values[1], 0.0F) << c.name;
        EXPECT_EQ(values[2], c.highest) << c.name;
    }
    EXPECT_FALSE(tolvane::formats::RawEncodingNamed("s12"));
    EXPECT_EQ(tolvane::formats::RawEncodingNames(), "u8, s8, s16, s16be, u16, s24, s32, f32, f64");
}

// Stereo s24 (6 bytes a frame) written 4 bytes at a time: every read gives
// whole frames, channels apart, and the end gives 0.
TEST(RawPcmTest, FramesSplitAcrossWritesComeWhole) {
    // One thread both writes and reads this pipe, so a read with no whole frame waiting would hang
    // the test.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    tolvane::formats::RawPcmFormat format;
    format.sampleRate = 8000;
    format.channels = 2;
    format.encoding = RawEncoding::kS24;
    tolvane::formats::RawPcmReader reader(ends[0], format);
    std::string bytes;
    for (int frame = 0; frame < 5; ++frame) {
        // Little-endian with only the top byte set: frame 3 gives 0x300000, and 3145728 / 8388608
        // is 0.375, or 3/8.
        bytes += std::string{'\0', '\0', static_cast<char>(0x10 * frame)};  // left: frame / 8
        bytes += std::string{'\0', '\0', static_cast<char>(-0x10 * frame)}; // right: -frame / 8
    }
    std::vector<float> got;
    // The 30 bytes go out as seven pieces of 4 and one of 2. After 8 bytes one frame is whole and
    // 2 bytes belong to the next; after 12 the second is whole.
    for (std::size_t written = 0; written < bytes.size();) {
        const std::string piece = bytes.substr(written, 4);
        ASSERT_EQ(write(ends[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        written += piece.size();
        // A read waits for a whole frame: read only once one is there.
        if (written / 6 > got.size() / 2) {
            // There is room for eight frames though fewer are waiting, so Read must return what is
            // there and not wait to fill the buffer.
            float frames[2 * 8];
            const long n = reader.Read(frames, 8);
            ASSERT_GE(n, 0) << reader.error();
            // Read counts frames, and each holds two floats, left then right.
            got.insert(got.end(), frames, frames + 2 * n);
        }
    }
    // Closing the only write end is what turns the next read into an end of file; with it open the
    // read would wait.
    close(ends[1]);
    float rest[2];
    EXPECT_EQ(reader.Read(rest, 1), 0);
    ASSERT_EQ(got.size(), 10U);
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(got[2 * frame], static_cast<float>(frame) / 8) << frame;
        EXPECT_EQ(got[2 * frame + 1], -static_cast<float>(frame) / 8) << frame;
    }
    close(ends[0]);
}

} // namespace
