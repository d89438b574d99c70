// SPDX-License-Identifier: MIT
#include "tone_turn.h"

#include <algorithm>
#include <complex>

namespace tolvane::dsp {

// Sums each loud value times its predecessor's conjugate, so louder pairs weigh more in the
// resulting angle, which Unturn can then take out value by value.
double ToneTurn(const std::vector<Baseband> &values, double *steadiness) {
    double mean = 0;
    for (const Baseband value : values) {
        mean += std::norm(value);
    }
    mean /= static_cast<double>(std::max<std::size_t>(values.size(), 1));
    std::complex<double> turns{0, 0};
    double sizes = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        // Both neighbours must exceed the mean power, so a pair touching a quiet value adds to
        // neither sum.
        if (std::norm(values[i]) > mean && std::norm(values[i - 1]) > mean) {
            const std::complex<double> turn = std::complex<double>(values[i]) * std::conj(std::complex<double>(values[i - 1]));
            turns += turn;
            sizes += std::abs(turn);
        }
    }
    // Two equally large turns at 0 and 90 degrees give 1.41 / 2, about 0.71.
    if (steadiness != nullptr) {
        *steadiness = sizes > 0 ? std::abs(turns) / sizes : 0.0;
    }
    return turns != std::complex<double>{0, 0} ? std::arg(turns) : 0.0;
}

void Unturn(std::vector<Baseband> &values, double turn) {
    std::complex<double> unturn{1, 0};
    const std::complex<double> step = std::polar(1.0, -turn);
    for (Baseband &value : values) {
        value = Baseband(std::complex<double>(value) * unturn);
        // The rotation grows from none at the first value: with a turn of 0.1, the third goes back
        // by 0.2.
        unturn *= step;
    }
}

} // namespace tolvane::dsp
