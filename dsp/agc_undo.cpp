// SPDX-License-Identifier: MIT
#include "agc_undo.h"
#include "lanes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvane::dsp {
namespace {

constexpr double kWindowSeconds = 0.002;
// The longest window (at the highest rate the decoder works at, 8 kHz, it
// is 16 samples).
constexpr std::size_t kMostWindow = 64;
// A window's noise is the median of this many windows on either side and
// itself; the noise before a window, of this many before it.
constexpr std::size_t kHalf = 3;
constexpr std::size_t kBefore = 7;
// How far after a crash the gain it left is looked for (the crash's tail
// has died down within it), and how long a crash is taken to last at most.
constexpr double kLookaheadSeconds = 0.2;
// A window whose own noise stands this far over the noise before it
// starts a crash; the crash ends where the noise has come down to within
// this share of the gain it left.
constexpr double kJump = 6;
// And which is broadband: the best sine through its samples (each sample
// foretold from the two before it, as a sine of one frequency would be)
// leaves at least this share of its power unforetold (white noise leaves
// twice its power, a tone standing out of the noise next to nothing).
constexpr double kBroadShare = 1.0;
constexpr double kEnd = 1.2;
// The noise at rest falls by half over this long; until an AGC shows
// itself, it is followed on every few windows' noise.
constexpr double kRestHalfSeconds = 3;
constexpr int64_t kRestEvery = 4;
// An AGC shows itself by this many crashes within this long, each
// followed by the noise fallen to under this share of the noise before
// it (without an AGC it comes back at once).
constexpr std::size_t kShownCrashes = 2;
constexpr double kShownSeconds = 5;
constexpr double kDeepShare = 0.25;
// Noise under this share of the loudest window's of the last seconds is
// none (a clean signal's silence, or a quiet sound card's): no crash is
// told against it, and no gain given back to it. The loudest falls by
// half over this long.
constexpr double kCleanShare = 1e-6;
constexpr double kLoudestHalfSeconds = 5;
// One crash alone shows an AGC when the noise after it falls also under
// kDeepShare of the quietest window of the last second (the least noise,
// which doubles over this long). Without an AGC the noise just before a
// crash is often still lifted by the one before it (four a second, each
// with a tail): the noise after falls far under that, yet not under the
// quietest window before it.
constexpr double kQuietDoubleSeconds = 1;

} // namespace

AgcUndo::AgcUndo(const AgcUndoSettings &settings)
    : settings_(settings),
      window_(std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(kWindowSeconds * settings.sampleRate)), 4,
                                      kMostWindow)),
      lookahead_(static_cast<std::size_t>(std::lround(kLookaheadSeconds / kWindowSeconds))),
      restFall_(std::exp(std::log(0.5) / (kRestHalfSeconds / kWindowSeconds))),
      loudestFall_(std::exp(std::log(0.5) / (kLoudestHalfSeconds / kWindowSeconds))),
      held_((lookahead_ + kHalf + 2) * window_), rough_(kBefore + lookahead_ + kHalf + 2), jumps_(rough_.capacity()),
      quietRise_(std::exp(std::log(2.0) / (kQuietDoubleSeconds / kWindowSeconds))), deepCrashes_(kShownCrashes) {
    part_.reserve(window_);
}

void AgcUndo::Reset() { *this = AgcUndo(settings_); }

