// SPDX-License-Identifier: MIT
// The block handler: one decision per 10-sample block, staged in the trace
// buffer and written in chunks that each begin with a "1".
#include <cerrno>
#include <cstring>
#include <thread>

#include "capture_state.h"

namespace tolvane::capture {
namespace {

void RecordDecision(CaptureState &s, bool signal) noexcept {
    if (s.tracePosition == kTraceBufferBytes) {
        WriteTrace(s, kTraceBufferBytes);
        // Byte 0 keeps its "1": it leads the next chunk.
        s.tracePosition = 1;
    }
    if (signal) {
        if (s.tracePosition == 0) { // the first signal: the chunk's leading "1"
            s.traceBuffer[0] = '1';
            s.tracePosition = 1;
        }
        s.traceBuffer[s.tracePosition++] = '1';
    } else if (s.tracePosition != 0) { // nothing is recorded before the first signal
        s.traceBuffer[s.tracePosition++] = '0';
    }
}

} // namespace

CaptureState gCaptureState;

void WriteTrace(CaptureState &s, int32_t bytes) noexcept {
    int32_t gate = kTraceOpening;
    while ((gate = s.traceGate.load(std::memory_order_acquire)) == kTraceOpening) {
        std::this_thread::yield();
    }
    if (gate == kTraceAbandoned) {
        return;
    }
    const auto size = static_cast<std::size_t>(bytes);
    if (std::fwrite(s.traceBuffer, 1, size, s.traceStream) != size) {
        s.traceWriteFailed = true;
    }
}

void OnCaptureBlock(WaveInHandle device, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) noexcept {
    CaptureState &s = gCaptureState;
    if (message == WIM_DEVICE_LOST) {
        const auto error = static_cast<int32_t>(param1);
        s.deviceLostError.store(error > 0 ? error : EIO, std::memory_order_relaxed);
        return;
    }
    if (message != WIM_DATA) {
        return;
    }
    // All ten samples are measured, whatever the device says it recorded.
    std::memcpy(s.copyBuffer, s.captureBuffer, sizeof s.copyBuffer);
    // The device has no buffer until this one is back: re-queue first.
    s.bufferHeader.bytesRecorded = 0;
    waveInAddBuffer(device, &s.bufferHeader, sizeof s.bufferHeader);

    const int32_t level = formats::BlockLevel(s.copyBuffer);
    s.level.store(level, std::memory_order_relaxed);
    RecordDecision(s, formats::IsSignal(level, s.threshold));
}

} // namespace tolvane::capture
