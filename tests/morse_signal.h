// SPDX-License-Identifier: MIT
// Recordings made to order for the decoder's tests and quality benchmark:
// a text keyed with a given timing (speed, Farnsworth, word gap, hand
// keying jitter, weighting, a change of speed), rendered with shaped edges
// and the conditions of a real receiver (white noise at an SNR in 500 Hz,
// slow fading, hum, a steady carrier, a second station, Rayleigh fading,
// static crashes, a receiver's filter and AGC, a sound card's hiss before
// the receiver is on), as bench/README.md defines them (the measures every
// test and bench of the decoder follows).
//
// The models, in the order they act on a sample:
// - Rayleigh fading: each station's tone is multiplied by its own complex
//   Gaussian gain g(t), a sum of 32 unit phasors of random phase at
//   frequencies drawn evenly from -fd to +fd (a spectrum flat up to the
//   Doppler spread fd and zero beyond), scaled to a mean power of 1; the
//   SNR is then the mean tone power over the noise.
// - Static crashes: arrivals of a Poisson process, each a burst of white
//   noise whose RMS starts at 20 to 40 times the background noise's and
//   decays exponentially with a time constant of 3 to 30 ms (drawn evenly),
//   added to the background noise.
// - A receiver's filter: the noise (crashes included, the station not)
//   through a 4th-order Butterworth band-pass, unit gain in the passband,
//   so the SNR in 500 Hz around a tone in the passband still holds.
// - A receiver's AGC: the audio divided by an envelope that follows |x|
//   with a fast attack and a slow decay (one-pole each), scaled to a fixed
//   output level: the signal is flattened and the noise rises in the gaps.
// - A sound card's hiss: until the receiver is switched on, the recording
//   holds only quiet white noise at a given RMS.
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
    double rayleighHz = 0;       // > 0: Rayleigh fading of every station, this Doppler spread
    double crashesPerSecond = 0; // static crashes, as a Poisson process (needs noise)
    double noiseLowHz = 0;       // both > 0: the noise through a receiver's band-pass filter
    double noiseHighHz = 0;
    double agcAttackMs = 0;      // both > 0: a receiver's AGC
    double agcDecayMs = 0;
    double receiverOnSeconds = 0; // > 0: before this, only a sound card's hiss
    double hissDbfs = -60;        // that hiss's RMS
};

// When the station's last mark has ended (its start plus its keying).
double EndSeconds(const Station &station);

// Scales the stations' amplitudes, the hum and the carrier down together
// (the SNR and every ratio kept) until the peaks of the mix (the tones, hum
// and carrier at once, and the noise at 4.5 times its RMS) stay under 0.9
// of full scale: at the default level deep noise would be clipped hard (at
// -6 dB in 8 kHz the noise's RMS is twice full scale). Crashes are not
// counted; a caller that draws them keeps its stations quiet enough.
void FitUnderFullScale(std::vector<Station> &stations, Conditions &conditions);

// The recording of the stations under `conditions`, channels interleaved,
// full scale 1 (clipped there).
// The RMS of the white noise that puts a tone of peak `amplitude` at
// `snrDb` over the noise in 500 Hz, at `sampleRate`.
double NoiseSigma(double amplitude, double snrDb, double sampleRate);

std::vector<float> Render(const std::vector<Station> &stations, const Conditions &conditions);

std::vector<int16_t> ToPcm16(const std::vector<float> &samples);

// Character error rate, as bench/README.md defines it: upper-cased,
// runs of white space collapsed and trimmed, Levenshtein distance over the
// reference length.
double CharacterErrorRate(const std::string &decoded, const std::string &reference);

// One turn of a recording heard in turns (a QSO, a change of speed or of
// station), by one of its sides.
struct Turn {
    std::string text;
    std::size_t side;
};

// The character error rate of each side of a recording heard in turns (in
// the order heard), from one alignment of the decoded text against all the
// turns: each edit is charged to the side whose characters it touches (an
// insertion to the side of the reference character after it, or before it
// at the end).
std::vector<double> SideErrorRates(const std::string &decoded, const std::vector<Turn> &turns);

// The reference text as the decoder prints it (upper case, prosigns with a
// mark of their own as the mark).
std::string Normalised(const std::string &text);

} // namespace tolvane::test
