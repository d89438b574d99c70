#include "demodulator.h"

#include <cmath>

namespace tolvane::dsp {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The phasor is advanced by multiplication; this often it is put back on
// the unit circle, before rounding can move it off.
constexpr int kNormaliseEvery = 1024;

} // namespace

Demodulator::Demodulator(double sampleRate) : sampleRate_(sampleRate) {}

void Demodulator::SetTone(double hz) {
    toneHz_ = hz;
    step_ = std::polar(1.0, -2 * kPi * hz / sampleRate_);
}

void Demodulator::Process(const float *samples, std::size_t count, std::vector<Baseband> &out) {
    // Single precision inside the block; the phasor itself is kept double.
    std::complex<float> phasor(static_cast<float>(phasor_.real()), static_cast<float>(phasor_.imag()));
    const std::complex<float> step(static_cast<float>(step_.real()), static_cast<float>(step_.imag()));
    for (std::size_t i = 0; i < count; ++i) {
        sum_ += samples[i] * phasor;
        phasor *= step;
        if (++summed_ == kDecimation) {
            out.push_back(sum_ * (1.0f / kDecimation));
            sum_ = 0;
            summed_ = 0;
        }
        if (++sinceNormalised_ == kNormaliseEvery) {
            sinceNormalised_ = 0;
            phasor /= std::abs(phasor);
        }
    }
    phasor_ = {phasor.real(), phasor.imag()};
}

} // namespace tolvane::dsp
