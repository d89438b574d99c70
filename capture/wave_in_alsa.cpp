// SPDX-License-Identifier: MIT
// The wave-in operations over ALSA. The default input is ALSA's "default"
// PCM, so the user's ALSA, PulseAudio or PipeWire setup picks the
// microphone. A capture thread reads ALSA's periods and pours them into the
// one queued buffer, calling back each time it is full.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "wave_in.h"

namespace tolvane::capture {

struct WaveInDevice {
    snd_pcm_t *pcm = nullptr;
    WaveInCallback callback = nullptr;
    uintptr_t instance = 0;
    int wakeFd = -1;                       // wakes the capture thread to stop
    std::atomic<WaveHeader *> queued{nullptr}; // the buffer being filled
    std::atomic<bool> stopping{false};
    pthread_t thread{};
    bool threadRunning = false; // caller's thread only
};

namespace {

constexpr unsigned kLatencyMicroseconds = 100000; // ALSA's buffer: 0.1 s
constexpr snd_pcm_uframes_t kReadFrames = 400;    // at most 50 ms per read
constexpr uint32_t kHeaderDone = 0x1;
constexpr uint32_t kHeaderPrepared = 0x2;

bool IsSupportedFormat(const WaveFormat &f) noexcept {
    return f.formatTag == kWaveFormatPcm && f.channels == 1 && f.bitsPerSample == 16 &&
           f.blockAlign == 2 && f.samplesPerSecond > 0 &&
           f.averageBytesPerSecond == f.samplesPerSecond * 2;
}

// Fills the queued buffer from `frames` samples and hands each full buffer
// back. Without a queued buffer the rest of the samples have nowhere to go.
void Deliver(WaveInDevice &d, const int16_t *samples, snd_pcm_uframes_t frames) noexcept {
    snd_pcm_uframes_t used = 0;
    while (used < frames && !d.stopping.load(std::memory_order_relaxed)) {
        WaveHeader *header = d.queued.load(std::memory_order_acquire);
        if (header == nullptr) {
            return;
        }
        const uint32_t capacity = header->bufferLength / 2 * 2;
        const auto room = static_cast<snd_pcm_uframes_t>((capacity - header->bytesRecorded) / 2);
        const snd_pcm_uframes_t take = std::min(room, frames - used);
        std::memcpy(static_cast<char *>(header->data) + header->bytesRecorded, samples + used, take * 2);
        header->bytesRecorded += static_cast<uint32_t>(take * 2);
        used += take;
        if (header->bytesRecorded == capacity) {
            d.queued.store(nullptr, std::memory_order_release);
            header->flags |= kHeaderDone;
            d.callback(&d, WIM_DATA, d.instance, reinterpret_cast<uintptr_t>(header), 0);
        }
    }
}

// Reads all that ALSA has ready. Returns 0, or the positive errno of an
// error that recovery could not mend: the device is gone for good.
int DrainDevice(WaveInDevice &d, int16_t *samples) noexcept {
    for (;;) {
        const snd_pcm_sframes_t got = snd_pcm_readi(d.pcm, samples, kReadFrames);
        if (got == -EAGAIN) {
            return 0;
        }
        if (got < 0) {
            // An overrun (or a suspend) is recovered and capture goes on;
            // the next read starts the stream again. Anything else (-ENODEV
            // for an unplugged microphone) is not.
            if (snd_pcm_recover(d.pcm, static_cast<int>(got), 1) < 0) {
                return static_cast<int>(-got);
            }
            continue;
        }
        Deliver(d, samples, static_cast<snd_pcm_uframes_t>(got));
        if (d.stopping.load(std::memory_order_relaxed)) {
            return 0;
        }
    }
}

// Returns 0 when asked to stop, or the errno that ended capture.
int CaptureLoop(WaveInDevice &d) noexcept;

void *CaptureThread(void *device) noexcept {
    auto &d = *static_cast<WaveInDevice *>(device);
    const int error = CaptureLoop(d);
    if (error != 0 && !d.stopping.load(std::memory_order_relaxed)) {
        d.callback(&d, WIM_DEVICE_LOST, d.instance, static_cast<uintptr_t>(error), 0);
    }
    return nullptr;
}

int CaptureLoop(WaveInDevice &d) noexcept {
    int16_t samples[kReadFrames];
    const int pcmFds = std::max(snd_pcm_poll_descriptors_count(d.pcm), 0);
    pollfd fds[16];
    const int count = std::min(pcmFds, 15);
    snd_pcm_poll_descriptors(d.pcm, fds, static_cast<unsigned>(count));
    fds[count] = pollfd{d.wakeFd, POLLIN, 0};
    while (!d.stopping.load(std::memory_order_relaxed)) {
        if (poll(fds, static_cast<nfds_t>(count + 1), -1) < 0 && errno != EINTR) {
            return errno;
        }
        if (d.stopping.load(std::memory_order_relaxed)) {
            return 0;
        }
        unsigned short events = 0;
        if (const int error = snd_pcm_poll_descriptors_revents(d.pcm, fds, static_cast<unsigned>(count), &events);
            error < 0) {
            return -error;
        }
        // Errors (an overrun, a lost device) show as POLLERR; reading
        // reports them and recovers what can be recovered.
        if (events != 0) {
            if (const int error = DrainDevice(d, samples); error != 0) {
                return error;
            }
        }
    }
    return 0;
}

bool OpenPcm(WaveInDevice &d, const WaveFormat &format) noexcept {
    if (snd_pcm_open(&d.pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
        d.pcm = nullptr;
        return false;
    }
    // Exactly this format and rate; ALSA's plug layer converts from what the
    // hardware has, and a device that cannot be made to fails here.
    return snd_pcm_set_params(d.pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                              format.samplesPerSecond, 1, kLatencyMicroseconds) == 0;
}

void Release(WaveInDevice *d) noexcept {
    if (d->pcm != nullptr) {
        snd_pcm_close(d->pcm);
    }
    if (d->wakeFd >= 0) {
        close(d->wakeFd);
    }
    delete d;
}

} // namespace

WaveResult waveInOpen(WaveInHandle *device, uint32_t deviceId, const WaveFormat *format,
                      WaveInCallback callback, uintptr_t instance, uint32_t flags) noexcept {
    if (device == nullptr || format == nullptr || callback == nullptr || flags != CALLBACK_FUNCTION ||
        deviceId != WAVE_MAPPER) {
        return kWaveInvalid;
    }
    if (!IsSupportedFormat(*format)) {
        return kWaveBadFormat;
    }
    auto *d = new (std::nothrow) WaveInDevice;
    if (d == nullptr) {
        return kWaveError;
    }
    d->callback = callback;
    d->instance = instance;
    d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0 || !OpenPcm(*d, *format)) {
        Release(d);
        return kWaveError;
    }
    *device = d;
    return kWaveOk;
}

WaveResult waveInPrepareHeader(WaveInHandle device, WaveHeader *header, uint32_t headerSize) noexcept {
    if (device == nullptr || header == nullptr || headerSize < sizeof(WaveHeader)) {
        return kWaveInvalid;
    }
    header->flags = (header->flags & ~kHeaderDone) | kHeaderPrepared;
    return kWaveOk;
}

WaveResult waveInAddBuffer(WaveInHandle device, WaveHeader *header, uint32_t headerSize) noexcept {
    if (device == nullptr || header == nullptr || headerSize < sizeof(WaveHeader) ||
        header->data == nullptr || header->bufferLength < 2 ||
        header->bytesRecorded >= header->bufferLength / 2 * 2) {
        return kWaveInvalid;
    }
    header->flags &= ~kHeaderDone;
    WaveHeader *expected = nullptr;
    // One buffer at a time: a second one while the first is queued is refused.
    return device->queued.compare_exchange_strong(expected, header, std::memory_order_acq_rel)
               ? kWaveOk
               : kWaveInvalid;
}

WaveResult waveInStart(WaveInHandle device) noexcept {
    if (device == nullptr || device->threadRunning) {
        return kWaveInvalid;
    }
    if (snd_pcm_start(device->pcm) < 0) {
        return kWaveError;
    }
    device->stopping.store(false);
    if (pthread_create(&device->thread, nullptr, CaptureThread, device) != 0) {
        snd_pcm_drop(device->pcm);
        return kWaveError;
    }
    device->threadRunning = true;
    return kWaveOk;
}

WaveResult waveInStop(WaveInHandle device) noexcept {
    if (device == nullptr || (device->threadRunning && pthread_equal(device->thread, pthread_self()))) {
        return kWaveInvalid;
    }
    if (device->threadRunning) {
        device->stopping.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(device->wakeFd, &one, sizeof one);
        pthread_join(device->thread, nullptr);
        device->threadRunning = false;
    }
    snd_pcm_drop(device->pcm);
    device->queued.store(nullptr); // a partly filled buffer is dropped
    return kWaveOk;
}

WaveResult waveInClose(WaveInHandle device) noexcept {
    if (device == nullptr) {
        return kWaveInvalid;
    }
    const WaveResult stopped = waveInStop(device);
    if (stopped != kWaveOk) {
        return stopped;
    }
    Release(device);
    return kWaveOk;
}

} // namespace tolvane::capture
