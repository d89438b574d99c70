// SPDX-License-Identifier: MIT
// The keying trace file, in one place: bytes '1' (key down) and '0' (key
// up), one per 10-sample block of 8000 samples/s, in chunks of 30000 bytes
// that each begin with a '1' that is no decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::formats {

constexpr std::size_t kTraceChunkBytes = 30000;
constexpr double kTraceDecisionsPerSecond = 800; // 10 samples at 8000/s

// The decisions a trace of `bytes` bytes holds.
constexpr uint64_t TraceDecisionCount(uint64_t bytes) {
    return bytes - (bytes + kTraceChunkBytes - 1) / kTraceChunkBytes;
}

// Reads a trace in pieces of any size, checking its form as it goes.
class TraceReader {
  public:
    // Appends the decisions of `bytes` (1 key down, 0 key up) to
    // `decisions`. False at the first byte that is not a trace's, with
    // error() saying where and why.
    bool Read(const char *bytes, std::size_t count, std::vector<uint8_t> &decisions);
    // At the end of the input: false when there was no byte at all.
    bool Finish();

    const std::string &error() const { return error_; }
    uint64_t position() const { return position_; }

  private:
    uint64_t position_ = 0;
    std::string error_;
};

} // namespace tolvane::formats
