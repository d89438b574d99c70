// SPDX-License-Identifier: MIT
// The waveform-audio output the tool plays through, beside the wave-in the
// detector records through (wave_in.h): the default output device, 16-bit
// mono PCM, written a block at a time. The implementation is over ALSA
// (wave_out_alsa.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wave_in.h"

namespace tolvane::capture {

struct WaveOutDevice;
using WaveOutHandle = WaveOutDevice *;

// Opens `deviceId` (only WAVE_MAPPER, ALSA's "default") for `format`
// (16-bit mono PCM; ALSA converts to what the hardware takes). Stores the
// handle in *device; on kWaveError, *reason says why (ALSA's words).
WaveResult waveOutOpen(WaveOutHandle *device, uint32_t deviceId, const WaveFormat *format,
                       std::string *reason) noexcept;
// Plays `count` samples: returns once the device has taken them all,
// which is at most the device's buffer (a tenth of a second) ahead of what
// is heard. kWaveError when the device went away (*reason says why).
WaveResult waveOutWrite(WaveOutHandle device, const int16_t *samples, std::size_t count,
                        std::string *reason) noexcept;
// Stops at once: what the device still holds is not played.
WaveResult waveOutReset(WaveOutHandle device) noexcept;
// Plays out what the device still holds (unless reset) and releases it;
// the handle is gone afterwards.
WaveResult waveOutClose(WaveOutHandle device) noexcept;

} // namespace tolvane::capture
