// SPDX-License-Identifier: MIT
#include "glitch_runs.h"

namespace tolvane::decode {

bool GlitchRuns::Step(bool keyDown, int64_t tick, double glitchSeconds, Run &ended) {
    if (!started_) {
        if (!keyDown) {
            return false; // silence before the first mark means nothing
        }
        started_ = true;
        current_ = {true, 0, tick};
    }
    if (keyDown != current_.mark) {
        EndRun(keyDown, tick, glitchSeconds);
    } else {
        current_.seconds += tick_;
    }
    if (havePrevious_ && !previousGiven_ && current_.seconds >= glitchSeconds) {
        previousGiven_ = true;
        ended = previous_;
        return true;
    }
    return false;
}

// The run in progress has ended at `tick`. A run too short to be keying is
// a glitch: it joins the runs on either side into one.
void GlitchRuns::EndRun(bool nextKeyDown, int64_t tick, double glitchSeconds) {
    if (current_.seconds < glitchSeconds) {
        if (havePrevious_ && !previousGiven_) {
            current_ = {previous_.mark, previous_.seconds + current_.seconds + tick_, previous_.start};
            havePrevious_ = false;
            return;
        }
        if (!havePrevious_ && current_.mark) { // a first mark that was only noise
            started_ = false;
            current_ = {};
            return;
        }
    }
    previous_ = current_;
    havePrevious_ = true;
    previousGiven_ = false;
    current_ = {nextKeyDown, tick_, tick};
}

bool GlitchRuns::TakeHeld(Run &ended) {
    if (!started_ || !havePrevious_ || previousGiven_) {
        return false;
    }
    previousGiven_ = true;
    ended = previous_;
    return true;
}

bool GlitchRuns::TakeLastMark(double glitchSeconds, Run &ended) const {
    if (!started_ || !current_.mark || current_.seconds < glitchSeconds) {
        return false;
    }
    ended = current_;
    return true;
}

} // namespace tolvane::decode
