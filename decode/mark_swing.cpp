// SPDX-License-Identifier: MIT
#include "mark_swing.h"

#include <algorithm>
#include <cmath>

namespace tolvane::decode {
namespace {

// The share of each new mark's swing taken in: about the last ten marks.
constexpr double kFollow = 0.1;
// Above this mean swing (a factor of 1.22 from mark to mark) the marks
// flutter. Measured on the detector's levels: a steady signal swings
// 0.04-0.13 from +3 to -3 dB, a 20 dB fade at 0.2 Hz 0.17-0.24, Rayleigh
// fading at 0.5-5 Hz 0.2-0.57 (5th to 95th percentiles).
constexpr double kFlutters = 0.2;
// Fluttering once it has stayed above that for this many marks in a row:
// the first marks at another speed swing too (a filter too long for them
// lowers the dots more than the dashes), until the filter follows.
constexpr int kLeastSwings = 6;

} // namespace

void MarkSwing::Step(bool keyDown, double markLevel, int shortest, int alone) {
    if (keyDown) {
        levelSum_ += markLevel;
        ++length_;
        return;
    }
    if (length_ == 0) {
        ++gap_;
        return;
    }
    const bool burst = length_ < shortest && gap_ >= alone;
    gap_ = 1;
    if (burst) {
        levelSum_ = 0;
        length_ = 0;
        return;
    }
    const double level = levelSum_ / length_;
    if (lastLevel_ > 0 && level > 0) {
        // The first marks are averaged evenly, so that the swing is known
        // within a few marks of the start.
        ++swings_;
        swing_ += std::max(kFollow, 1.0 / swings_) * (std::abs(std::log(level / lastLevel_)) - swing_);
        above_ = swing_ > kFlutters ? above_ + 1 : 0;
    }
    lastLevel_ = level;
    levelSum_ = 0;
    length_ = 0;
}

bool MarkSwing::Flutters() const { return above_ >= kLeastSwings; }

// Until as many marks have swung as flutter takes, a steady signal cannot
// be told from fading that has not shown yet.
bool MarkSwing::Swings() const { return above_ > 0 || swings_ < kLeastSwings; }

} // namespace tolvane::decode
