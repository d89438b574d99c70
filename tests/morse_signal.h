// SPDX-License-Identifier: MIT
// Recordings made to order for the decoder's tests and quality benchmark:
// a text keyed with a given timing (speed, Farnsworth, word gap, hand
// keying jitter, weighting, a change of speed), rendered with shaped edges
// and the conditions of a real receiver (white noise at an SNR in 500 Hz,
// slow fading, hum, a steady carrier, a second station), as the
// measuring conventions of the project define them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tolvane::test {

struct Keying {
    double wpm = 20;
    double endWpm = 0;        // > 0: the speed moves to this by the end of the text
    double farnsworthWpm = 0; // > 0: spacing stretched to this effective speed
    double wordGapDits = 7;
    double jitter = 0;        // hand keying: each length times (1 + jitter z)
    double weightingDits = 0; // added to each mark, taken from each gap
    uint32_t seed = 1;
};

// Key down or up for a time.
struct KeyRun {
    bool down;
    double seconds;
};

// The runs of `text` (letters, digits, punctuation, "<SK>"-style prosigns,
// spaces between words).
std::vector<KeyRun> KeyText(const std::string &text, const Keying &keying);

struct Station {
    std::string text;
    Keying keying;
    double toneHz = 700;
    double amplitude = 0.5;  // peak, full scale 1
    double startSeconds = 0.5;
};

struct Conditions {
    double sampleRate = 8000;
    int channels = 1;
    double riseMs = 5;      // raised-cosine edges, continuous phase
    double snrDb = std::numeric_limits<double>::infinity(); // of the first station, in 500 Hz
    double fadeDb = 0;      // slow fading this deep,
    double fadeHz = 0.2;    // at this rate
    double driftHz = 0;     // the tone moves this far over the recording
    double humAmplitude = 0;     // 50 Hz and harmonics
    double carrierHz = 0;        // a steady carrier
    double carrierAmplitude = 0;
    double tailSeconds = 0.5;
    uint32_t seed = 7;
};

// The recording of the stations under `conditions`, channels interleaved,
// full scale 1 (clipped there).
std::vector<float> Render(const std::vector<Station> &stations, const Conditions &conditions);

std::vector<int16_t> ToPcm16(const std::vector<float> &samples);

// Character error rate, as the measuring conventions define it: upper-cased,
// runs of white space collapsed and trimmed, Levenshtein distance over the
// reference length.
double CharacterErrorRate(const std::string &decoded, const std::string &reference);

// The reference text as the decoder prints it (upper case, prosigns with a
// mark of their own as the mark).
std::string Normalised(const std::string &text);

} // namespace tolvane::test
