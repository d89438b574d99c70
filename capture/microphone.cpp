// SPDX-License-Identifier: MIT
#include "microphone.h"

#include <cstring>

namespace tolvane::capture {

bool Microphone::Start(uint32_t sampleRate, BlockHandler handler) {
    // Joins any earlier capture thread first, so no callback is using the handler or buffers
    // replaced below.
    Stop();
    handler_ = std::move(handler);
    lost_ = false;
    const WaveFormat format{kWaveFormatPcm, 1, sampleRate, sampleRate * 2, 2, 16, 0};
    if (waveInOpen(&device_, WAVE_MAPPER, &format, OnMessage, reinterpret_cast<uintptr_t>(this),
                   CALLBACK_FUNCTION) != kWaveOk) {
        device_ = nullptr;
        return false;
    }
    header_ = WaveHeader{buffer_, sizeof buffer_, 0, 0, 0, 0};
    waveInPrepareHeader(device_, &header_, sizeof header_);
    // Queued before the start, so the first samples have a buffer to land in.
    if (waveInAddBuffer(device_, &header_, sizeof header_) != kWaveOk || waveInStart(device_) != kWaveOk) {
        waveInClose(device_);
        device_ = nullptr;
        return false;
    }
    return true;
}

void Microphone::Stop() {
    if (device_ != nullptr) {
        // Closing waits for the capture thread, so a handler call in progress finishes first.
        waveInClose(device_);
        device_ = nullptr;
    }
}

void Microphone::OnMessage(WaveInHandle device, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    auto &self = *reinterpret_cast<Microphone *>(instance);
    if (message == WIM_DEVICE_LOST) {
        self.lost_.store(true, std::memory_order_relaxed);
        return;
    }
    if (message != WIM_DATA) {
        return;
    }
    // The device has nowhere to put samples until the buffer is back.
    const std::size_t count = self.header_.bytesRecorded / 2;
    // Copied before re-queueing, since the device may then refill buffer_; a full block is 800
    // bytes, 400 samples.
    std::memcpy(self.copy_, self.buffer_, count * 2);
    // Filling resumes at bytesRecorded, and waveInAddBuffer refuses a header still at 800 of 800
    // bytes.
    self.header_.bytesRecorded = 0;
    waveInAddBuffer(device, &self.header_, sizeof self.header_);
    // The samples stay valid only during this call; the next block overwrites copy_.
    self.handler_(self.copy_, count);
}

} // namespace tolvane::capture
