// SPDX-License-Identifier: MIT
// Key decisions, one per tick, into runs of key down or key up. A run
// shorter than the glitch length (noise that flipped the key for a moment)
// is no run of its own: it joins the runs on either side into one. A run
// is given out once the run after it has outlasted a glitch, so that it
// can no longer be joined to anything.
#pragma once

#include <cstdint>

namespace tolvane::decode {

struct Run {
    bool mark = false;
    double seconds = 0;
    int64_t start = 0; // the tick it began on
};

class GlitchRuns {
  public:
    explicit GlitchRuns(double tickSeconds) : tick_(tickSeconds) {}

    // The decision of tick `tick`, judged against runs of `glitchSeconds`.
    // Returns true where that gives out a run, which `ended` then holds.
    // Silence before the first mark is no run.
    bool Step(bool keyDown, int64_t tick, double glitchSeconds, Run &ended);
    // The run in progress lasts `seconds` longer (many ticks of one kind at
    // once); the next Step runs the checks on the new length.
    void Extend(double seconds) { current_.seconds += seconds; }

    // The input has ended: the run held for joining, if any, and then the
    // run in progress if it is a mark of at least `glitchSeconds` (a gap
    // in progress ends nothing). Each true once; Clear after.
    bool TakeHeld(Run &ended);
    bool TakeLastMark(double glitchSeconds, Run &ended) const;
    void Clear() { *this = GlitchRuns(tick_); }

    bool started() const { return started_; }
    // The run in progress: a gap whose start is settled (nothing before it
    // is left to join it) is watched as it grows.
    const Run &current() const { return current_; }
    bool currentSettled() const { return previousGiven_ || !havePrevious_; }

  private:
    void EndRun(bool nextKeyDown, int64_t tick, double glitchSeconds);

    double tick_;
    // The run in progress and the finished one before it, held until the
    // current run proves to be more than a glitch.
    Run current_;
    Run previous_;
    bool havePrevious_ = false;
    bool previousGiven_ = false;
    bool started_ = false; // the first mark has come
};

} // namespace tolvane::decode
