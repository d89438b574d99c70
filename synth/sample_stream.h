// Samples written to a stdio stream as little-endian 16-bit PCM.
#pragma once

#include <cstdio>

#include "engine.h"

namespace tolvane::synth {

class StreamSink final : public SampleSink {
  public:
    explicit StreamSink(std::FILE *stream) : stream_(stream) {}
    bool Write(const int16_t *samples, std::size_t count) override;

  private:
    std::FILE *stream_;
};

} // namespace tolvane::synth
