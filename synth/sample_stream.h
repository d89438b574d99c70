// SPDX-License-Identifier: MIT
// Samples written as little-endian 16-bit PCM, a batch of pieces at a time
// with writev, straight from where they lie.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <cstdio>

#include "engine.h"

namespace tolvane::synth {

// A sink whose pieces go out as vectors of bytes in the file's order.
class VectorSink : public SampleSink {
  public:
    bool Write(const int16_t *samples, std::size_t count) override;
    bool WritePieces(const SamplePiece *pieces, std::size_t count) override;

  protected:
    // At most IOV_MAX vectors, all to be written.
    virtual bool WriteVectors(iovec *vectors, int count) = 0;
};

// Into a stdio stream: pieces after what the stream itself holds.
class StreamSink final : public VectorSink {
  public:
    explicit StreamSink(std::FILE *stream) : stream_(stream) {}
    bool Write(const int16_t *samples, std::size_t count) override;

  private:
    bool WriteVectors(iovec *vectors, int count) override;

    std::FILE *stream_;
};

} // namespace tolvane::synth
