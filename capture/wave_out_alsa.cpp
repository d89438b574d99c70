// SPDX-License-Identifier: MIT
// The wave-out operations over ALSA's "default" PCM, so the user's ALSA,
// PulseAudio or PipeWire setup picks the speaker. Writes block until the
// device has room; an underrun (the writer late) is recovered and playing
// goes on.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <new>

#include "wave_out.h"

namespace tolvane::capture {

struct WaveOutDevice {
    snd_pcm_t *pcm = nullptr;
    bool reset = false;
};

namespace {

constexpr unsigned kLatencyMicroseconds = 100000; // ALSA's buffer: 0.1 s

void Say(std::string *reason, int error) {
    if (reason != nullptr) {
        *reason = snd_strerror(error);
    }
}

} // namespace

WaveResult waveOutOpen(WaveOutHandle *device, uint32_t deviceId, const WaveFormat *format,
                       std::string *reason) noexcept {
    if (device == nullptr || format == nullptr || deviceId != WAVE_MAPPER) {
        return kWaveInvalid;
    }
    if (format->formatTag != kWaveFormatPcm || format->channels != 1 || format->bitsPerSample != 16 ||
        format->blockAlign != 2 || format->samplesPerSecond == 0) {
        return kWaveBadFormat;
    }
    auto *d = new (std::nothrow) WaveOutDevice;
    if (d == nullptr) {
        return kWaveError;
    }
    int error = snd_pcm_open(&d->pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (error == 0) {
        error = snd_pcm_set_params(d->pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                   format->samplesPerSecond, 1, kLatencyMicroseconds);
    } else {
        d->pcm = nullptr;
    }
    if (error < 0) {
        Say(reason, error);
        if (d->pcm != nullptr) {
            snd_pcm_close(d->pcm);
        }
        delete d;
        return kWaveError;
    }
    *device = d;
    return kWaveOk;
}

WaveResult waveOutWrite(WaveOutHandle device, const int16_t *samples, std::size_t count,
                        std::string *reason) noexcept {
    if (device == nullptr || (samples == nullptr && count > 0) || device->reset) {
        return kWaveInvalid;
    }
    while (count > 0) {
        const snd_pcm_sframes_t put = snd_pcm_writei(device->pcm, samples, static_cast<snd_pcm_uframes_t>(count));
        if (put < 0) {
            // An underrun, a suspend or a signal is mended and the write
            // goes on; anything else (-ENODEV: unplugged) is not.
            if (const int error = snd_pcm_recover(device->pcm, static_cast<int>(put), 1); error < 0) {
                Say(reason, error);
                return kWaveError;
            }
            continue;
        }
        samples += put;
        count -= static_cast<std::size_t>(put);
    }
    return kWaveOk;
}

WaveResult waveOutReset(WaveOutHandle device) noexcept {
    if (device == nullptr) {
        return kWaveInvalid;
    }
    snd_pcm_drop(device->pcm);
    device->reset = true;
    return kWaveOk;
}

WaveResult waveOutClose(WaveOutHandle device) noexcept {
    if (device == nullptr) {
        return kWaveInvalid;
    }
    if (!device->reset) {
        snd_pcm_drain(device->pcm);
    }
    snd_pcm_close(device->pcm);
    delete device;
    return kWaveOk;
}

} // namespace tolvane::capture
