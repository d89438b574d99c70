// SPDX-License-Identifier: MIT
// A scripted stand-in for the wave-in operations: the test feeds the samples
// and can make each operation fail, and sees how the detector used them.
#pragma once

#include <cstdint>
#include <vector>

#include "wave_in.h"

namespace tolvane::test {

struct ScriptedWaveIn {
    // What the operations answer.
    capture::WaveResult openResult = capture::kWaveOk;
    capture::WaveResult firstQueueResult = capture::kWaveOk;
    capture::WaveResult startResult = capture::kWaveOk;
    // What the detector did.
    bool open = false;
    bool started = false;
    int opens = 0;
    uint32_t deviceId = 0;
    uint32_t flags = 0;
    capture::WaveFormat format{};
    capture::WaveHeader *queued = nullptr;
    int queueCalls = 0;
    // MorseAudioCheck() at the moment of each re-queue from the callback.
    std::vector<int32_t> levelAtRequeue;
    capture::WaveInCallback callback = nullptr;
    bool inCallback = false;
};

// The one scripted device; Reset() before each test.
ScriptedWaveIn &Scripted();
void ResetScripted();

// Pours `samples` into the queued buffer as a device would, calling back
// each time it is full. Samples arriving while no buffer is queued are lost.
void Feed(const std::vector<int16_t> &samples);

// Hands back the queued buffer with only `samples` written to its start,
// the rest still holding the previous block.
void HandBackPartly(const std::vector<int16_t> &samples);

// Blocks of 10 equal samples, one per level.
std::vector<int16_t> BlocksAtLevels(const std::vector<int16_t> &levels);

} // namespace tolvane::test
