// SPDX-License-Identifier: MIT
#include "raw_pcm.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tolvane::formats {
namespace {

// Turns headerless sample bytes from a descriptor into interleaved floats. One table ties each
// encoding to its name and its width in bytes, and the name lookups, the decoder and the reader's
// frame size all draw on it. The reader pulls in whatever bytes are ready, decodes the whole
// frames among them and keeps the bytes of a split frame for its next call.
struct EncodingInfo {
    RawEncoding encoding;
    const char *name;
    std::size_t bytes;
};

// The row order is also the order in which RawEncodingNames lists the names.
constexpr EncodingInfo kEncodings[] = {
    {RawEncoding::kU8, "u8", 1},   {RawEncoding::kS8, "s8", 1},   {RawEncoding::kS16, "s16", 2},
    {RawEncoding::kS16Be, "s16be", 2}, {RawEncoding::kU16, "u16", 2}, {RawEncoding::kS24, "s24", 3},
    {RawEncoding::kS32, "s32", 4}, {RawEncoding::kF32, "f32", 4}, {RawEncoding::kF64, "f64", 8},
};

// The search result is dereferenced unchecked, so an encoding without a row in kEncodings must not
// get here.
const EncodingInfo &InfoOf(RawEncoding encoding) {
    return *std::find_if(std::begin(kEncodings), std::end(kEncodings),
                         [&](const EncodingInfo &info) { return info.encoding == encoding; });
}

// The unsigned little-endian value of `count` bytes.
uint32_t LittleEndian(const unsigned char *bytes, std::size_t count) {
    uint32_t value = 0;
    // Goes from the last byte down, so 34 12 (hex) gives 0x12, then 0x1234. More than four bytes
    // would not fit the result.
    for (std::size_t i = count; i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// `value`'s low `bits` bits as a two's complement number.
int32_t Signed(uint32_t value, int bits) {
    // Flipping the sign bit and subtracting its weight extends the sign: for 16 bits, 0xFFFE
    // becomes 0x7FFE, and 32766 - 32768 is -2. Bits above `bits` must be zero; the 64-bit
    // subtraction keeps the 32-bit case from overflowing.
    const uint32_t sign = uint32_t{1} << (bits - 1);
    return static_cast<int32_t>(static_cast<int64_t>(value ^ sign) - static_cast<int64_t>(sign));
}

} // namespace

// The match is exact, case included: "S16" gives nullopt.
std::optional<RawEncoding> RawEncodingNamed(std::string_view name) {
    for (const EncodingInfo &info : kEncodings) {
        if (name == info.name) {
            return info.encoding;
        }
    }
    return std::nullopt;
}

std::string_view RawEncodingName(RawEncoding encoding) { return InfoOf(encoding).name; }

std::string RawEncodingNames() {
    std::string names;
    for (const EncodingInfo &info : kEncodings) {
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    }
    return names;
}

std::size_t RawBytesPerSample(RawEncoding encoding) { return InfoOf(encoding).bytes; }

void DecodeRawSamples(RawEncoding encoding, const unsigned char *bytes, std::size_t samples, float *out) {
    const std::size_t width = RawBytesPerSample(encoding);
    for (std::size_t i = 0; i < samples; ++i, bytes += width) {
        switch (encoding) {
        case RawEncoding::kU8:
            // Silence is 128, so 0 gives -1.0 and 255 gives 127/128, just under 1.0.
            out[i] = static_cast<float>(bytes[0] - 128) / 128.0F;
            break;
        case RawEncoding::kS8:
            out[i] = static_cast<float>(Signed(bytes[0], 8)) / 128.0F;
            break;
        case RawEncoding::kS16:
            out[i] = static_cast<float>(Signed(LittleEndian(bytes, 2), 16)) / 32768.0F;
            break;
        case RawEncoding::kS16Be:
            out[i] = static_cast<float>(Signed(static_cast<uint32_t>(bytes[0] << 8 | bytes[1]), 16)) / 32768.0F;
            break;
        case RawEncoding::kU16:
            out[i] = static_cast<float>(static_cast<int32_t>(LittleEndian(bytes, 2)) - 32768) / 32768.0F;
            break;
        case RawEncoding::kS24:
            out[i] = static_cast<float>(Signed(LittleEndian(bytes, 3), 24)) / 8388608.0F;
            break;
        case RawEncoding::kS32:
            out[i] = static_cast<float>(static_cast<double>(Signed(LittleEndian(bytes, 4), 32)) / 2147483648.0);
            break;
        case RawEncoding::kF32: {
            const uint32_t bits = LittleEndian(bytes, 4);
            // The bit pattern is taken as it is: values beyond 1.0, infinities and NaNs pass
            // through unscaled.
            std::memcpy(&out[i], &bits, sizeof bits);
            break;
        }
        case RawEncoding::kF64: {
            // The high word is widened before the shift, which would otherwise be as wide as the
            // 32-bit type.
            const uint64_t bits = uint64_t{LittleEndian(bytes + 4, 4)} << 32 | LittleEndian(bytes, 4);
            double value = 0;
            std::memcpy(&value, &bits, sizeof bits);
            out[i] = static_cast<float>(value);
            break;
        }
        }
    }
}

RawPcmReader::RawPcmReader(int fd, RawPcmFormat format)
    : fd_(fd), format_(format),
      frameBytes_(RawBytesPerSample(format.encoding) * static_cast<std::size_t>(std::max(format.channels, 1))) {}

long RawPcmReader::Read(float *interleaved, std::size_t frames) {
    if (frames == 0 || ended_) {
        return 0;
    }
    // carried_ stays below frameBytes_, so there is room to read and at most `frames` whole frames
    // come out.
    bytes_.resize(carried_ + frames * frameBytes_);
    for (;;) {
        const ssize_t got = read(fd_, bytes_.data() + carried_, bytes_.size() - carried_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error_ = std::strerror(errno);
            return -1;
        }
        if (got == 0) {
            // Bytes of an unfinished last frame are dropped, and later calls return 0 without
            // reading.
            ended_ = true;
            return 0;
        }
        const std::size_t have = carried_ + static_cast<std::size_t>(got);
        // With 4-byte frames, 10 bytes make 2 whole frames and carry 2 bytes.
        const std::size_t whole = have / frameBytes_;
        carried_ = have - whole * frameBytes_;
        if (whole == 0) {
            continue; // not one frame yet: read on
        }
        DecodeRawSamples(format_.encoding, bytes_.data(), whole * static_cast<std::size_t>(format_.channels),
                         interleaved);
        // Must follow the decoding, as it overwrites the front of the buffer; the next read
        // appends after these bytes.
        std::memmove(bytes_.data(), bytes_.data() + whole * frameBytes_, carried_);
        return static_cast<long>(whole);
    }
}

} // namespace tolvane::formats