// The median of the noise of `count` windows from `first` on, counted from
// the window being decided (negative: before it).
double AgcUndo::Median(std::size_t first, std::size_t count) const {
    std::array<double, kBefore + 1> values; // (only what is written is read)
    const std::size_t n = std::min(count, values.size());
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = rough_.Newest(first - i);
    }
    if (n == 7) {
        // A sorting network (each window's median of seven, every window:
        // no branches).
        static constexpr std::array<std::array<std::size_t, 2>, 16> kNetwork{{{0, 6}, {2, 3}, {4, 5}, {0, 2},
                                                                              {1, 4}, {3, 6}, {0, 1}, {2, 5},
                                                                              {3, 4}, {1, 2}, {4, 6}, {2, 3},
                                                                              {4, 5}, {1, 2}, {3, 4}, {5, 6}}};
#pragma GCC unroll 16
        for (const auto &pair : kNetwork) {
            const double low = std::min(values[pair[0]], values[pair[1]]);
            values[pair[1]] = std::max(values[pair[0]], values[pair[1]]);
            values[pair[0]] = low;
        }
        return values[3];
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2),
                     values.begin() + static_cast<std::ptrdiff_t>(n));
    return values[n / 2];
}

// One whole window in: its noise, the mean square of the second
// differences (the first two reaching back into the window before).
void AgcUndo::Window(const float *samples) {
    const float last = last_;
    const float beforeLast = beforeLast_;
    // The differences four at a time, the first two reaching back into
    // the window before (a window is always whole: one order of sums).
    const float first = samples[0] - 2 * last + beforeLast;
    const float second = samples[1] - 2 * samples[0] + last;
    lanes::Floats parts{first * first, second * second, 0, 0};
    lanes::Floats squares{0, 0, 0, 0};
    std::size_t k = 2;
    for (; k + 4 <= window_; k += 4) {
        lanes::Floats now;
        lanes::Floats one;
        lanes::Floats two;
        lanes::Load(samples + k, now);
        lanes::Load(samples + k - 1, one);
        lanes::Load(samples + k - 2, two);
        const lanes::Floats d = now - 2 * one + two;
        squares += d * d;
    }
    parts += squares;
    for (; k < window_; ++k) {
        const float d = samples[k] - 2 * samples[k - 1] + samples[k - 2];
        parts[k % 4] += d * d;
    }
    beforeLast_ = samples[window_ - 2];
    last_ = samples[window_ - 1];
    const double own = (static_cast<double>(parts[0]) + parts[1] + parts[2] + parts[3]) / static_cast<double>(window_);
    // Whether it jumps over the windows before it (their least first: most
    // windows are told by that alone) and is broadband.
    uint8_t jump = 0;
    const std::size_t before = std::min(kBefore, rough_.size());
    double least = own;
    for (std::size_t i = 0; i < before; ++i) {
        least = std::min(least, rough_.Newest(i));
    }
    if (before > 0 && own > kJump * least && own > kJump * Median(before - 1, before)) {
        jump = Broadband(samples, last, beforeLast) ? 1 : 0;
    }
    rough_.Push(own);
    jumps_.Push(jump);
    ++undecided_;
}

// Whether the best sine through a window's samples leaves much of them
// unforetold; `last` and `beforeLast` the two samples before it.
bool AgcUndo::Broadband(const float *samples, double last, double beforeLast) const {
    // x[n] + x[n-2] = c x[n-1] for a sine: c fitted by least squares.
    double power = 0;
    double middle = 0;
    double cross = 0;
    double outer = 0;
    for (std::size_t k = 0; k < window_; ++k) {
        const double x = samples[k];
        const double ends = x + beforeLast;
        power += x * x;
        middle += last * last;
        cross += ends * last;
        outer += ends * ends;
        beforeLast = last;
        last = x;
    }
    const double unforetold = middle > 0 ? outer - cross * cross / middle : outer;
    return unforetold > kBroadShare * power;
}

