// SPDX-License-Identifier: MIT
// The detector's state record and its block handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "block_level.h"
#include "trace_format.h"
#include "wave_in.h"

namespace tolvane::capture {

constexpr int32_t kSampleRate = 8000;
using formats::kBlockSamples;
constexpr auto kTraceBufferBytes = static_cast<int32_t>(formats::kTraceChunkBytes);

// The states of CaptureState::traceGate.
constexpr int32_t kTraceOpening = 0;   // the start is still emptying the file
constexpr int32_t kTraceReady = 1;     // the trace is the recording's
constexpr int32_t kTraceAbandoned = 2; // the start failed: nothing is written

// Process-wide state of the one recording that can run at a time. While the
// device runs, the trace fields belong to the audio thread (OnCaptureBlock);
// the caller's thread touches them only before the start and after the
// device is stopped. `level` is the one value both read at any time.
struct CaptureState {
    int32_t sampleRate = kSampleRate;
    std::FILE *traceStream = nullptr;
    int32_t threshold = 0;
    char traceBuffer[kTraceBufferBytes] = {};
    WaveHeader bufferHeader = {};
    WaveInHandle device = nullptr;
    int16_t copyBuffer[kBlockSamples] = {};
    int16_t captureBuffer[kBlockSamples] = {};
    int32_t tracePosition = 0; // next decision's index; 0 until the first signal
    std::atomic<int32_t> level{0};
    // The errno that ended capture when the device went away, 0 while it
    // delivers. Set on the audio thread, read from any thread.
    std::atomic<int32_t> deviceLostError{0};
    // Whether the audio thread may write the trace: a start empties an
    // existing file only once the device runs, and a device that delivers
    // faster than real time (a backlog, a test's) can fill a chunk before
    // that. Set by the caller's thread, waited for by the audio thread.
    std::atomic<int32_t> traceGate{kTraceOpening};
    bool traceWriteFailed = false;
    bool running = false; // caller's thread only
};

extern CaptureState gCaptureState;

// The device callback: on WIM_DATA, hands the buffer straight back, measures
// the block and records its decision; on WIM_DEVICE_LOST notes the loss.
void OnCaptureBlock(WaveInHandle device, uint32_t message, uintptr_t instance, uintptr_t param1,
                    uintptr_t param2) noexcept;

// Writes the first `bytes` of the trace buffer; notes a failure.
void WriteTrace(CaptureState &s, int32_t bytes) noexcept;

} // namespace tolvane::capture
