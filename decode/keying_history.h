// SPDX-License-Identifier: MIT
// The band's last seconds of frame power, bin by bin, to tell a station
// from its shadows. A hard-keyed or clicking transmitter puts energy far
// off its tone at every edge, and a strong one leaks into its neighbours'
// filters: those shadows key exactly when the station keys, while two
// stations key independently. How alike two frequencies' power moves over
// the last seconds says which one is.
#pragma once

#include <cstddef>
#include <vector>

namespace tolvane::decode {

class KeyingHistory {
  public:
    // `frames` frames of `bins` bins each, `binHz` apart.
    KeyingHistory(std::size_t frames, std::size_t bins, double binHz);

    // One frame's power, `bins` values from 0 Hz.
    void Push(const std::vector<double> &power);
    // The correlation, -1 to 1, of the log power at `aHz` and `bHz` over the
    // frames held; 0 before there are a few.
    double Likeness(double aHz, double bHz) const;
    // The same of the log power at `hz` and the keying of all of `othersHz`
    // at once (the mean of their log powers, each scaled to its own swing):
    // the clicks of several hard-keyed stations add up, and a frequency they
    // all reach keys with each of them, with none alone.
    double LikenessToAll(double hz, const std::vector<double> &othersHz) const;

  private:
    std::size_t BinOf(double hz) const;
    double Level(std::size_t frame, std::size_t bin) const;

    std::size_t frames_;
    std::size_t bins_;
    double binHz_;
    // frames_ rows of bins_ powers, a ring, and each row's floor: the log is
    // taken only of the few bins compared.
    std::vector<double> powers_;
    std::vector<double> floors_;
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    std::vector<double> sorted_;
    mutable std::vector<double> together_; // LikenessToAll's scratch
};

} // namespace tolvane::decode
