// SPDX-License-Identifier: MIT
// Live samples from the default capture device, for a caller that wants
// the audio itself (the tool's live decoding) rather than a keying trace.
// It records through the same wave-in operations as the detector.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "wave_in.h"

namespace tolvane::capture {

class Microphone {
  public:
    // Runs on the capture thread for each block of samples.
    using BlockHandler = std::function<void(const int16_t *samples, std::size_t count)>;

    static constexpr std::size_t kBlockSamples = 400; // 50 ms at 8000 samples/s

    Microphone() = default;
    ~Microphone() { Stop(); }
    Microphone(const Microphone &) = delete;
    Microphone &operator=(const Microphone &) = delete;

    // Opens the default device at `sampleRate`, 16-bit mono, and starts it.
    // False when no device could be opened or started.
    bool Start(uint32_t sampleRate, BlockHandler handler);
    // Stops; once it returns the handler is not called again.
    void Stop();
    // The device went away while recording (any thread).
    bool lost() const { return lost_.load(std::memory_order_relaxed); }

  private:
    static void OnMessage(WaveInHandle device, uint32_t message, uintptr_t instance, uintptr_t param1,
                          uintptr_t param2);

    WaveInHandle device_ = nullptr;
    WaveHeader header_{};
    int16_t buffer_[kBlockSamples] = {};
    int16_t copy_[kBlockSamples] = {};
    BlockHandler handler_;
    std::atomic<bool> lost_{false};
};

} // namespace tolvane::capture
