// SPDX-License-Identifier: MIT
#include "noise_blanker.h"

#include <algorithm>
#include <cmath>

#include "units.h"

namespace tolvane::dsp {
namespace {

constexpr double kWindowSeconds = 0.002;
// That many samples at the rate the decoder works at (8 kHz).
constexpr std::size_t kDecoderWindow = 16;
// A crash is a window whose peak is this many times the level, and whose
// samples a two-tap predictor foretells by less than this gain in power
// (white noise about 1, a tone in noise several, a clean tone thousands).
constexpr double kCrashPeak = 6.0;
constexpr double kBroadbandGain = 2.5;
// A loud window foretold is a tone out of quiet only where its peak is
// within this many times its RMS, as a sine's is (the square root of 2,
// up to 2 with a sixth of its amplitude in noise). A crash that begins in
// the last few samples of a window is foretold from them as well, but
// stands far higher: taken as a tone, it would set the level at the
// crash's, and no crash would be blanked for the second after.
constexpr double kToneCrest = 2.0;
// A blank ends at the first window whose RMS is below this many times the
// level (what is left of the crash then brings little into a narrow band),
// or after this long (a sudden rise of the noise itself, a receiver
// switched on, is then taken as the new level).
constexpr double kReleaseRms = 5.0;
constexpr double kLongestBlankSeconds = 0.15;
// The level follows the windows not blanked over this long.
constexpr double kLevelSeconds = 0.25;
// A blank is filled from the strongest sine (in the tones looked for) of
// this long on each side, where that sine holds at least this share of the
// power there.
constexpr double kFitSeconds = 0.040;
constexpr double kLeastSineShare = 0.25;
// The sine after a blank is fitted from the first window whose RMS is
// within this many times the level on (the crash's tail, still loud,
// skipped).
constexpr double kFitRms = 2.0;
// The noise floor follows the windows not blanked, down quickly toward one
// below it and up slowly, so that it sits near the quietest windows of
// the noise (between marks), not at the level of the marks nor of a
// crash's tail. The tail after a blank is heard through the crash while
// the power of this many windows from each on stands over the audio's
// before the crash by more than this share of the floor.
constexpr double kFloorDown = 0.05;
constexpr double kFloorUp = 0.002;
constexpr std::size_t kTailWindows = 3;
constexpr double kTailExcess = 0.5;

std::size_t PowerOfTwoAbove(std::size_t n) {
    std::size_t size = 4;
    while (size < n) {
        size *= 2;
    }
    return size;
}

} // namespace

NoiseBlanker::NoiseBlanker(const NoiseBlankerSettings &settings)
    : settings_(settings),
      windowLength_(std::max<std::size_t>(8, static_cast<std::size_t>(std::lround(kWindowSeconds * settings.sampleRate)))),
      longestBlank_(static_cast<std::size_t>(std::ceil(kLongestBlankSeconds / kWindowSeconds))),
      fitWindows_(static_cast<std::size_t>(std::ceil(kFitSeconds / kWindowSeconds))),
      follow_(1.0 - std::exp(-kWindowSeconds / kLevelSeconds)), past_(fitWindows_ * windowLength_),
      fft_({PowerOfTwoAbove(4 * past_.size())}), frame_(fft_.size()), power_(fft_.size() / 2 + 1) {
    filling_.reserve(windowLength_);
}

double NoiseBlanker::level() const { return std::sqrt(meanSquare_); }

void NoiseBlanker::Reset() {
    filling_.clear();
    queue_.clear();
    meanSquare_ = 0;
    floor_ = 0;
    leveled_ = false;
    blanking_ = 0;
    blanked_ = 0;
    givenOut_ = 0;
    filled_.clear();
    std::fill(past_.begin(), past_.end(), 0.0f);
}

void NoiseBlanker::Process(const float *input, std::size_t count, std::vector<float> &output) {
    output.clear();
    Run(input, count, 0, output);
}

const float *NoiseBlanker::Pass(const float *input, std::size_t count, std::vector<float> &output, std::size_t &given) {
    output.clear();
    if (!filling_.empty() || !queue_.empty()) {
        Run(input, count, 0, output);
        given = output.size();
        return output.data();
    }
    std::size_t i = 0;
    double meanSquare = 0;
    bool blank = false;
    if (windowLength_ == kDecoderWindow) {
        // The length known here, each window's sums are unrolled whole.
        while (count - i >= kDecoderWindow && !(blank = Assess(input + i, kDecoderWindow, meanSquare))) {
            i += kDecoderWindow;
        }
    } else {
        while (count - i >= windowLength_ && !(blank = Assess(input + i, windowLength_, meanSquare))) {
            i += windowLength_;
        }
    }
    if (!blank) {
        // Every whole window clean: they are the output, where they lie;
        // the part of a window after them waits for the rest.
        filling_.assign(input + i, input + count);
        Remember(input, i);
        givenOut_ += static_cast<int64_t>(i);
        given = i;
        return input;
    }
    // As Run's first step would have gone on from the crash.
    GiveOut(input, i, output);
    queue_.push_back({std::vector<float>(input + i, input + i + windowLength_), true, meanSquare});
    Release(false, output);
    Run(input, count, i + windowLength_, output);
    given = output.size();
    return output.data();
}

// From sample `i` of the block on, into `output` (which holds what the
// block gave before it).
void NoiseBlanker::Run(const float *input, std::size_t count, std::size_t i, std::vector<float> &output) {
    while (i < count) {
        if (filling_.empty() && count - i >= windowLength_ && queue_.empty()) {
            // Straight from the input: the windows judged clean while
            // nothing waits go out in one run.
            const std::size_t start = i;
            double meanSquare = 0;
            bool blank = false;
            while (count - i >= windowLength_ && !(blank = Assess(input + i, windowLength_, meanSquare))) {
                i += windowLength_;
            }
            GiveOut(input + start, i - start, output);
            if (blank) {
                queue_.push_back({std::vector<float>(input + i, input + i + windowLength_), true, meanSquare});
                i += windowLength_;
                Release(false, output);
            }
            continue;
        }
        if (filling_.empty() && count - i >= windowLength_) {
            Judge(input + i, windowLength_, output);
            i += windowLength_;
            Release(false, output);
            continue;
        }
        const std::size_t take = std::min(count - i, windowLength_ - filling_.size());
        filling_.insert(filling_.end(), input + i, input + i + take);
        i += take;
        if (filling_.size() == windowLength_) {
            Judge(filling_.data(), filling_.size(), output);
            filling_.clear();
            Release(false, output);
        }
    }
    Remember(output.data(), output.size());
}

void NoiseBlanker::Flush(std::vector<float> &output) {
    output.clear();
    if (!filling_.empty()) {
        Judge(filling_.data(), filling_.size(), output);
    }
    Release(true, output);
    const int64_t blanked = blanked_;
    const int64_t givenOut = givenOut_;
    std::vector<Span> filled = std::move(filled_);
    Reset();
    blanked_ = blanked;
    givenOut_ = givenOut;
    filled_ = std::move(filled);
}

void NoiseBlanker::TakeFilled(std::vector<Span> &spans) {
    spans.swap(filled_);
    filled_.clear();
}

// The gain in power of the best two-tap linear predictor over the window:
// a tone is foretold from its last two samples, noise is not.
bool NoiseBlanker::Broadband(const float *window, std::size_t count) const {
    double r0 = 0;
    double r1 = 0;
    double r2 = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double x = window[n];
        r0 += x * x;
        r1 += n >= 1 ? x * window[n - 1] : 0.0;
        r2 += n >= 2 ? x * window[n - 2] : 0.0;
    }
    const double determinant = r0 * r0 - r1 * r1;
    if (r0 <= 0 || determinant <= 1e-12 * r0 * r0) {
        return false; // foretold exactly: a pure tone (or silence)
    }
    const double a1 = (r1 * r0 - r1 * r2) / determinant;
    const double a2 = (r0 * r2 - r1 * r1) / determinant;
    const double residual = r0 - a1 * r1 - a2 * r2;
    return residual > r0 / kBroadbandGain;
}

