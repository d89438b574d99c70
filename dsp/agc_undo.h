// SPDX-License-Identifier: MIT
// Gives back the gain a receiver's AGC took after each static crash. An AGC
// with a fast attack and a slow decay is pulled down by a crash within
// milliseconds and lets the gain back over a second: behind it the crash
// itself comes out hardly louder than the noise (the noise blanker cannot
// tell it), and the marks after it come out faint, the noise with them.
// The noise beside the tone is steady before the AGC, so the gain it took
// is the fall of that noise: measured on the audio's second differences
// (a tone of a few hundred Hz is mostly taken out by them, the broadband
// noise kept), per window of 2 ms, as the median of a few windows about
// each. A crash shows as a jump of that noise over the windows just before
// (the AGC has not yet caught up with it); the gain it left is the lowest
// noise of the 200 ms after it, and the crash, heard through that gain,
// comes out as loud as it came in, for the blanker after. The noise at
// rest (the gain nearly given back) is the loudest noise of the last
// seconds; each window is scaled by the square root of its noise's fall
// under that.
// Until an AGC shows itself (two crashes each followed by the noise fallen
// far, or one after which the noise falls far under the quietest of the
// second before) the audio comes out as it goes in, at once; from then on
// 200 ms late (what comes in is held from the next window on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "ring.h"

namespace tolvane::dsp {

struct AgcUndoSettings {
    double sampleRate = 8000;
};

class AgcUndo {
  public:
    explicit AgcUndo(const AgcUndoSettings &settings = {});

    const AgcUndoSettings &settings() const { return settings_; }
    // The samples of `input`, the gain given back: `output` holds those
    // given out (all, until an AGC shows itself; then those whose windows
    // have the 200 ms after them in).
    void Process(const float *input, std::size_t count, std::vector<float> &output);
    // What is still held, judged on what came after it; then as after
    // Reset.
    void Flush(std::vector<float> &output);
    void Reset();
    // Whether an AGC has shown itself: until then nothing is scaled.
    bool agc() const { return agc_; }

  private:
    void Window(const float *samples);
    bool Broadband(const float *samples, double last, double beforeLast) const;
    void Route(const float *samples, std::size_t count, std::vector<float> &output);
    void Decide(std::vector<float> &output, std::size_t ahead);
    double Median(std::size_t first, std::size_t count) const;

    AgcUndoSettings settings_;
    std::size_t window_;    // samples
    std::size_t lookahead_; // windows
    double restFall_;       // per window
    double loudestFall_;
    // The samples held (once an AGC has shown itself: those of the windows
    // not yet decided) and the noise of every window from a few before the
    // first window not yet decided.
    Ring<float> held_;
    Ring<double> rough_;
    Ring<uint8_t> jumps_; // whether each of those jumps (a crash's start, broadband)
    std::size_t undecided_ = 0; // windows held
    std::vector<float> part_;   // a window begun
    float last_ = 0;
    float beforeLast_ = 0;
    double rest_ = 0;
    double loudest_ = 0;
    // The least window's noise of the last second (rising by quietRise_).
    double quiet_ = std::numeric_limits<double>::infinity();
    bool crash_ = false;
    std::size_t crashWindows_ = 0;
    double crashFloor_ = 0;
    int64_t windows_ = 0;   // decided
    int64_t windowsIn_ = 0; // whole windows in
    // The first window whose samples are held (those before it went out as
    // they came, before an AGC showed itself).
    int64_t heldFrom_ = INT64_MAX;
    double quietRise_;             // per window
    Ring<int64_t> deepCrashes_;    // the windows of the last ones
    bool agc_ = false;
    double gain_ = 1;
};

} // namespace tolvane::dsp
