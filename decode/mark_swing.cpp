// SPDX-License-Identifier: MIT
#include "mark_swing.h"

#include <algorithm>
#include <cmath>

namespace tolvane::decode {
namespace {

// The share of each new mark's swing taken in: about the last ten marks.
constexpr double kFollow = 0.1;
// Above this mean swing (a factor of 1.15 off the line) the marks flutter.
// Measured on the detector's levels (5th to 95th percentiles): a steady
// signal at +3 and -3 dB swings 0-0.1, a 20 dB fade at 0.2 Hz 0.06-0.2,
// Rayleigh fading at 0.5-2 Hz 0.18-0.6, 1 Hz at +6 dB 0.14-0.4.
constexpr double kFlutters = 0.14;
// Fluttering once it has stayed above that for this many marks in a row:
// the first marks at another speed swing too (a filter too long for them
// lowers the dots more than the dashes), until the filter follows.
constexpr int kLeastSwings = 6;
constexpr int kSameKind = 2;
// No mark swings more than this (a factor of e): a lone loud mark, or one
// lost in a null, counts no more than a mark deep in a fade.
constexpr double kMostSwing = 1.0;
// How far a slow fade bends the log of the level off the line through two
// marks a and b seconds either side of one: up to this times a b (20 dB at
// 0.2 Hz: half the peak of its second derivative, 1.15 (2 pi 0.2)^2).
// Where that is more than the swing that tells flutter (neighbours of its
// kind far apart, as a slow sender's dashes are), a mark no further off
// than that says nothing either way, and is not counted.
constexpr double kSlowBend = 0.9;

} // namespace

void MarkSwing::Step(bool keyDown, double markLevel) {
    ++decisions_;
    if (keyDown) {
        levelSum_ += markLevel;
        ++length_;
        return;
    }
    if (length_ == 0) {
        return;
    }
    const double level = levelSum_ / length_;
    const double middle = static_cast<double>(decisions_) - 0.5 * (length_ + 1);
    const int length = length_;
    levelSum_ = 0;
    length_ = 0;
    ++marks_;
    if (level <= 0) {
        return;
    }
    // Against the marks of its own kind (within a factor of two of its
    // length): a filter longer than the dots lowers every dot below the
    // dashes, a swing from kind to kind that no fading makes.
    Kind *kind = nullptr;
    for (Kind &k : kinds_) {
        const int kept = k.count > 0 ? k.kept[k.count - 1].length : 0;
        if (kept > 0 && length <= kSameKind * kept && kept <= kSameKind * length) {
            kind = &k;
        }
    }
    if (kind == nullptr) {
        // A new kind takes the place of the one heard longer ago.
        const auto last = [](const Kind &k) { return k.count > 0 ? k.kept[k.count - 1].at : 0; };
        kind = last(kinds_[0]) <= last(kinds_[1]) ? &kinds_[0] : &kinds_[1];
        *kind = Kind();
    }
    const Kept mark{length, std::log(level), middle, marks_};
    // Until a kind has three marks, its second is held against its first.
    double off = mark.logLevel - kind->kept[0].logLevel;
    if (kind->count == 2) {
        // The later kept mark against the line from the earlier to this one.
        const Kept &before = kind->kept[0];
        const Kept &kept = kind->kept[1];
        const double share = (kept.middle - before.middle) / (mark.middle - before.middle);
        off = kept.logLevel - (before.logLevel + share * (mark.logLevel - before.logLevel));
        const double bend = kSlowBend * (kept.middle - before.middle) * (mark.middle - kept.middle) / (rate_ * rate_);
        kind->kept[0] = kept;
        kind->kept[1] = mark;
        if (bend > kFlutters && std::abs(off) < bend) {
            return;
        }
    } else {
        kind->kept[kind->count++] = mark;
    }
    if (kind->count == 2) {
        // The first marks are averaged evenly, so that the swing is known
        // within a few marks of the start.
        ++swings_;
        swing_ += std::max(kFollow, 1.0 / swings_) * (std::min(kMostSwing, std::abs(off)) - swing_);
        above_ = swing_ > kFlutters ? above_ + 1 : 0;
    }
}

bool MarkSwing::Flutters() const { return above_ >= kLeastSwings; }

// Until as many marks have swung as flutter takes, a steady signal cannot
// be told from fading that has not shown yet.
bool MarkSwing::Swings() const { return above_ > 0 || swings_ < kLeastSwings; }

} // namespace tolvane::decode
