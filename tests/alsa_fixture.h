// SPDX-License-Identifier: MIT
// A scratch HOME whose .asoundrc makes ALSA's "default" PCM a file plugin
// that plays a prepared raw file as the microphone, faster than real time.
// After the end of the file the plugin repeats its last buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace tolvane::test {

class FakeMicrophone {
  public:
    // Uses `samples` (16-bit mono at 8000 samples/s) as the capture input.
    explicit FakeMicrophone(const std::vector<int16_t> &samples);
    // No capture device at all: "default" leads to a PCM that is not there.
    FakeMicrophone();
    // A microphone that delivers `frames` samples at `level`, as fast as
    // they are read, and then goes away (reads fail with -ENODEV).
    static FakeMicrophone LostAfter(int frames, int16_t level);

    std::string File(const std::string &name) const { return home_.File(name); }

  private:
    struct Config {
        std::string asoundrc;
    };
    explicit FakeMicrophone(const Config &config);
    void UseAsHome();
    ScratchDir home_;
};

// A scratch HOME whose .asoundrc makes ALSA's "default" PCM a file plugin
// that keeps what is played as raw 16-bit samples, as fast as they come.
class FakeSpeaker {
  public:
    FakeSpeaker();
    const std::string &playedFile() const { return played_; }

  private:
    ScratchDir home_;
    std::string played_;
};

// The decisions of a trace without the leading "1" of each 30000-byte
// chunk; a chunk that does not begin with "1" fails the test.
std::string TraceDecisions(const std::string &trace);

// Waits until `path` has at least `bytes`, at most `seconds`.
bool WaitForFileSize(const std::string &path, std::size_t bytes, double seconds);

} // namespace tolvane::test
