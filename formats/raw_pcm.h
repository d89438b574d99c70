// SPDX-License-Identifier: MIT
// Headerless samples, as `arecord -t raw`, `rtl_fm` and `rtl_sdr` write
// them: the rate, channels and encoding come from the user, not the data.
// Read from any descriptor (a file, a pipe, a socket) in whole frames, as
// floats from -1 to 1, channels kept apart (interleaved).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::formats {

// Little-endian unless the name says otherwise.
enum class RawEncoding { kU8, kS8, kS16, kS16Be, kU16, kS24, kS32, kF32, kF64 };

struct RawPcmFormat {
    int sampleRate = 0;
    int channels = 1;
    RawEncoding encoding = RawEncoding::kS16;
};

// "u8", "s16", "f32", ...; nullopt for a name that is none of them.
std::optional<RawEncoding> RawEncodingNamed(std::string_view name);
std::string_view RawEncodingName(RawEncoding encoding);
// Every name, for help and error texts: "u8, s8, s16, ...".
std::string RawEncodingNames();
std::size_t RawBytesPerSample(RawEncoding encoding);

// Turns `samples` encoded values at `bytes` into floats.
void DecodeRawSamples(RawEncoding encoding, const unsigned char *bytes, std::size_t samples, float *out);

// Reads raw frames from a descriptor it does not own. Bytes of a frame
// split across reads are kept for the next read.
class RawPcmReader {
  public:
    RawPcmReader(int fd, RawPcmFormat format);

    // Up to `frames` whole frames into `interleaved` (frames x channels
    // values): as many as one read brings, so live input stays live; 0 at
    // the end, -1 on an error (error() says which).
    long Read(float *interleaved, std::size_t frames);
    const RawPcmFormat &format() const { return format_; }
    const std::string &error() const { return error_; }

  private:
    int fd_;
    RawPcmFormat format_;
    std::size_t frameBytes_;
    std::vector<unsigned char> bytes_;
    std::size_t carried_ = 0; // bytes of an incomplete frame at the start of bytes_
    bool ended_ = false;
    std::string error_;
};

} // namespace tolvane::formats
