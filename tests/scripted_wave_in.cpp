// SPDX-License-Identifier: MIT
#include "scripted_wave_in.h"

#include <cstring>

#include "TolvaneMorseAudioDecode.h"
#include "block_level.h"

namespace tolvane::capture {

// The handle's value is never looked at; it only has to be non-null.
struct WaveInDevice {};

} // namespace tolvane::capture

namespace tolvane::test {
namespace {

using namespace capture;

// Its address is the handle that waveInOpen gives out, and waveInAddBuffer refuses any other.
WaveInDevice gDevice;
ScriptedWaveIn gScripted;

// Calls the detector back on the test's own thread. The queued buffer is cleared first because the
// callback may queue one again through waveInAddBuffer; clearing it afterwards would lose that
// buffer. The flag tells waveInAddBuffer that it is being called from inside the callback.
void HandBack(WaveHeader *header) {
    gScripted.queued = nullptr;
    gScripted.inCallback = true;
    gScripted.callback(&gDevice, WIM_DATA, 0, reinterpret_cast<uintptr_t>(header), 0);
    gScripted.inCallback = false;
}

} // namespace

ScriptedWaveIn &Scripted() { return gScripted; }
void ResetScripted() { gScripted = ScriptedWaveIn{}; }

void Feed(const std::vector<int16_t> &samples) {
    for (const int16_t sample : samples) {
        // Looked up anew for each sample, since a callback during this loop can change which
        // buffer is queued.
        WaveHeader *header = gScripted.queued;
        if (header == nullptr || !gScripted.started) {
            continue;
        }
        std::memcpy(static_cast<char *>(header->data) + header->bytesRecorded, &sample, 2);
        // The count is also the write position. Nothing here sets it back to zero, so whoever
        // queues the buffer again must.
        header->bytesRecorded += 2;
        // A 20-byte buffer goes back after ten samples; a length that is not a multiple of two
        // would never match.
        if (header->bytesRecorded == header->bufferLength) {
            HandBack(header);
        }
    }
}

void HandBackPartly(const std::vector<int16_t> &samples) {
    // Needs a buffer queued and no more samples than it holds; neither is checked.
    WaveHeader *header = gScripted.queued;
    std::memcpy(header->data, samples.data(), samples.size() * 2);
    header->bytesRecorded = static_cast<uint32_t>(samples.size() * 2);
    HandBack(header);
}

// Levels {0, 500} give one block of zeros, then one block of 500s.
std::vector<int16_t> BlocksAtLevels(const std::vector<int16_t> &levels) {
    std::vector<int16_t> samples;
    for (const int16_t level : levels) {
        samples.insert(samples.end(), formats::kBlockSamples, level);
    }
    return samples;
}

} // namespace tolvane::test

namespace tolvane::capture {

using test::gScripted;

WaveResult waveInOpen(WaveInHandle *device, uint32_t deviceId, const WaveFormat *format,
                      WaveInCallback callback, uintptr_t, uint32_t flags) noexcept {
    // The call is recorded before its result is chosen, so a test can also see what a failing open
    // was asked for.
    ++gScripted.opens;
    gScripted.deviceId = deviceId;
    gScripted.format = *format;
    gScripted.flags = flags;
    if (gScripted.openResult != kWaveOk) {
        return gScripted.openResult;
    }
    gScripted.open = true;
    gScripted.callback = callback;
    *device = &test::gDevice;
    return kWaveOk;
}

WaveResult waveInPrepareHeader(WaveInHandle, WaveHeader *, uint32_t) noexcept { return kWaveOk; }

WaveResult waveInAddBuffer(WaveInHandle device, WaveHeader *header, uint32_t) noexcept {
    if (device != &test::gDevice || !gScripted.open) {
        return kWaveInvalid;
    }
    // Only the first queueing can be made to fail; the count goes up either way, so later calls
    // succeed.
    if (gScripted.queueCalls++ == 0 && gScripted.firstQueueResult != kWaveOk) {
        return gScripted.firstQueueResult;
    }
    if (gScripted.inCallback) {
        // Taken before the buffer is queued again, this shows what level the detector already
        // reports at that moment.
        gScripted.levelAtRequeue.push_back(MorseAudioCheck());
    }
    gScripted.queued = header;
    return kWaveOk;
}

// A failed start leaves the device stopped, so Feed drops its samples.
WaveResult waveInStart(WaveInHandle) noexcept {
    if (gScripted.startResult != kWaveOk) {
        return gScripted.startResult;
    }
    gScripted.started = true;
    return kWaveOk;
}

// The queued buffer is dropped without a callback, so a partly filled block never reaches the
// detector.
WaveResult waveInStop(WaveInHandle) noexcept {
    gScripted.started = false;
    gScripted.queued = nullptr;
    return kWaveOk;
}

// What was recorded, such as the counts and levels, stays readable until ResetScripted.
WaveResult waveInClose(WaveInHandle) noexcept {
    gScripted.started = false;
    gScripted.open = false;
    gScripted.queued = nullptr;
    return kWaveOk;
}

} // namespace tolvane::capture
