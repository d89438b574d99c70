// SPDX-License-Identifier: MIT
#include "keying_history.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tolvane::decode {
namespace {

constexpr std::size_t kFewestFrames = 16; // about a second: fewer say little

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
    const double floor = std::max(sorted_.empty() ? 0.0 : sorted_[sorted_.size() / 2], 1e-20);
    double *row = powers_.data() + next_ * bins_;
    for (std::size_t k = 0; k < bins_; ++k) {
        row[k] = k < power.size() ? power[k] : 0.0;
    }
    floors_[next_] = floor;
    next_ = (next_ + 1) % frames_;
    held_ = std::min(held_ + 1, frames_);
}

// The log power of a bin in a frame held, lifted by the frame's floor.
double KeyingHistory::Level(std::size_t frame, std::size_t bin) const {
    return static_cast<float>(std::log(powers_[frame * bins_ + bin] + floors_[frame]));
}

std::size_t KeyingHistory::BinOf(double hz) const {
    return std::min(bins_ - 1, static_cast<std::size_t>(std::lround(std::max(0.0, hz) / binHz_)));
}

double KeyingHistory::Likeness(double aHz, double bHz) const {
    if (held_ < kFewestFrames) {
        return 0;
    }
    const std::size_t a = BinOf(aHz);
    const std::size_t b = BinOf(bHz);
    double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
    for (std::size_t f = 0; f < held_; ++f) {
        const double x = Level(f, a);
        const double y = Level(f, b);
        sumA += x;
        sumB += y;
        sumAA += x * x;
        sumBB += y * y;
        sumAB += x * y;
    }
    const double n = static_cast<double>(held_);
    const double covariance = sumAB - sumA * sumB / n;
    const double spread = std::sqrt(std::max(0.0, sumAA - sumA * sumA / n) * std::max(0.0, sumBB - sumB * sumB / n));
    return spread > 0 ? covariance / spread : 0;
}

} // namespace tolvane::decode
