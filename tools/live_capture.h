// SPDX-License-Identifier: MIT
// The live loop of `decode --mic` and `skim --mic`: the default microphone
// at 8000 samples/s into a handler on the capture thread, a tick on the
// command's thread, until Ctrl-C (SIGTERM, SIGHUP), the time is up or the
// device goes away.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tolvane::cli {

constexpr uint32_t kMicrophoneRate = 8000;

struct LiveCapture {
    double seconds = 0;                       // 0: until stopped
    std::chrono::milliseconds interval{100};  // between ticks
    bool verbose = false;                     // let ALSA's own lines through
    // Each block of samples, on the capture thread.
    std::function<void(const int16_t *samples, std::size_t count)> onSamples;
    // Every interval, on the calling thread.
    std::function<void()> onTick;
    // Asked before each tick: false ends the capture early (a feed failed).
    std::function<bool()> goOn = [] { return true; };
    // Once the microphone has stopped (no handler runs any more), before
    // a lost device is reported; not when it never started.
    std::function<void()> onEnd;
};

// Runs it all; onSamples and onTick never run at once. kExitOk when it was
// stopped or the time is up, kExitFailure (with the message printed) when
// the device could not be opened or went away.
int RunLiveCapture(const LiveCapture &live);

} // namespace tolvane::cli
