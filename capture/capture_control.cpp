// MorseAudioStart, MorseAudioCheck and MorseAudioClose: the device and the
// trace file around the block handler.
#include <climits>
#include <cstring>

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

std::FILE *CreateTrace(const char16_t *filename) noexcept {
    char path[PATH_MAX];
    if (filename == nullptr || !Utf16ToUtf8(filename, path, sizeof path)) {
        return nullptr;
    }
    return std::fopen(path, "w");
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
        waveInClose(s.device);
        s.device = nullptr;
    }
    return result;
}

} // namespace
} // namespace tolvane::capture

using tolvane::capture::gCaptureState;

extern "C" TOLVANE_MORSE_API int32_t MorseAudioStart(const char16_t *filename, int32_t threshold) noexcept {
    using namespace tolvane::capture;
    CaptureState &s = gCaptureState;
    if (s.running) {
        return TOLVANE_MORSE_AUDIO_ALREADY_RUNNING;
    }
    std::FILE *trace = CreateTrace(filename);
    if (trace == nullptr) {
        return TOLVANE_MORSE_AUDIO_CANNOT_CREATE;
    }
    s.threshold = threshold;
    s.tracePosition = 0;
    s.traceWriteFailed = false;
    s.traceStream = trace;
    std::memset(s.copyBuffer, 0, sizeof s.copyBuffer);
    const int32_t result = StartDevice(s);
    if (result != TOLVANE_MORSE_AUDIO_OK) {
        std::fclose(trace); // stays on disk, empty
        s.traceStream = nullptr;
        return result;
    }
    s.running = true;
    return TOLVANE_MORSE_AUDIO_OK;
}

extern "C" TOLVANE_MORSE_API int32_t MorseAudioCheck(void) noexcept {
    return gCaptureState.level.load(std::memory_order_relaxed);
}

extern "C" TOLVANE_MORSE_API int32_t MorseAudioClose(void) noexcept {
    using namespace tolvane::capture;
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
    return s.traceWriteFailed ? TOLVANE_MORSE_AUDIO_WRITE_FAILED : TOLVANE_MORSE_AUDIO_OK;
}
