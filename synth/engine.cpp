// Keying and sound: segments of one dit, keyed or silent, and the runs of
// shaped tone, silence and noise they become.
#include <algorithm>
#include <cmath>

#include "engine.h"

namespace tolvane::synth {
namespace {

// Both constants are part of the system's output: its sample values depend
// on the ten-digit 2*pi.
constexpr double kSystemTwoPi = 6.283185307;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::size_t kBufferSamples = 32768; // 64 KiB per write
constexpr int kTrailingDits = 4;              // after the last character gap: 7 silent dits

// Truncates toward zero, as the conversion to a 32-bit integer does. The
// double is range-checked first so that no speed makes the cast undefined.
int32_t TruncateToInt32(double value) {
    if (!(value > -2147483648.0)) {
        return INT32_MIN;
    }
    if (!(value < 2147483648.0)) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// Hard keying: every keyed dit is the same samples, so it is computed once.
void ComputeKeyedSegment(SynthState &s) {
    const double omega = s.settings.toneHz * kSystemTwoPi;
    const double amplitude = 1.0;
    s.keyedSegment.resize(static_cast<std::size_t>(std::max(s.segmentLength, 0)));
    for (int32_t i = 0; i < s.segmentLength; ++i) {
        const double t = static_cast<double>(i) / s.settings.sampleRate;
        const double v = std::sin(t * omega) * amplitude * s.settings.peak;
        s.keyedSegment[static_cast<std::size_t>(i)] = static_cast<int16_t>(v);
    }
}

// The spacing between characters and words, as silence after a
// character's last element gap and for each space.
void ComputeGaps(SynthState &s) {
    const SynthSettings &t = s.settings;
    const double dit = s.segmentLength;
    if (t.farnsworthWpm > 0 && t.farnsworthWpm < t.wpm) {
        // ARRL: characters at the character speed c, spacing stretched so
        // that the whole reads at the effective speed n.
        const double c = t.wpm;
        const double n = t.farnsworthWpm;
        const double unit = (60 * c - 37.2 * n) / (n * c) / 19 * t.sampleRate; // ta / 19, in samples
        s.charGapExtra = std::llround(3 * unit) - s.segmentLength;
        s.wordGapExtra = std::llround((t.wordGapDits - 3) * unit);
    } else {
        s.charGapExtra = 2 * int64_t{s.segmentLength};
        s.wordGapExtra = std::llround((t.wordGapDits - 3) * dit);
    }
}

uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// xoshiro256**: fast, and the same numbers for the same seed everywhere.
uint64_t NextRandom(uint64_t (&r)[4]) {
    const uint64_t result = Rotate(r[1] * 5, 7) * 9;
    const uint64_t t = r[1] << 17;
    r[2] ^= r[0];
    r[3] ^= r[1];
    r[1] ^= r[2];
    r[0] ^= r[3];
    r[2] ^= t;
    r[3] = Rotate(r[3], 45);
    return result;
}

void SeedRandom(uint64_t (&r)[4], uint64_t seed) {
    for (uint64_t &word : r) { // splitmix64
        seed += 0x9E3779B97F4A7C15ULL;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        word = z ^ (z >> 31);
    }
}

double Uniform(uint64_t (&r)[4]) { return (static_cast<double>(NextRandom(r) >> 11) + 0.5) * 0x1.0p-53; }

// Noise of the wanted SNR: the tone's power over the noise in 500 Hz.
double NoiseSigma(const SynthSettings &t) {
    if (!std::isfinite(t.snrDb)) {
        return 0;
    }
    return std::sqrt(t.peak * t.peak / 2 / (std::pow(10.0, t.snrDb / 10) * 500 / (t.sampleRate / 2)));
}

int16_t Clamped(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

void Flush(SynthState &s) {
    if (s.buffer.empty()) {
        return;
    }
    if (const double sigma = NoiseSigma(s.settings); sigma > 0) {
        for (std::size_t i = 0; i < s.buffer.size(); i += 2) { // Box-Muller: two at a time
            const double radius = sigma * std::sqrt(-2 * std::log(Uniform(s.random)));
            const double angle = kTwoPi * Uniform(s.random);
            s.buffer[i] = Clamped(s.buffer[i] + radius * std::cos(angle));
            if (i + 1 < s.buffer.size()) {
                s.buffer[i + 1] = Clamped(s.buffer[i + 1] + radius * std::sin(angle));
            }
        }
    }
    if (!s.failed && !s.sink->Write(s.buffer.data(), s.buffer.size())) {
        s.failed = true;
    }
    s.buffer.clear();
}

void Append(SynthState &s, const int16_t *samples, std::size_t count) {
    while (count > 0) {
        const std::size_t take = std::min(count, kBufferSamples - s.buffer.size());
        s.buffer.insert(s.buffer.end(), samples, samples + take);
        samples += take;
        count -= take;
        s.sampleCount += static_cast<int64_t>(take);
        if (s.buffer.size() == kBufferSamples) {
            Flush(s);
        }
    }
}

// Shaped keying: `count` samples of the tone from the current position,
// its phase that of the position, under the edge `shape`.
template <typename Shape>
void AppendTone(SynthState &s, int64_t count, Shape shape) {
    const double omega = kTwoPi * s.settings.toneHz / s.settings.sampleRate;
    // The phasor is started exactly at each run and turned sample by sample.
    double re = std::cos(omega * static_cast<double>(s.sampleCount));
    double im = std::sin(omega * static_cast<double>(s.sampleCount));
    const double stepRe = std::cos(omega);
    const double stepIm = std::sin(omega);
    int16_t block[1024];
    for (int64_t done = 0; done < count;) {
        const auto n = static_cast<std::size_t>(std::min<int64_t>(1024, count - done));
        for (std::size_t i = 0; i < n; ++i) {
            block[i] = static_cast<int16_t>(std::lround(im * s.settings.peak * shape(done + static_cast<int64_t>(i))));
            const double next = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = next;
        }
        Append(s, block, n);
        done += static_cast<int64_t>(n);
    }
}

void AppendSilence(SynthState &s, int64_t count) {
    static const int16_t kZeros[1024] = {};
    if (s.fallLeft > 0) { // the last mark's falling edge rings into the gap
        const auto rise = static_cast<int64_t>(s.rise.size());
        const int64_t fall = std::min(count, s.fallLeft);
        const int64_t from = rise - s.fallLeft;
        AppendTone(s, fall, [&](int64_t i) { return 1 - s.rise[static_cast<std::size_t>(from + i)]; });
        s.fallLeft -= fall;
        count -= fall;
    }
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<int64_t>(1024, count));
        Append(s, kZeros, n);
        count -= static_cast<int64_t>(n);
    }
}

void EmitMark(SynthState &s, int dits) {
    if (s.rise.empty()) {
        for (int i = 0; i < dits; ++i) {
            EmitSegment(s, true);
        }
        return;
    }
    const int64_t length = int64_t{dits} * s.segmentLength;
    const auto rise = static_cast<int64_t>(s.rise.size());
    AppendTone(s, length, [&](int64_t i) { return i < rise ? s.rise[static_cast<std::size_t>(i)] : 1.0; });
    s.fallLeft = rise;
}

// The elements of a packed pattern, first to last (bits below the leading 1).
template <typename Element>
void ForEachElement(morse::PackedPattern packed, Element element) {
    int top = 15;
    while (top > 0 && ((packed >> top) & 1) == 0) {
        --top;
    }
    for (int bit = top - 1; bit >= 0; --bit) {
        element(((packed >> bit) & 1) != 0);
    }
}

} // namespace

void BeginSynthesis(SynthState &s, const SynthSettings &settings, SampleSink &sink) {
    s.settings = settings;
    // Stored as a double before the product is taken: that rounding is why
    // 12 wpm gives 799 samples, not 800.
    s.ditDuration = 1.2 / settings.wpm;
    s.segmentLength = TruncateToInt32(s.ditDuration * settings.sampleRate);
    s.sampleCount = 0;
    s.fallLeft = 0;
    s.failed = false;
    s.sink = &sink;
    s.buffer.clear();
    s.buffer.reserve(kBufferSamples);
    ComputeKeyedSegment(s);
    ComputeGaps(s);
    s.rise.clear();
    const auto riseSamples = static_cast<std::size_t>(std::lround(settings.riseSeconds * settings.sampleRate));
    for (std::size_t i = 0; i < riseSamples; ++i) {
        s.rise.push_back(0.5 - 0.5 * std::cos(kTwoPi / 2 * (static_cast<double>(i) + 0.5) / static_cast<double>(riseSamples)));
    }
    SeedRandom(s.random, settings.seed);
}

void EmitSegment(SynthState &s, bool keyed) {
    if (s.segmentLength < 1) {
        return;
    }
    if (keyed) {
        Append(s, s.keyedSegment.data(), s.keyedSegment.size());
    } else {
        AppendSilence(s, s.segmentLength);
    }
}

int64_t CountSamples(const SynthState &s, const KeyedText &text) {
    if (s.segmentLength < 1) {
        return 0;
    }
    const int64_t dit = s.segmentLength;
    int64_t total = kTrailingDits * dit;
    for (const morse::PackedPattern packed : text) {
        if (packed == kWordSpace) {
            total += s.wordGapExtra;
            continue;
        }
        ForEachElement(packed, [&](bool dash) { total += (dash ? 4 : 2) * dit; });
        total += s.charGapExtra;
    }
    return total;
}

bool SendText(SynthState &s, const KeyedText &text) {
    if (s.segmentLength >= 1) {
        for (const morse::PackedPattern packed : text) {
            if (packed == kWordSpace) {
                AppendSilence(s, s.wordGapExtra);
                continue;
            }
            ForEachElement(packed, [&](bool dash) {
                EmitMark(s, dash ? 3 : 1);
                EmitSegment(s, false); // the gap between elements
            });
            AppendSilence(s, s.charGapExtra);
        }
        AppendSilence(s, int64_t{kTrailingDits} * s.segmentLength);
    }
    Flush(s);
    return !s.failed;
}

} // namespace tolvane::synth
