// SPDX-License-Identifier: MIT
#include "tone_finder.h"
#include "units.h"

#include <algorithm>
#include <cmath>

namespace tolvane::dsp {
namespace {

constexpr double kMemorySeconds = 2.0;      // how far back the swing is judged
constexpr double kFloorFraction = 1e-4;     // below the loudest bin: nothing
// How far from the bin that swings most a louder bin that swings nearly as
// much is taken for the tone: keying sidebands reach this far.
constexpr double kSidebandHz = 100;
constexpr double kSidebandSwing = 0.7;
// Power risen this many times over its long mean in this much of the band
// at once, for this many frames in a row, is the noise come up (a receiver
// switched on after a sound card's hiss): not keying, which raises a tone
// and its sidebands alone, nor a static crash, gone sooner. The band is
// judged afresh from that frame on.
constexpr double kStepRise = 10;
constexpr double kStepHz = 300;
constexpr std::size_t kStepFrames = 6;
constexpr double kStepFlatness = 30;

} // namespace

ToneFinder::ToneFinder(const ToneFinderSettings &settings)
    : settings_(settings), fftSize_(settings.fftSize), fft_({settings.fftSize}), hop_(fftSize_ / 2),
      window_(fftSize_) {
    const double binHz = settings.sampleRate / static_cast<double>(fftSize_);
    low_ = static_cast<std::size_t>(std::max(1.0, std::floor(settings.lowHz / binHz)));
    high_ = std::min(fftSize_ / 2 - 1, static_cast<std::size_t>(std::ceil(settings.highHz / binHz)));
    for (std::size_t i = 0; i < fftSize_; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(fftSize_)));
    }
    Reset();
}

void ToneFinder::Reset() {
    const std::size_t bins = fftSize_ / 2 + 1;
    frame_.assign(fftSize_, 0.0f);
    windowed_.assign(fftSize_, 0.0f);
    power_.assign(bins, 0.0f);
    previous_.assign(bins, 0.0f);
    smoothed_.assign(bins, 0.0);
    mean_.assign(bins, 0.0);
    logMean_.assign(bins, 0.0);
    logSquareMean_.assign(bins, 0.0);
    filled_ = 0;
    frames_ = 0;
    judgedFrames_ = 0;
    risenFrames_ = 0;
    floor_ = 0;
    stepped_ = false;
}

void ToneFinder::Process(const float *input, std::size_t count, std::vector<std::size_t> &output) {
    output.clear();
    while (count > 0) {
        // The frame slides by half its length: the newest samples at the end.
        const std::size_t take = std::min(count, hop_ - filled_);
        std::copy(input, input + take, frame_.begin() + static_cast<std::ptrdiff_t>(hop_ + filled_));
        filled_ += take;
        input += take;
        count -= take;
        if (filled_ == hop_) {
            filled_ = 0;
            Analyse();
            std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(hop_), frame_.end(), frame_.begin());
            output.push_back(frames_);
        }
    }
}

void ToneFinder::Analyse() {
    for (std::size_t i = 0; i < fftSize_; ++i) {
        windowed_[i] = frame_[i] * window_[i];
    }
    fft_.Process(windowed_.data(), windowed_.size(), power_);
    ++frames_;
    std::vector<double> &smoothed = smoothed_;
    double frameLoudest = 0;
    for (std::size_t k = low_; k <= high_; ++k) {
        // Two frames together: half the spread of noise, little of keying.
        smoothed[k] = 0.5 * (static_cast<double>(power_[k]) + previous_[k]);
        frameLoudest = std::max(frameLoudest, smoothed[k]);
    }
    // Noise come up is flat: bins well below the frame's loudest (a tone's
    // leakage and key clicks) do not count as risen.
    std::size_t risen = 0;
    for (std::size_t k = low_; k <= high_; ++k) {
        risen += smoothed[k] > kStepRise * (mean_[k] + floor_) && kStepFlatness * smoothed[k] > frameLoudest ? 1 : 0;
    }
    risenFrames_ = static_cast<double>(risen) * BinHz() >= kStepHz ? risenFrames_ + 1 : 0;
    stepped_ = judgedFrames_ > kStepFrames && risenFrames_ == kStepFrames;
    judgedFrames_ = stepped_ ? 1 : judgedFrames_ + 1;
    // The first frames set the means; later ones move them by this much.
    const double follow = std::max(1.0 / static_cast<double>(judgedFrames_),
                                   static_cast<double>(hop_) / (kMemorySeconds * settings_.sampleRate));
    for (std::size_t k = low_; k <= high_; ++k) {
        mean_[k] += follow * (smoothed[k] - mean_[k]);
    }
    // The noise floor: the median of the band's long-term power. The log
    // of power plus this floor is what swings; far below it nothing does.
    sorted_.assign(mean_.begin() + static_cast<std::ptrdiff_t>(low_), mean_.begin() + static_cast<std::ptrdiff_t>(high_ + 1));
    std::nth_element(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(sorted_.size() / 2), sorted_.end());
    const double loudest = *std::max_element(sorted_.begin(), sorted_.end());
    const double floor = std::max({sorted_[sorted_.size() / 2], loudest * kFloorFraction, 1e-20});
    floor_ = floor;
    for (std::size_t k = low_; k <= high_; ++k) {
        const double level = std::log(smoothed[k] + floor);
        logMean_[k] += follow * (level - logMean_[k]);
        logSquareMean_[k] += follow * (level * level - logSquareMean_[k]);
    }
    previous_.swap(power_);
}

