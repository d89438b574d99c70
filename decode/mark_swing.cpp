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
constexpr int kSameKind = 2;

} // namespace

void MarkSwing::Step(bool keyDown, double markLevel) {
    if (keyDown) {
        levelSum_ += markLevel;
        ++length_;
        return;
    }
    if (length_ == 0) {
        return;
    }
    const double level = levelSum_ / length_;
    // Against the last mark of its own kind (within a factor of two of its
    // length): a filter longer than the dots lowers every dot below the
    // dashes, a swing from kind to kind that no fading makes.
    Kept *last = nullptr;
    for (Kept &kept : kept_) {
        if (kept.length > 0 && length_ <= kSameKind * kept.length && kept.length <= kSameKind * length_) {
            last = &kept;
        }
    }
    const double lastLevel = last != nullptr ? last->level : 0;
    if (last == nullptr) {
        // Takes the place of the one kept longer.
        last = kept_[0].at <= kept_[1].at ? &kept_[0] : &kept_[1];
    }
    *last = {length_, level, ++marks_};
    if (lastLevel > 0 && level > 0) {
        // The first marks are averaged evenly, so that the swing is known
        // within a few marks of the start.
        ++swings_;
        swing_ += std::max(kFollow, 1.0 / swings_) * (std::abs(std::log(level / lastLevel)) - swing_);
        above_ = swing_ > kFlutters ? above_ + 1 : 0;
    }
    levelSum_ = 0;
    length_ = 0;
}

bool MarkSwing::Flutters() const { return above_ >= kLeastSwings; }

// Until as many marks have swung as flutter takes, a steady signal cannot
// be told from fading that has not shown yet.
bool MarkSwing::Swings() const { return above_ > 0 || swings_ < kLeastSwings; }

} // namespace tolvane::decode
