// SPDX-License-Identifier: MIT
#include "iq_band.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace tolvane::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFadePaths = 16;          // sinusoids summed to a complex Gaussian gain
constexpr std::size_t kFadeStride = 32; // samples the gain holds (fading is slow)

} // namespace

// Each station is keyed into one complex mix at its own offset and amplitude, then noise is laid
// over the whole. Fading and noise draw from one generator in station order, so a band repeats for
// the same seed and stations, while adding a fading station changes the noise as well.
std::vector<float> RenderIq(const std::vector<IqStation> &stations, const IqBand &band) {
    const double rate = band.sampleRate;
    double length = 0;
    for (const IqStation &s : stations) {
        length = std::max(length, EndSeconds(Station{s.text, s.keying, 0, 0, s.startSeconds}));
    }
    const auto frames = static_cast<std::size_t>((length + band.tailSeconds) * rate);
    std::vector<std::complex<double>> mix(frames);
    std::mt19937 random(band.seed);
    for (const IqStation &s : stations) {
        // A carrier of amplitude A has power A squared, hence the root: 20 dB over 1e-6 is a power
        // of 1e-4, amplitude 0.01.
        const double amplitude = std::sqrt(band.noiseIn500Hz * std::pow(10.0, s.snrDb / 10));
        const double rise = s.riseMs / 1000;
        // Fading: paths at Doppler shifts within the spread, random phases.
        std::uniform_real_distribution<double> uniform(0, 1);
        std::vector<std::pair<double, double>> paths;
        for (int p = 0; s.fadeHz > 0 && p < kFadePaths; ++p) {
            paths.emplace_back(s.fadeHz * (2 * uniform(random) - 1), 2 * kPi * uniform(random));
        }
        const std::complex<double> step = std::polar(1.0, 2 * kPi * s.offsetHz / rate);
        double t = s.startSeconds;
        for (const KeyRun &run : KeyText(s.text, s.keying)) {
            const double end = t + run.seconds;
            if (run.down) {
                const auto first = static_cast<std::size_t>(t * rate);
                // The falling edge lies after the mark's end, so the run goes on for the rise
                // time; the extra sample makes up for truncation, and frames bounds the write into
                // mix.
                const auto last = std::min(frames, static_cast<std::size_t>((end + rise) * rate) + 1);
                std::complex<double> gain = 1;
                // The phase comes from the absolute sample number, so the carrier stays coherent
                // from mark to mark and the rounding of repeated multiplication starts afresh at
                // each.
                std::complex<double> phasor = std::polar(1.0, 2 * kPi * s.offsetHz * static_cast<double>(first) / rate);
                for (std::size_t at = first; at < last; ++at, phasor *= step) {
                    const double time = static_cast<double>(at) / rate;
                    double shape = time >= t && time < end ? 1.0 : 0.0;
                    if (rise > 0 && time < t + rise) {
                        // Both edges pass half height rise / 2 late, so a mark keeps its length
                        // there. Truncating first can put a sample just before t, which the max
                        // holds at zero.
                        shape = 0.5 - 0.5 * std::cos(kPi * std::max(0.0, time - t) / rise);
                    } else if (rise > 0 && time >= end) {
                        shape = 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (time - end) / rise));
                    }
                    if (!paths.empty() && (at - first) % kFadeStride == 0) {
                        gain = 0;
                        for (const auto &[doppler, phase] : paths) {
                            gain += std::polar(1.0, 2 * kPi * doppler * time + phase);
                        }
                        // Sixteen unit paths have a mean power of 16; dividing by 4 brings it to
                        // 1, so snrDb holds as the mean.
                        gain /= std::sqrt(static_cast<double>(paths.size()));
                    }
                    mix[at] += amplitude * shape * gain * phasor;
                }
            }
            t = end;
        }
    }
    // Complex noise: each part carries half of it, spread over the rate.
    std::normal_distribution<double> normal(0, std::sqrt(band.noiseIn500Hz * rate / 500 / 2));
    // With 1e-6 in 500 Hz at 192000 per second the noise totals 3.84e-4, so each part has a
    // deviation of about 0.0139.
    std::vector<float> iq(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        iq[2 * i] = static_cast<float>(std::clamp(mix[i].real() + normal(random), -1.0, 1.0));
        iq[2 * i + 1] = static_cast<float>(std::clamp(mix[i].imag() + normal(random), -1.0, 1.0));
    }
    return iq;
}

} // namespace tolvane::test
