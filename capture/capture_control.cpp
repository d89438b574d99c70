// SPDX-License-Identifier: MIT
// MorseAudioStart, MorseAudioCheck and MorseAudioClose: the device and the
// trace file around the block handler.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "TolvaneMorseAudioDecode.h"
#include "capture_state.h"
#include "codepage.h"

namespace tolvane::capture {
namespace {

constexpr uint32_t kBufferBytes = sizeof(int16_t) * kBlockSamples;

WaveFormat CaptureFormat(int32_t sampleRate) noexcept {
    const auto rate = static_cast<uint32_t>(sampleRate);
    return {kWaveFormatPcm, 1, rate, rate * 2, 2, 16, 0};
}

// The trace file between the check that it can be created and the start of
// the device: opened without truncating, so that a start that fails leaves
// the file system as it found it.
struct PendingTrace {
    std::FILE *stream = nullptr;
    bool created = false; // the file did not exist before
    char path[PATH_MAX] = {};
};

bool OpenPendingTrace(const char16_t *filename, PendingTrace &trace) noexcept {
    if (filename == nullptr || !Utf16ToUtf8(filename, trace.path, sizeof trace.path)) {
        return false;
    }
    int fd = open(trace.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    trace.created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = open(trace.path, O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return false;
    }
    trace.stream = fdopen(fd, "w"); // does not truncate
    if (trace.stream == nullptr) {
        close(fd);
    }
    return trace.stream != nullptr;
}

// Gives up the trace: an existing file keeps its content, a new one goes.
void AbandonTrace(PendingTrace &trace) noexcept {
    std::fclose(trace.stream); // nothing was written through it
    if (trace.created) {
        unlink(trace.path);
    }
}

// Empties an existing file, as opening it for writing would have. Pipes and
// devices have nothing to empty.
bool EmptyTrace(const PendingTrace &trace) noexcept {
    struct stat info {};
    const int fd = fileno(trace.stream);
    return trace.created || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) == 0;
}

// Opens, queues and starts the device; on failure releases what it opened
// and returns the result code.
int32_t StartDevice(CaptureState &s) noexcept {
    const WaveFormat format = CaptureFormat(s.sampleRate);
    if (waveInOpen(&s.device, WAVE_MAPPER, &format, OnCaptureBlock, 0, CALLBACK_FUNCTION) != kWaveOk) {
        s.device = nullptr;
        return TOLVANE_MORSE_AUDIO_OPEN_FAILED;
    }
    s.bufferHeader = WaveHeader{s.captureBuffer, kBufferBytes, 0, 0, 0, 0};
    waveInPrepareHeader(s.device, &s.bufferHeader, sizeof s.bufferHeader);
    int32_t result = TOLVANE_MORSE_AUDIO_OK;
    if (waveInAddBuffer(s.device, &s.bufferHeader, sizeof s.bufferHeader) != kWaveOk) {
        result = TOLVANE_MORSE_AUDIO_QUEUE_FAILED;
    } else if (waveInStart(s.device) != kWaveOk) {
        result = TOLVANE_MORSE_AUDIO_START_FAILED;
    }
    if (result != TOLVANE_MORSE_AUDIO_OK) {
        s.traceGate.store(kTraceAbandoned, std::memory_order_release);
        waveInClose(s.device);
        s.device = nullptr;
    }
    return result;
}

// Start and Close of one recording wait for each other, whatever threads
// they come from; Check and Status never wait.
std::mutex gControlMutex;

} // namespace
} // namespace tolvane::capture

using tolvane::capture::gCaptureState;

extern "C" TOLVANE_MORSE_API int32_t MorseAudioStart(const char16_t *filename, int32_t threshold) noexcept {
    using namespace tolvane::capture;
    const std::lock_guard<std::mutex> lock(gControlMutex);
    CaptureState &s = gCaptureState;
    if (s.running) {
        return TOLVANE_MORSE_AUDIO_ALREADY_RUNNING;
    }
    PendingTrace trace;
    if (!OpenPendingTrace(filename, trace)) {
        return TOLVANE_MORSE_AUDIO_CANNOT_CREATE;
    }
    s.threshold = threshold;
    s.tracePosition = 0;
    s.traceWriteFailed = false;
    s.deviceLostError.store(0, std::memory_order_relaxed);
    s.traceStream = trace.stream;
    std::memset(s.copyBuffer, 0, sizeof s.copyBuffer);
    s.traceGate.store(kTraceOpening, std::memory_order_release);
    int32_t result = StartDevice(s);
    // The old content goes only now that recording runs. The first write
    // comes 30000 blocks (37.5 s) later from a real microphone; the audio
    // thread waits at the gate should it come sooner.
    if (result == TOLVANE_MORSE_AUDIO_OK && !EmptyTrace(trace)) {
        s.traceGate.store(kTraceAbandoned, std::memory_order_release);
        waveInClose(s.device);
        s.device = nullptr;
        result = TOLVANE_MORSE_AUDIO_CANNOT_CREATE;
    }
    if (result != TOLVANE_MORSE_AUDIO_OK) {
        AbandonTrace(trace);
        s.traceStream = nullptr;
        return result;
    }
    s.traceGate.store(kTraceReady, std::memory_order_release);
    s.running = true;
    return TOLVANE_MORSE_AUDIO_OK;
}

extern "C" TOLVANE_MORSE_API int32_t MorseAudioCheck(void) noexcept {
    return gCaptureState.level.load(std::memory_order_relaxed);
}

extern "C" TOLVANE_MORSE_API int32_t MorseAudioStatus(void) noexcept {
    return gCaptureState.deviceLostError.load(std::memory_order_relaxed) != 0 ? TOLVANE_MORSE_AUDIO_DEVICE_LOST
                                                                              : TOLVANE_MORSE_AUDIO_OK;
}

extern "C" TOLVANE_MORSE_API int32_t MorseAudioClose(void) noexcept {
    using namespace tolvane::capture;
    const std::lock_guard<std::mutex> lock(gControlMutex);
    CaptureState &s = gCaptureState;
    if (!s.running) {
        return TOLVANE_MORSE_AUDIO_OK;
    }
    // After these two no block handler runs: the trace is ours again.
    waveInStop(s.device);
    waveInClose(s.device);
    s.device = nullptr;
    s.running = false;

    if (s.tracePosition > 0) {
        WriteTrace(s, s.tracePosition);
    }
    if (std::ferror(s.traceStream) != 0) {
        s.traceWriteFailed = true;
    }
    if (std::fclose(s.traceStream) != 0) {
        s.traceWriteFailed = true;
    }
    s.traceStream = nullptr;
    std::memset(s.captureBuffer, 0, sizeof s.captureBuffer);
    if (s.traceWriteFailed) {
        return TOLVANE_MORSE_AUDIO_WRITE_FAILED;
    }
    return MorseAudioStatus();
}
