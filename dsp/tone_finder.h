// SPDX-License-Identifier: MIT
// Finds the pitch of a Morse signal in a band: the frequency whose power
// swings most between key down and key up over the last seconds. Noise
// swings little once smoothed, a steady carrier or hum hardly at all, so
// neither is taken for a signal.
#pragma once

#include <cstddef>
#include <vector>

#include "fft.h"

namespace tolvane::dsp {

struct ToneCandidate {
    double hz = 0;
    double score = 0; // the swing: standard deviation of the log power
};

struct ToneFinderSettings {
    double sampleRate = 8000;
    double lowHz = 200;
    double highHz = 3000;
    // A power of two; sets the resolution: 512 at 8 kHz gives bins of
    // 15.6 Hz, 1024 of 7.8 Hz (stations 50 Hz apart stay apart).
    std::size_t fftSize = 512;
};

class ToneFinder {
  public:
    explicit ToneFinder(const ToneFinderSettings &settings);

    const ToneFinderSettings &settings() const { return settings_; }
    // Takes samples and analyses a frame each time half a frame more has
    // come: `output` gets the number of each frame analysed in this block
    // (1 for the first; none when no frame ended in it). What a frame found
    // is read from Best, Peaks and the rest; a caller that acts between
    // frames (takes a tone, looks at the peaks) cuts its blocks to end
    // where a frame does: see UntilFrame.
    void Process(const float *input, std::size_t count, std::vector<std::size_t> &output);
    void Reset();
    // Samples still to come before the next frame is analysed.
    std::size_t UntilFrame() const { return hop_ - filled_; }

    // The strongest candidate of the band so far.
    ToneCandidate Best() const;
    // The swing at `hz`, the bin nearest it.
    double ScoreAt(double hz) const;
    // The long-term power at `hz`, the bin nearest it.
    double PowerAt(double hz) const;
    // The last frame's power, bin by bin from 0 Hz (bins of BinHz(); 0
    // outside the band).
    const std::vector<double> &FramePower() const { return smoothed_; }
    double BinHz() const { return settings_.sampleRate / static_cast<double>(fftSize_); }
    // Every local peak of the swing above `minScore`, strongest first, at
    // least `spacingHz` apart: all the keyed signals in the band.
    std::vector<ToneCandidate> Peaks(double minScore, double spacingHz) const;

    // The last frame heard the noise come up across the band at once (a
    // receiver switched on): what came before is forgotten, and the swing
    // is judged afresh from it.
    bool Stepped() const { return stepped_; }
    // The noise is up across the band, not yet for long enough to tell a
    // receiver switched on from a crash: what swings now may be either.
    bool Rising() const { return risenFrames_ > 0 && !stepped_; }

    // A swing above this is keying. Noise stays well below once a few
    // seconds have been seen; over the first second its estimate still
    // wanders, and the bar is higher.
    static constexpr double kSignalScore = 0.65;
    static constexpr double kEarlySignalScore = 0.85;
    static constexpr double kSettledSeconds = 3;
    double SignalScore() const {
        const double seen = static_cast<double>(judgedFrames_ * hop_) / settings_.sampleRate;
        return seen < kSettledSeconds ? kEarlySignalScore : kSignalScore;
    }

  private:
    void Analyse();
    double ScoreOf(std::size_t bin) const;
    double Refined(std::size_t bin) const;

    ToneFinderSettings settings_;
    std::size_t fftSize_;
    RealFft fft_;
    std::size_t hop_;
    std::size_t low_;
    std::size_t high_;
    std::vector<float> window_;
    std::vector<float> frame_;    // the last fft size samples
    std::vector<float> windowed_;
    std::vector<float> power_;
    std::vector<float> previous_; // the power of the frame before
    std::vector<double> smoothed_; // this frame's power, smoothed
    std::vector<double> mean_;    // long mean of the power
    std::vector<double> logMean_;
    std::vector<double> logSquareMean_;
    std::vector<double> sorted_;
    std::size_t filled_ = 0;
    std::size_t frames_ = 0;
    std::size_t judgedFrames_ = 0; // since the start or the noise came up
    std::size_t risenFrames_ = 0;  // in a row, across the band
    double floor_ = 0;             // the last frame's noise floor
    bool stepped_ = false;
};

} // namespace tolvane::dsp
