#include "keying_detector.h"

#include <algorithm>
#include <cmath>

namespace tolvane::dsp {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Between the space and mark levels: where the key goes down, and up.
constexpr double kDownAt = 0.55;
constexpr double kUpAt = 0.40;
// Below this ratio of mark to space level there is no keying to follow.
constexpr double kSquelchRatio = 1.8;
// How fast the levels follow, in seconds.
constexpr double kMarkSeconds = 0.15;
constexpr double kMarkDecaySeconds = 5.0; // toward the noise while the key is up
constexpr double kSpaceSeconds = 0.4;
constexpr double kDriftSeconds = 2.0;

double Follow(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

// Two-means of the envelope: the levels of key up and key down.
void TwoLevels(std::vector<double> values, double &low, double &high) {
    const auto [minimum, maximum] = std::minmax_element(values.begin(), values.end());
    low = *minimum;
    high = *maximum;
    for (int round = 0; round < 32 && low < high; ++round) {
        const double split = 0.5 * (low + high);
        double sums[2] = {0, 0};
        int counts[2] = {0, 0};
        for (const double v : values) {
            const int group = v > split ? 1 : 0;
            sums[group] += v;
            ++counts[group];
        }
        if (counts[0] == 0 || counts[1] == 0) {
            break;
        }
        low = sums[0] / counts[0];
        high = sums[1] / counts[1];
    }
}

} // namespace

KeyingDetector::KeyingDetector(double rate, int length)
    : rate_(rate), length_(std::clamp(length, 1, kMaxLength)), history_(kMaxLength),
      markFollow_(Follow(kMarkSeconds, rate)),
      markDecay_(Follow(kMarkDecaySeconds, rate)), spaceFollow_(Follow(kSpaceSeconds, rate)),
      driftFollow_(Follow(kDriftSeconds, rate)) {}

void KeyingDetector::SetLength(int length) {
    length = std::clamp(length, 1, kMaxLength);
    if (length == length_) {
        return;
    }
    length_ = length;
    sum_ = 0;
    for (int i = 1; i <= length_; ++i) {
        sum_ += std::complex<double>(history_[(next_ + kMaxLength - static_cast<std::size_t>(i)) % kMaxLength]);
    }
}

double KeyingDetector::Envelope(std::complex<float> value) {
    const std::complex<float> leaving = history_[(next_ + kMaxLength - static_cast<std::size_t>(length_)) % kMaxLength];
    sum_ += std::complex<double>(value) - std::complex<double>(leaving);
    history_[next_] = value;
    next_ = (next_ + 1) % kMaxLength;
    const std::complex<double> filtered = sum_ / static_cast<double>(length_);
    if (keyDown_) {
        const double turn = std::arg(filtered * std::conj(lastFiltered_));
        drift_ += driftFollow_ * (turn - drift_);
    }
    lastFiltered_ = filtered;
    return std::abs(filtered);
}

void KeyingDetector::Prime(const std::vector<std::complex<float>> &baseband) {
    KeyingDetector probe(rate_, length_);
    std::vector<double> envelope;
    envelope.reserve(baseband.size());
    for (const auto value : baseband) {
        envelope.push_back(probe.Envelope(value));
    }
    if (envelope.size() > static_cast<std::size_t>(length_)) {
        envelope.erase(envelope.begin(), envelope.begin() + length_); // still filling
    }
    if (envelope.empty()) {
        return;
    }
    TwoLevels(envelope, space_, mark_);
}

bool KeyingDetector::Step(std::complex<float> value) {
    const double envelope = Envelope(value);
    const double span = mark_ - space_;
    if (mark_ < kSquelchRatio * space_ || span <= 0) {
        keyDown_ = false;
    } else if (keyDown_) {
        keyDown_ = envelope > space_ + kUpAt * span;
    } else {
        keyDown_ = envelope > space_ + kDownAt * span;
    }
    if (keyDown_) {
        mark_ += markFollow_ * (envelope - mark_);
    } else {
        space_ += spaceFollow_ * (envelope - space_);
        // Marks that fade below the threshold would never be seen again if
        // the mark level only learned from marks: while the key is up it
        // sinks slowly toward the lowest level keying can have.
        const double lowest = 1.2 * kSquelchRatio * space_;
        if (mark_ > lowest) {
            mark_ += markDecay_ * (lowest - mark_);
        }
    }
    return keyDown_;
}

double KeyingDetector::SnrInFilter() const {
    if (space_ <= 0) {
        return 0;
    }
    // The noise envelope is Rayleigh: its mean is sqrt(pi)/2 of its RMS.
    return kPi * mark_ * mark_ / (4 * space_ * space_);
}

} // namespace tolvane::dsp
