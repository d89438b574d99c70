// SPDX-License-Identifier: MIT
// Samples written to a stdio stream as little-endian 16-bit PCM.
#pragma once

#include <cstdio>

#include "engine.h"

namespace tolvane::synth {

// Pieces go out with writev, straight from where they are, after what the
// stream itself holds.
class StreamSink final : public SampleSink {
  public:
    explicit StreamSink(std::FILE *stream) : stream_(stream) {}
    bool Write(const int16_t *samples, std::size_t count) override;
    bool WritePieces(const SamplePiece *pieces, std::size_t count) override;

  private:
    std::FILE *stream_;
};

} // namespace tolvane::synth