// The strongest sine of `samples`: its bin from a Hann-windowed spectrum
// (refined between bins), its amplitude and phase from the samples
// themselves, its value given at the first sample; none (zero) where it
// holds little of their power.
NoiseBlanker::Sine NoiseBlanker::FitSine(const std::vector<float> &samples) {
    const std::size_t n = std::min(samples.size(), frame_.size());
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += static_cast<double>(samples[i]) * samples[i];
        frame_[i] = samples[i] *
                    static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(n)));
    }
    if (total <= 0 || n < windowLength_) {
        return {};
    }
    fft_.Process(frame_.data(), frame_.size(), power_);
    const double binHz = settings_.sampleRate / static_cast<double>(fft_.size());
    const auto low = static_cast<std::size_t>(std::max(1.0, kLowestTone / binHz));
    const auto high = std::min(power_.size() - 2, static_cast<std::size_t>(kHighestTone / binHz) + 1);
    std::size_t best = low;
    for (std::size_t k = low; k <= high; ++k) {
        best = power_[k] > power_[best] ? k : best;
    }
    double offset = 0;
    const double a = std::log(power_[best - 1] + 1e-30);
    const double b = std::log(power_[best] + 1e-30);
    const double c = std::log(power_[best + 1] + 1e-30);
    if (a - 2 * b + c < 0) {
        offset = std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5);
    }
    const double omega = 2 * kPi * (static_cast<double>(best) + offset) / static_cast<double>(fft_.size());
    std::complex<double> sum{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(samples[i]) * std::polar(1.0, -omega * static_cast<double>(i));
    }
    const std::complex<double> amplitude = 2.0 * sum / static_cast<double>(n);
    if (std::norm(amplitude) / 2 < kLeastSineShare * total / static_cast<double>(n)) {
        return {}; // noise: nothing to run on
    }
    return {amplitude, std::polar(1.0, omega)};
}

