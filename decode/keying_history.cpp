// SPDX-License-Identifier: MIT
#include "keying_history.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tolvane::decode {
namespace {

// Keeps a ring of recent power frames and measures how alike frequencies key. Push fills one row
// and its floor; Likeness and LikenessToAll turn frequencies into bins, read the held rows through
// Level and feed the pairs to Correlation. Both give 0 until kFewestFrames rows are held.
constexpr std::size_t kFewestFrames = 16; // about a second: fewer say little

// The correlation, -1 to 1, of pairs taken one at a time; 0 where either
// side never moved.
class Correlation {
  public:
    void Add(double x, double y) {
        ++n_;
        sumX_ += x;
        sumY_ += y;
        sumXX_ += x * x;
        sumYY_ += y * y;
        sumXY_ += x * y;
    }
    double Value() const {
        // Both this and the spread below carry the same factor n, which cancels. Pairs (1, 2) and
        // (3, 6) give 20 - 4 * 8 / 2 = 4 over sqrt(2 * 8) = 4, so 1.
        const double covariance = sumXY_ - sumX_ * sumY_ / n_;
        const double spread =
            std::sqrt(std::max(0.0, sumXX_ - sumX_ * sumX_ / n_) * std::max(0.0, sumYY_ - sumY_ * sumY_ / n_));
        return spread > 0 ? covariance / spread : 0;
    }

  private:
    double n_ = 0, sumX_ = 0, sumY_ = 0, sumXX_ = 0, sumYY_ = 0, sumXY_ = 0;
};

} // namespace

KeyingHistory::KeyingHistory(std::size_t frames, std::size_t bins, double binHz)
    : frames_(frames), bins_(bins), binHz_(binHz), powers_(frames * bins), floors_(frames) {}

void KeyingHistory::Push(const std::vector<double> &power) {
    // Levels far below the band's floor (its median bin) do not swing: noise
    // and silence read alike.
    sorted_.clear();
    std::copy_if(power.begin(), power.begin() + static_cast<std::ptrdiff_t>(std::min(bins_, power.size())),
                 std::back_inserter(sorted_), [](double p) { return p > 0; });
    std::nth_element(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(sorted_.size() / 2), sorted_.end());
    // The lower limit keeps Level's log finite when a frame is all zeros.
    const double floor = std::max(sorted_.empty() ? 0.0 : sorted_[sorted_.size() / 2], 1e-20);
    double *row = powers_.data() + next_ * bins_;
    for (std::size_t k = 0; k < bins_; ++k) {
        // A short frame is padded with zeros, so nothing of the row's former frame survives.
        row[k] = k < power.size() ? power[k] : 0.0;
    }
    floors_[next_] = floor;
    next_ = (next_ + 1) % frames_;
    held_ = std::min(held_ + 1, frames_);
}

// The log power of a bin in a frame held, lifted by the frame's floor.
double KeyingHistory::Level(std::size_t frame, std::size_t bin) const {
    // A bin without power reads log(floor); one at the floor reads only 0.69 more, one at 100
    // times the floor 4.6 more.
    return static_cast<float>(std::log(powers_[frame * bins_ + bin] + floors_[frame]));
}

std::size_t KeyingHistory::BinOf(double hz) const {
    // Rounds to the nearest bin and holds it in range: at 10 Hz a bin, 47 Hz is bin 5, and
    // negative input is bin 0.
    return std::min(bins_ - 1, static_cast<std::size_t>(std::lround(std::max(0.0, hz) / binHz_)));
}

double KeyingHistory::Likeness(double aHz, double bHz) const {
    if (held_ < kFewestFrames) {
        return 0;
    }
    const std::size_t a = BinOf(aHz);
    const std::size_t b = BinOf(bHz);
    Correlation correlation;
    // Rows 0 to held_ - 1 are filled even after the ring wraps; their order in time does not
    // matter, since each pair comes from one row.
    for (std::size_t f = 0; f < held_; ++f) {
        correlation.Add(Level(f, a), Level(f, b));
    }
    return correlation.Value();
}

double KeyingHistory::LikenessToAll(double hz, const std::vector<double> &othersHz) const {
    if (held_ < kFewestFrames || othersHz.empty()) {
        return 0;
    }
    const double n = static_cast<double>(held_);
    together_.assign(held_, 0.0);
    for (const double other : othersHz) {
        const std::size_t b = BinOf(other);
        double sum = 0, square = 0;
        for (std::size_t f = 0; f < held_; ++f) {
            const double y = Level(f, b);
            sum += y;
            square += y * y;
        }
        const double mean = sum / n;
        const double spread = std::sqrt(std::max(0.0, square / n - mean * mean));
        // A frequency that never moved adds nothing, which also avoids dividing by zero.
        if (spread > 0) {
            for (std::size_t f = 0; f < held_; ++f) {
                // A sum serves as well as a mean, as correlation ignores scale.
                together_[f] += (Level(f, b) - mean) / spread;
            }
        }
    }
    const std::size_t a = BinOf(hz);
    Correlation correlation;
    for (std::size_t f = 0; f < held_; ++f) {
        correlation.Add(Level(f, a), together_[f]);
    }
    return correlation.Value();
}

} // namespace tolvane::decode