// The oldest window held judged, with `ahead` windows after it, and given
// out.
void AgcUndo::Decide(std::vector<float> &output, std::size_t ahead) {
    // Ages in rough_ of the window decided and of the first one kept.
    const std::size_t age = undecided_ - 1;
    const std::size_t oldest = rough_.size() - 1;
    // The median about the window `k` windows after the one decided
    // (as many on either side as there are).
    const auto fast = [&](std::size_t k) {
        const std::size_t at = age - k; // its age
        const std::size_t newer = std::min(kHalf, at);
        const std::size_t older = std::min(kHalf, oldest - at);
        return Median(at + older, older + 1 + newer);
    };
    const double own = rough_.Newest(age);
    loudest_ = std::max(own, loudest_ * loudestFall_);
    const double clean = kCleanShare * loudest_;
    const bool jumped = jumps_.Newest(age) != 0;
    if (!agc_ && !crash_ && !jumped && windows_ % kRestEvery != 0) {
        // Until an AGC shows itself, between crashes, the window's noise
        // is wanted only for the noise at rest, which every few windows
        // follow well enough.
        rest_ *= restFall_;
        quiet_ = std::min(own, quiet_ * quietRise_);
        --undecided_;
        ++windows_;
        return;
    }
    const double noise = fast(0);
    const std::size_t before = std::min(kBefore, oldest - age);
    const double noiseBefore = jumped ? Median(age + before, before) : 0;
    if (!crash_ && noiseBefore > clean) {
        crash_ = true;
        crashWindows_ = 0;
        crashFloor_ = noise;
        const std::size_t reach = std::min(lookahead_, ahead);
        for (std::size_t k = 1; k <= reach; ++k) {
            crashFloor_ = std::min(crashFloor_, fast(k));
        }
        if (crashFloor_ < kDeepShare * noiseBefore && crashFloor_ > clean) {
            deepCrashes_.Push(windows_);
            const auto shown = static_cast<int64_t>(kShownSeconds / kWindowSeconds);
            const bool twice = deepCrashes_.size() == kShownCrashes && windows_ - deepCrashes_.Oldest() <= shown;
            const bool once = crashFloor_ < kDeepShare * quiet_;
            if (!agc_ && (twice || once)) {
                agc_ = true;
                heldFrom_ = windowsIn_; // from the next window on
            }
        }
    }
    if (crash_ && (++crashWindows_ > lookahead_ || noise <= kEnd * crashFloor_)) {
        crash_ = false;
    }
    const double level = crash_ ? crashFloor_ : noise;
    rest_ = std::max(noise, rest_ * restFall_);
    quiet_ = std::min(own, quiet_ * quietRise_);
    gain_ = agc_ && level > clean ? std::sqrt(rest_ / level) : 1.0;
    if (windows_ >= heldFrom_) {
        const auto gain = static_cast<float>(gain_);
        for (std::size_t k = 0; k < window_; ++k) {
            output.push_back(held_.Oldest() * gain);
            held_.PopOldest();
        }
    }
    --undecided_;
    ++windows_;
}

// Samples on their way: held once an AGC has shown itself, else out at
// once.
void AgcUndo::Route(const float *samples, std::size_t count, std::vector<float> &output) {
    if (agc_) {
        held_.Push(samples, count);
    } else {
        output.insert(output.end(), samples, samples + count);
    }
}

void AgcUndo::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.clear();
    std::size_t i = 0;
    const auto whole = [&](const float *samples) {
        Window(samples);
        ++windowsIn_;
        if (undecided_ > lookahead_ + kHalf) {
            Decide(output, lookahead_ + kHalf);
        }
    };
    if (!part_.empty()) {
        const std::size_t n = std::min(count, window_ - part_.size());
        Route(input, n, output);
        part_.insert(part_.end(), input, input + n);
        i = n;
        if (part_.size() < window_) {
            return;
        }
        whole(part_.data());
        part_.clear();
    }
    for (; i + window_ <= count; i += window_) {
        Route(input + i, window_, output);
        whole(input + i);
    }
    Route(input + i, count - i, output);
    part_.insert(part_.end(), input + i, input + count);
}

void AgcUndo::Flush(std::vector<float> &output) {
    output.clear();
    while (undecided_ > 0) {
        Decide(output, undecided_ - 1);
    }
    const auto gain = static_cast<float>(gain_);
    for (; !held_.empty(); held_.PopOldest()) {
        output.push_back(held_.Oldest() * gain); // a window begun
    }
    Reset();
}

} // namespace tolvane::dsp
