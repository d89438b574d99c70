// SPDX-License-Identifier: MIT
// The units every block and decoder share: the Morse dit, the ranges of tone
// and speed the decoder searches, and the bandwidth SNR figures are quoted in.
#pragma once

namespace tolvane::dsp {

inline constexpr double kPi = 3.14159265358979323846;

// PARIS timing: a dit lasts 1.2 / wpm seconds (60 ms at 20 wpm).
constexpr double DitSeconds(double wpm) { return 1.2 / wpm; }
constexpr double WpmOfDit(double ditSeconds) { return 1.2 / ditSeconds; }

// Sending speeds the decoder looks for and accepts from a caller.
inline constexpr double kMinWpm = 5;
inline constexpr double kMaxWpm = 60;

// Tones the decoder looks for and accepts from a caller, in Hz.
inline constexpr double kLowestTone = 200;
inline constexpr double kHighestTone = 3000;

// The skimmer's band may reach this high: its work is done at 8 kHz, and
// a filter needs room below half of that.
inline constexpr double kHighestSkimTone = 3800;

// SNR figures are quoted as signal power over the noise in this bandwidth.
inline constexpr double kSnrBandwidthHz = 500;

} // namespace tolvane::dsp
