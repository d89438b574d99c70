// The one producer of sound: segments of one dit, keyed or silent.
#include <cmath>

#include "synth_internal.h"

namespace tolvane::synth {
namespace {

// Both constants are part of the output: the sample values depend on the
// ten-digit 2*pi and on the 85 % peak (0.85 * 32767).
constexpr double kTwoPi = 6.283185307;
constexpr double kPeak = 27851.95;

constexpr unsigned char kSilence[2 * kMaxSegmentSamples] = {};

// Truncates toward zero, as the conversion to a 32-bit integer does. The
// double is range-checked first so that no speed makes the cast undefined.
int32_t TruncateToInt32(double value) noexcept {
    if (!(value > -2147483648.0)) {
        return INT32_MIN;
    }
    if (!(value < 2147483648.0)) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

void ComputeKeyedSegment(SynthState &s) noexcept {
    const double omega = s.toneFrequency * kTwoPi;
    const double amplitude = 1.0;
    for (int32_t i = 0; i < s.segmentLength; ++i) {
        const double t = static_cast<double>(i) / s.samplesPerSecond;
        const double v = std::sin(t * omega) * amplitude * kPeak;
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(v));
        s.keyedSegment[2 * i] = static_cast<unsigned char>(sample & 0xFF);
        s.keyedSegment[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
    }
}

} // namespace

SynthState gSynthState;

void BeginSynthesis(int32_t wpm, std::FILE *output) noexcept {
    SynthState &s = gSynthState;
    s.wordsPerMinute = static_cast<double>(wpm);
    s.toneFrequency = kToneFrequency;
    s.samplesPerSecond = kSamplesPerSecond;
    // Stored as a double before the product is taken: that rounding is why
    // 12 wpm gives 799 samples, not 800.
    s.ditDuration = 1.2 / s.wordsPerMinute;
    s.sampleCount = 0;
    s.segmentLength = TruncateToInt32(s.ditDuration * s.samplesPerSecond);
    s.output = output;
    ComputeKeyedSegment(s);
}

void EmitSegment(int32_t keyed) noexcept {
    SynthState &s = gSynthState;
    if (s.segmentLength < 1) {
        return;
    }
    const unsigned char *samples = keyed != 0 ? s.keyedSegment : kSilence;
    std::fwrite(samples, 2, static_cast<std::size_t>(s.segmentLength), s.output);
    s.sampleCount += s.segmentLength;
}

} // namespace tolvane::synth