double ToneFinder::ScoreOf(std::size_t bin) const {
    return std::sqrt(std::max(0.0, logSquareMean_[bin] - logMean_[bin] * logMean_[bin]));
}

double ToneFinder::ScoreAt(double hz) const {
    const auto k = static_cast<std::size_t>(std::lround(hz * static_cast<double>(fftSize_) / settings_.sampleRate));
    if (k < low_ || k > high_ || frames_ == 0) {
        return 0;
    }
    return ScoreOf(k);
}

double ToneFinder::PowerAt(double hz) const {
    const auto k = static_cast<std::size_t>(std::lround(hz * static_cast<double>(fftSize_) / settings_.sampleRate));
    return k < low_ || k > high_ ? 0.0 : mean_[k];
}

// The peak of the long-term power between the neighbouring bins.
double ToneFinder::Refined(std::size_t bin) const {
    double offset = 0;
    if (bin > low_ && bin < high_) {
        const double a = std::log(mean_[bin - 1] + 1e-30);
        const double b = std::log(mean_[bin] + 1e-30);
        const double c = std::log(mean_[bin + 1] + 1e-30);
        const double curvature = a - 2 * b + c;
        if (curvature < 0) {
            offset = std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
        }
    }
    return (static_cast<double>(bin) + offset) * settings_.sampleRate / static_cast<double>(fftSize_);
}

ToneCandidate ToneFinder::Best() const {
    ToneCandidate best;
    if (frames_ == 0) {
        return best;
    }
    std::size_t bestBin = low_;
    for (std::size_t k = low_; k <= high_; ++k) {
        if (ScoreOf(k) > best.score) {
            best.score = ScoreOf(k);
            bestBin = k;
        }
    }
    // A keyed tone's sidebands swing with it, and with no noise to hold
    // their log power up they swing nearly as far: the tone is the loudest
    // bin nearby that swings almost as much.
    const double binHz = settings_.sampleRate / static_cast<double>(fftSize_);
    const auto reach = static_cast<std::size_t>(kSidebandHz / binHz);
    std::size_t tone = bestBin;
    for (std::size_t k = bestBin > low_ + reach ? bestBin - reach : low_; k <= std::min(high_, bestBin + reach); ++k) {
        if (mean_[k] > mean_[tone] && ScoreOf(k) >= kSidebandSwing * best.score) {
            tone = k;
        }
    }
    best.hz = Refined(tone);
    return best;
}

std::vector<ToneCandidate> ToneFinder::Peaks(double minScore, double spacingHz) const {
    std::vector<ToneCandidate> peaks;
    if (frames_ == 0) {
        return peaks;
    }
    for (std::size_t k = low_ + 1; k < high_; ++k) {
        const double score = ScoreOf(k);
        if (score > minScore && score >= ScoreOf(k - 1) && score > ScoreOf(k + 1)) {
            peaks.push_back({Refined(k), score});
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const ToneCandidate &a, const ToneCandidate &b) { return a.score > b.score; });
    std::vector<ToneCandidate> apart;
    for (const ToneCandidate &peak : peaks) {
        const bool near = std::any_of(apart.begin(), apart.end(),
                                      [&](const ToneCandidate &kept) { return std::abs(kept.hz - peak.hz) < spacingHz; });
        if (!near) {
            apart.push_back(peak);
        }
    }
    return apart;
}

} // namespace tolvane::dsp
