// The synthesiser's state record and its internal operations. Everything
// here is hidden inside libTolvaneMorseWav; only TexttoMorseWAV is exported.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tolvane::synth {

constexpr double kToneFrequency = 900.0;
constexpr double kSamplesPerSecond = 8000.0;

// The longest segment: one dit at 1 wpm, 1.2 s at 8000 samples/s. Slower
// whole-number speeds do not exist, and faster ones give shorter segments.
constexpr int32_t kMaxSegmentSamples = 9600;

// Process-wide state of the one synthesis that can run at a time.
struct SynthState {
    double wordsPerMinute;
    double toneFrequency;
    double samplesPerSecond;
    double ditDuration;   // seconds per segment: 1.2 / wordsPerMinute
    int32_t sampleCount;  // samples appended to the output since the start
    int32_t segmentLength; // samples per segment; < 1 writes nothing
    std::FILE *output;    // open in binary mode during a synthesis
    // Every keyed segment of a synthesis is the same sequence of samples (the
    // sine restarts at phase zero each time), so it is computed once per
    // synthesis and written whole. Little-endian 16-bit samples.
    unsigned char keyedSegment[2 * kMaxSegmentSamples];
};

extern SynthState gSynthState;

// Sets the speed-derived fields and the sample count for a new synthesis
// writing to `output`, and computes the keyed segment.
void BeginSynthesis(int32_t wpm, std::FILE *output) noexcept;

// Appends one segment (1 = tone, 0 = silence) to the output and counts it.
void EmitSegment(int32_t keyed) noexcept;

// Keys a NUL-terminated Windows-1252 string, ending with a word gap.
void SendText(const char *text) noexcept;

// Writes the 44-byte RIFF/WAVE header for the current sample count at the
// output's current position.
void WriteWavHeader() noexcept;

} // namespace tolvane::synth