// The first `windows` of the queue are a blank, `clean` windows after
// `skip` more are quiet again: filled from the sine before (run on) and the
// sine after (run back).
void NoiseBlanker::FillBlank(std::size_t windows, std::size_t skip, std::size_t clean, const std::vector<float> &output) {
    // The last samples given out: the end of this call's output, and before
    // it what the calls before gave.
    const std::size_t n = past_.size();
    const std::size_t fromOutput = std::min(n, output.size());
    segment_.assign(past_.begin() + static_cast<std::ptrdiff_t>(fromOutput), past_.end());
    segment_.insert(segment_.end(), output.end() - static_cast<std::ptrdiff_t>(fromOutput), output.end());
    double beforeSquare = 0;
    for (const float x : segment_) {
        beforeSquare += static_cast<double>(x) * x;
    }
    beforeSquare /= static_cast<double>(std::max<std::size_t>(1, segment_.size()));
    Sine before = FitSine(segment_);
    before.at *= std::pow(before.turn, static_cast<double>(n)); // at the blank's first sample
    segment_.clear();
    for (std::size_t w = windows + skip; w < windows + skip + clean; ++w) {
        segment_.insert(segment_.end(), queue_[w].samples.begin(), queue_[w].samples.end());
    }
    Sine after = FitSine(segment_);
    const double length = static_cast<double>(windows * windowLength_);
    // Everything before the queue's front is out: the blank begins there.
    // The crash's tail after it is heard, through the crash's noise: one
    // stretch a window, with the share of its noise that is the floor.
    int64_t unheard = 0;
    Span blank{givenOut_, givenOut_, 0, {}, {}};
    for (std::size_t w = 0; w < windows; ++w) {
        unheard += static_cast<int64_t>(queue_[w].samples.size());
        blank.crash.insert(blank.crash.end(), queue_[w].samples.begin(), queue_[w].samples.end());
        blank.through.push_back(static_cast<float>(floor_ / (floor_ + std::max(0.0, queue_[w].meanSquare - beforeSquare))));
    }
    blank.end = givenOut_ + unheard;
    const std::size_t blankAt = filled_.size();
    filled_.push_back(std::move(blank));
    const std::size_t tailEnd = windows + skip + clean;
    for (std::size_t w = windows; w < tailEnd; ++w) {
        // Judged over a few windows from this one on: one window's power
        // swings by a third about the crash's.
        const std::size_t last = std::min(tailEnd, w + kTailWindows);
        double excess = 0;
        for (std::size_t v = w; v < last; ++v) {
            excess += queue_[v].meanSquare;
        }
        excess = excess / static_cast<double>(last - w) - beforeSquare;
        if (excess <= kTailExcess * floor_) {
            break;
        }
        const auto samples = static_cast<int64_t>(queue_[w].samples.size());
        filled_.push_back({givenOut_ + unheard, givenOut_ + unheard + samples, floor_ / (floor_ + excess), {}, {}});
        unheard += samples;
    }
    after.at *= std::pow(std::conj(after.turn), length + static_cast<double>(skip * windowLength_)); // at the blank's start
    std::size_t i = 0;
    std::vector<float> &crash = filled_[blankAt].crash;
    for (std::size_t w = 0; w < windows; ++w) {
        for (float &x : queue_[w].samples) {
            const double share = (static_cast<double>(i) + 0.5) / length;
            x = static_cast<float>((1 - share) * before.at.real() + share * after.at.real());
            crash[i++] -= x;
            before.at *= before.turn;
            after.at *= after.turn;
        }
        queue_[w].blank = false;
    }
}

