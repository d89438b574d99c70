// SPDX-License-Identifier: MIT
#include "live_capture.h"

#include <mutex>
#include <thread>

#include "TolvaneMorseAudioDecode.h"
#include "cli.h"
#include "messages.h"
#include "microphone.h"

namespace tolvane::cli {

// Feeds microphone blocks to onSamples under a mutex that the polling loop also takes for onTick
// and goOn, but not while it sleeps, so the handlers can share state without locks of their own
// and blocks keep flowing between ticks.
int RunLiveCapture(const LiveCapture &live) {
    QuietLibraries(live.verbose);
    CatchStopSignals();
    std::mutex lock;
    capture::Microphone microphone;
    const bool started = microphone.Start(kMicrophoneRate, [&](const int16_t *samples, std::size_t count) {
        const std::lock_guard<std::mutex> guard(lock);
        live.onSamples(samples, count);
    });
    if (!started) {
        PrintError(ResultMessage(ResultSource::kCapture, TOLVANE_MORSE_AUDIO_OPEN_FAILED));
        return kExitFailure;
    }
    const auto start = std::chrono::steady_clock::now();
    for (bool going = true; going && !microphone.lost() && GoOn(start, live.seconds);) {
        std::this_thread::sleep_for(live.interval);
        const std::lock_guard<std::mutex> guard(lock);
        live.onTick();
        going = live.goOn();
    }
    // Stopping first lets onEnd run without the lock; it also runs after a lost device, so work in
    // progress is finished before the error is printed.
    microphone.Stop();
    live.onEnd();
    if (microphone.lost()) {
        PrintError(ResultMessage(ResultSource::kCapture, TOLVANE_MORSE_AUDIO_DEVICE_LOST));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace tolvane::cli
