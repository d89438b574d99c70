// SPDX-License-Identifier: MIT
// Keying and sound: segments of one dit, keyed or silent, and the runs of
// shaped tone, silence and noise they become.
#include <algorithm>
#include <cmath>

#include "engine.h"

namespace tolvane::synth {
namespace {

// Both constants are part of TexttoMorseWAV's output: its sample values depend
// on the ten-digit 2*pi.
constexpr double kLibraryTwoPi = 6.283185307;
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
    const double omega = s.settings.toneHz * kLibraryTwoPi;
    s.keyedSegment.resize(static_cast<std::size_t>(std::max(s.segmentLength, 0)));
    for (int32_t i = 0; i < s.segmentLength; ++i) {
        const double t = static_cast<double>(i) / s.settings.sampleRate;
        const double v = std::sin(t * omega) * s.settings.peak;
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

int16_t Clamped(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

constexpr std::size_t kMaxPieces = 1024; // IOV_MAX on Linux
constexpr std::size_t kZeroSamples = 16384;
const int16_t kZeros[kZeroSamples] = {};

void Flush(SynthState &s) {
    if (s.pieces.empty() && s.buffer.empty()) {
        return;
    }
    if (const double sigma = NoiseRms(s.settings); sigma > 0) {
        // With noise every sample is computed: the pieces are gathered in
        // the buffer, and the noise added there.
        for (std::size_t i = 0; i < s.buffer.size(); i += 2) { // Box-Muller: two at a time
            const double radius = sigma * std::sqrt(-2 * std::log(Uniform(s.random)));
            const double angle = kTwoPi * Uniform(s.random);
            s.buffer[i] = Clamped(s.buffer[i] + radius * std::cos(angle));
            if (i + 1 < s.buffer.size()) {
                s.buffer[i + 1] = Clamped(s.buffer[i + 1] + radius * std::sin(angle));
            }
        }
        s.pieces.assign(1, SamplePiece{s.buffer.data(), s.buffer.size()});
    }
    if (!s.failed && !s.sink->WritePieces(s.pieces.data(), s.pieces.size())) {
        s.failed = true;
    }
    s.pieces.clear();
    s.buffer.clear();
}

// Queues `count` samples that stay where they are until the flush (the
// keyed segment, silence); with noise they are copied, to be added to.
void AppendStable(SynthState &s, const int16_t *samples, std::size_t count) {
    s.sampleCount += static_cast<int64_t>(count);
    if (NoiseRms(s.settings) == 0) {
        s.pieces.push_back({samples, count});
        if (s.pieces.size() == kMaxPieces) {
            Flush(s);
        }
        return;
    }
    while (count > 0) {
        const std::size_t take = std::min(count, kBufferSamples - s.buffer.size());
        s.buffer.insert(s.buffer.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (s.buffer.size() == kBufferSamples) {
            Flush(s);
        }
    }
}

// Room for `count` computed samples at the end of the buffer (flushing
// first when it is full), queued as a piece.
int16_t *Reserve(SynthState &s, std::size_t count) {
    if (s.buffer.size() + count > kBufferSamples || s.pieces.size() + 1 >= kMaxPieces) {
        Flush(s);
    }
    const std::size_t at = s.buffer.size();
    s.buffer.resize(at + count); // within the capacity: earlier pieces stay valid
    s.pieces.push_back({s.buffer.data() + at, count});
    s.sampleCount += static_cast<int64_t>(count);
    return s.buffer.data() + at;
}

void AppendSilence(SynthState &s, int64_t count) {
    // A shaped mark has written its falling edge into the start of the gap.
    const int64_t owed = std::min(count, s.fallOwed);
    s.fallOwed -= owed;
    count -= owed;
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<int64_t>(kZeroSamples, count));
        AppendStable(s, kZeros, n);
        count -= static_cast<int64_t>(n);
    }
}

// Samples `from` on of a shaped mark that starts at `start`: the tone's
// phase is the position's, so the phase runs on from mark to mark.
void ComputeShapedSamples(const SynthState &s, const std::vector<double> &cosine, const std::vector<double> &sine,
                          int64_t start, int64_t from, int16_t *out, std::size_t count) {
    const double omega = kTwoPi * s.settings.toneHz / s.settings.sampleRate;
    const double phase = std::fmod(omega * static_cast<double>(start), kTwoPi);
    const double a = std::sin(phase);
    const double b = std::cos(phase);
    for (std::size_t k = 0; k < count; ++k) {
        const double v = a * cosine[static_cast<std::size_t>(from) + k] + b * sine[static_cast<std::size_t>(from) + k];
        out[k] = static_cast<int16_t>(v + (v >= 0 ? 0.5 : -0.5));
    }
}

constexpr std::size_t kMaxKeptSamples = std::size_t{4} << 20; // 8 MiB of marks kept at most

void AppendShapedMark(SynthState &s, bool dash) {
    const std::vector<double> &cosine = dash ? s.dashCosine : s.dotCosine;
    const std::vector<double> &sine = dash ? s.dashSine : s.dotSine;
    const int64_t phase = s.tonePeriod > 0 ? s.sampleCount % s.tonePeriod : -1;
    for (const SynthState::KeptMark &kept : s.keptMarks) {
        if (kept.phase == phase && kept.dash == dash) {
            AppendStable(s, kept.samples.data(), kept.samples.size());
            s.fallOwed = s.riseSamples;
            return;
        }
    }
    if (phase >= 0 && s.keptSamples + cosine.size() <= kMaxKeptSamples) {
        SynthState::KeptMark kept{phase, dash, std::vector<int16_t>(cosine.size())};
        ComputeShapedSamples(s, cosine, sine, s.sampleCount, 0, kept.samples.data(), kept.samples.size());
        s.keptSamples += kept.samples.size();
        s.keptMarks.push_back(std::move(kept));
        AppendStable(s, s.keptMarks.back().samples.data(), s.keptMarks.back().samples.size());
    } else {
        const int64_t start = s.sampleCount;
        for (std::size_t done = 0; done < cosine.size();) {
            const std::size_t n = std::min(cosine.size() - done, kBufferSamples / 2);
            ComputeShapedSamples(s, cosine, sine, start, static_cast<int64_t>(done), Reserve(s, n), n);
            done += n;
        }
    }
    s.fallOwed = s.riseSamples;
}

// The smallest number of samples after which the tone is where it was, if
// one is in reach (a tone of whole hertz always has one).
int64_t TonePeriod(double toneHz, double sampleRate) {
    for (int64_t period = 1; period <= static_cast<int64_t>(sampleRate); ++period) {
        const double cycles = toneHz * static_cast<double>(period) / sampleRate;
        if (std::abs(cycles - std::round(cycles)) < 1e-9) {
            return period;
        }
    }
    return 0;
}

// sin(w (n0 + k)) = sin(w n0) cos(w k) + cos(w n0) sin(w k): a mark of
// `dits` with its edges, in the two parts.
void ComputeShapedMark(SynthState &s, int dits, std::vector<double> &cosine, std::vector<double> &sine) {
    const double omega = kTwoPi * s.settings.toneHz / s.settings.sampleRate;
    const int64_t length = int64_t{dits} * s.segmentLength;
    const int64_t rise = s.riseSamples;
    cosine.resize(static_cast<std::size_t>(length + rise));
    sine.resize(cosine.size());
    for (int64_t k = 0; k < length + rise; ++k) {
        double edge = 1;
        if (k < rise) {
            edge = 0.5 - 0.5 * std::cos(kTwoPi / 2 * (static_cast<double>(k) + 0.5) / static_cast<double>(rise));
        } else if (k >= length) {
            edge = 0.5 + 0.5 * std::cos(kTwoPi / 2 * (static_cast<double>(k - length) + 0.5) / static_cast<double>(rise));
        }
        cosine[static_cast<std::size_t>(k)] = std::cos(omega * static_cast<double>(k)) * edge * s.settings.peak;
        sine[static_cast<std::size_t>(k)] = std::sin(omega * static_cast<double>(k)) * edge * s.settings.peak;
    }
}

void EmitMark(SynthState &s, int dits) {
    if (s.riseSamples == 0) {
        for (int i = 0; i < dits; ++i) {
            EmitSegment(s, true);
        }
        return;
    }
    AppendShapedMark(s, dits == 3);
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

double NoiseRms(const SynthSettings &t) {
    if (!std::isfinite(t.snrDb)) {
        return 0;
    }
    return std::sqrt(t.peak * t.peak / 2 / (std::pow(10.0, t.snrDb / 10) * 500 / (t.sampleRate / 2)));
}

namespace {

// What follows from the settings: the dit, the gaps, the marks.
void ApplySettings(SynthState &s, const SynthSettings &settings) {
    s.settings = settings;
    // Stored as a double before the product is taken: that rounding is why
    // 12 wpm gives 799 samples, not 800.
    s.ditDuration = 1.2 / settings.wpm;
    s.segmentLength = TruncateToInt32(s.ditDuration * settings.sampleRate);
    ComputeKeyedSegment(s);
    ComputeGaps(s);
    s.riseSamples = s.segmentLength >= 1 ? std::llround(settings.riseSeconds * settings.sampleRate) : 0;
    s.keptMarks.clear();
    s.keptSamples = 0;
    s.tonePeriod = 0;
    if (s.riseSamples > 0) {
        ComputeShapedMark(s, 1, s.dotCosine, s.dotSine);
        ComputeShapedMark(s, 3, s.dashCosine, s.dashSine);
        s.tonePeriod = TonePeriod(settings.toneHz, settings.sampleRate);
    }
}

// The limits a command's value is held to, so that no text can make the
// keying impossible: a dit of one sample to a minute, a tone below half the
// rate, shaped edges of at most half a dit.
constexpr double kFastestCommandWpm = 1000;
constexpr double kSlowestCommandWpm = 0.02;
constexpr double kLongestPause = 3600;

TextCommand CommandOf(const morse::PackedPattern *entries) { return static_cast<TextCommand>(entries[0] - kCommand); }

int64_t PauseSamples(const SynthState &s, const morse::PackedPattern *entries) {
    const double ms = ((uint32_t{entries[1]} << 16) | entries[2]) / 100.0;
    return std::llround(std::min(ms / 1000, kLongestPause) * s.settings.sampleRate);
}

// A command of the text, at its place: the samples queued so far are
// written first, as they point into what the new settings recompute.
void Obey(SynthState &s, const morse::PackedPattern *entries) {
    const double value = ((uint32_t{entries[1]} << 16) | entries[2]) / 100.0;
    SynthSettings settings = s.settings;
    switch (CommandOf(entries)) {
    case TextCommand::kPause:
        AppendSilence(s, PauseSamples(s, entries));
        return;
    case TextCommand::kWpm:
        settings.wpm = std::clamp(value, kSlowestCommandWpm, kFastestCommandWpm);
        break;
    case TextCommand::kFarnsworth:
        settings.farnsworthWpm = value;
        break;
    case TextCommand::kTone:
        settings.toneHz = std::clamp(value, 1.0, settings.sampleRate / 2 * 0.95);
        break;
    }
    settings.riseSeconds = std::min(settings.riseSeconds, 0.5 * 1.2 / settings.wpm);
    Flush(s);
    ApplySettings(s, settings);
}

} // namespace

void AppendCommand(KeyedText &keyed, TextCommand command, double value) {
    const auto hundredths = static_cast<uint32_t>(std::llround(std::clamp(value, 0.0, 4e7) * 100));
    keyed.push_back(static_cast<morse::PackedPattern>(kCommand + static_cast<morse::PackedPattern>(command)));
    keyed.push_back(static_cast<morse::PackedPattern>(hundredths >> 16));
    keyed.push_back(static_cast<morse::PackedPattern>(hundredths & 0xFFFF));
}

void BeginSynthesis(SynthState &s, const SynthSettings &settings, SampleSink &sink) {
    s.sampleCount = 0;
    s.fallOwed = 0;
    s.failed = false;
    s.sink = &sink;
    s.pieces.clear();
    s.buffer.clear();
    s.buffer.reserve(kBufferSamples);
    ApplySettings(s, settings);
    SeedRandom(s.random, settings.seed);
}

void EmitSegment(SynthState &s, bool keyed) {
    if (s.segmentLength < 1) {
        return;
    }
    if (keyed) {
        AppendStable(s, s.keyedSegment.data(), s.keyedSegment.size());
    } else {
        AppendSilence(s, s.segmentLength);
    }
}

int64_t CountCharacters(SynthState &s, const KeyedText &text) {
    int64_t total = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const morse::PackedPattern packed = text[i];
        if (packed >= kCommand) {
            if (CommandOf(&text[i]) == TextCommand::kPause) {
                total += PauseSamples(s, &text[i]);
            } else {
                Obey(s, &text[i]); // the settings from here on
            }
            i += kCommandEntries - 1;
            continue;
        }
        if (s.segmentLength < 1) {
            continue;
        }
        const int64_t dit = s.segmentLength;
        if (packed == kWordSpace) {
            total += s.wordGapExtra;
            continue;
        }
        ForEachElement(packed, [&](bool dash) { total += (dash ? 4 : 2) * dit; });
        total += s.charGapExtra;
    }
    return total;
}

int64_t EndSamples(const SynthState &s) { return s.segmentLength < 1 ? 0 : int64_t{kTrailingDits} * s.segmentLength; }

int64_t CountSamples(SynthState &s, const KeyedText &text) { return CountCharacters(s, text) + EndSamples(s); }

bool SendCharacters(SynthState &s, const KeyedText &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const morse::PackedPattern packed = text[i];
        if (packed >= kCommand) {
            Obey(s, &text[i]);
            i += kCommandEntries - 1;
            continue;
        }
        if (s.segmentLength < 1) {
            continue;
        }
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
    return !s.failed;
}

bool EndText(SynthState &s) {
    if (s.segmentLength >= 1) {
        AppendSilence(s, int64_t{kTrailingDits} * s.segmentLength);
    }
    Flush(s);
    return !s.failed;
}

bool SendText(SynthState &s, const KeyedText &text) {
    SendCharacters(s, text);
    return EndText(s);
}

} // namespace tolvane::synth
