// SPDX-License-Identifier: MIT
// The waveform-audio input the detector records through: a small set of
// operations in the manner of the classic wave-in interface. The library's
// implementation is over ALSA (wave_in_alsa.cpp); tests supply a scripted one.
//
// One buffer at a time: waveInAddBuffer queues a buffer, the device fills it
// and hands it back through the callback with WIM_DATA; until it is queued
// again the device has nowhere to put samples and drops them.
#pragma once

#include <cstdint>

namespace tolvane::capture {

struct WaveInDevice;
using WaveInHandle = WaveInDevice *;

using WaveResult = uint32_t;
constexpr WaveResult kWaveOk = 0;
constexpr WaveResult kWaveError = 1;       // the device or a system call failed
constexpr WaveResult kWaveBadFormat = 32;  // the format cannot be captured
constexpr WaveResult kWaveInvalid = 11;    // a bad handle, buffer or call order

constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF; // the default input device
constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;
constexpr uint32_t WIM_DATA = 0x3C0; // a queued buffer has been filled
// The device is gone for good (unplugged, or the sound server went away):
// no WIM_DATA follows. param1 is the positive errno that ended capture.
// Not a classic wave-in message; the classic interface has no word for it.
constexpr uint32_t WIM_DEVICE_LOST = 0x3C1;

constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct WaveHeader {
    void *data;
    uint32_t bufferLength;  // bytes
    uint32_t bytesRecorded; // filled by the device
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
};

// Runs on the device's own thread. For WIM_DATA, param1 is the WaveHeader*.
// WIM_DEVICE_LOST comes at most once, last.
using WaveInCallback = void (*)(WaveInHandle device, uint32_t message, uintptr_t instance,
                                uintptr_t param1, uintptr_t param2);

// Opens `deviceId` (only WAVE_MAPPER) at exactly `format`; `flags` must be
// CALLBACK_FUNCTION. Stores the handle in *device.
WaveResult waveInOpen(WaveInHandle *device, uint32_t deviceId, const WaveFormat *format,
                      WaveInCallback callback, uintptr_t instance, uint32_t flags) noexcept;
WaveResult waveInPrepareHeader(WaveInHandle device, WaveHeader *header, uint32_t headerSize) noexcept;
// Queues `header`; callable from the callback to hand the buffer back.
WaveResult waveInAddBuffer(WaveInHandle device, WaveHeader *header, uint32_t headerSize) noexcept;
WaveResult waveInStart(WaveInHandle device) noexcept;
// Ends recording. Once it returns no callback runs or follows; a partly
// filled buffer is dropped, not handed back. Not callable from the callback.
WaveResult waveInStop(WaveInHandle device) noexcept;
// Stops if needed and releases the device; the handle is gone afterwards.
WaveResult waveInClose(WaveInHandle device) noexcept;

} // namespace tolvane::capture