// Gives out what no blank waits on: every window not blanked, and a blank
// once the windows after it for its fill are in (or the input ends).
void NoiseBlanker::Release(bool ending, std::vector<float> &output) {
    while (!queue_.empty()) {
        if (!queue_.front().blank) {
            GiveOut(queue_.front().samples.data(), queue_.front().samples.size(), output);
            queue_.pop_front();
            continue;
        }
        std::size_t windows = 0;
        while (windows < queue_.size() && queue_[windows].blank) {
            ++windows;
        }
        const auto quiet = [&](std::size_t w) {
            return !queue_[w].blank && queue_[w].meanSquare <= kFitRms * kFitRms * meanSquare_;
        };
        std::size_t skip = 0;
        for (;;) {
            while (windows + skip < queue_.size() && !queue_[windows + skip].blank && !quiet(windows + skip) &&
                   skip < fitWindows_) {
                ++skip;
            }
            if (windows + skip == queue_.size() || !queue_[windows + skip].blank) {
                break;
            }
            // The tail flared up into a blank of its own: one crash, one blank.
            for (; skip > 0; --skip, ++windows) {
                queue_[windows].blank = true;
                blanked_ += static_cast<int64_t>(queue_[windows].samples.size());
            }
            while (windows < queue_.size() && queue_[windows].blank) {
                ++windows;
            }
        }
        std::size_t clean = 0;
        while (windows + skip + clean < queue_.size() && !queue_[windows + skip + clean].blank && clean < fitWindows_) {
            ++clean;
        }
        const bool cut = windows + skip + clean < queue_.size(); // by another blank
        if (clean < fitWindows_ && !cut && !ending) {
            return; // the seconds after it are still to come
        }
        FillBlank(windows, skip, clean, output);
    }
}

void NoiseBlanker::GiveOut(const float *samples, std::size_t count, std::vector<float> &output) {
    output.insert(output.end(), samples, samples + count);
    givenOut_ += static_cast<int64_t>(count);
}

// At the end of a call, what it gave out joins the samples a blank's fill
// looks back on.
void NoiseBlanker::Remember(const float *given, std::size_t count) {
    const std::size_t n = past_.size();
    const std::size_t fromOutput = std::min(n, count);
    std::copy(past_.begin() + static_cast<std::ptrdiff_t>(fromOutput), past_.end(), past_.begin());
    std::copy(given + count - fromOutput, given + count, past_.end() - static_cast<std::ptrdiff_t>(fromOutput));
}

// Judges a whole window (or the last part of one, at the end) into the
// queue. A crash rises within a sample or two: the window it starts in is
// blanked whole.
void NoiseBlanker::Judge(const float *window, std::size_t count, std::vector<float> &output) {
    double meanSquare = 0;
    const bool blank = Assess(window, count, meanSquare);
    if (!blank && queue_.empty()) {
        GiveOut(window, count, output); // nothing waits: the usual way
        return;
    }
    queue_.push_back({std::vector<float>(window, window + count), blank, meanSquare});
}

// Whether a window is blanked, the level followed on the way; `meanSquare`
// the window's own.
bool NoiseBlanker::Assess(const float *window, std::size_t count, double &meanSquare) {
    // In four interleaved parts, so that no sum waits on the one before.
    constexpr std::size_t kParts = 4;
    float peaks[kParts] = {0, 0, 0, 0};
    float sums[kParts] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + kParts <= count; i += kParts) {
        for (std::size_t p = 0; p < kParts; ++p) {
            peaks[p] = std::max(peaks[p], std::abs(window[i + p]));
            sums[p] += window[i + p] * window[i + p];
        }
    }
    for (; i < count; ++i) {
        peaks[0] = std::max(peaks[0], std::abs(window[i]));
        sums[0] += window[i] * window[i];
    }
    const float peak01 = peaks[1] > peaks[0] ? peaks[1] : peaks[0];
    const float peak23 = peaks[3] > peaks[2] ? peaks[3] : peaks[2];
    const float peak = peak23 > peak01 ? peak23 : peak01;
    const float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    meanSquare = static_cast<double>(sum) / static_cast<double>(count);
    const double level = std::sqrt(meanSquare_);
    bool blank = false;
    if (!leveled_) {
        meanSquare_ = meanSquare; // the first window sets the level, and the floor
        floor_ = meanSquare;
        leveled_ = true;
    } else if (blanking_ >= longestBlank_) {
        meanSquare_ = meanSquare; // no crash lasts this long: the audio got louder
    } else if (blanking_ > 0 ? meanSquare > kReleaseRms * kReleaseRms * meanSquare_ : peak > kCrashPeak * level) {
        if (Broadband(window, count) || static_cast<double>(peak) * peak > kToneCrest * kToneCrest * meanSquare) {
            blank = true;
        } else {
            meanSquare_ = meanSquare; // a tone out of quiet: the new level
        }
    } else {
        meanSquare_ += follow_ * (meanSquare - meanSquare_);
        floor_ += (meanSquare < floor_ ? kFloorDown : kFloorUp) * (meanSquare - floor_);
    }
    blanking_ = blank ? blanking_ + 1 : 0;
    blanked_ += blank ? static_cast<int64_t>(count) : 0;
    return blank;
}

} // namespace tolvane::dsp
