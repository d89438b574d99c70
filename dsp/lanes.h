// SPDX-License-Identifier: MIT
// Values side by side (GCC's vector extensions), lane by lane the same
// arithmetic as one at a time, so that a loop over lanes gives what the
// loop over values gave, to the bit. Four doubles take one vector register
// where the processor has them that wide (AVX, in a function built for
// it) and two otherwise; two take one on any x86-64 (SSE2), the width for
// code built for every processor.
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvane::dsp::lanes {

using Doubles = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
// Eight floats: one register with AVX, two without, the same lanes.
using EightFloats = float __attribute__((vector_size(32)));
using TwoDoubles = double __attribute__((vector_size(16)));
// Whole numbers, and the masks (all ones or none) comparisons of
// TwoDoubles give.
using TwoLongs = int64_t __attribute__((vector_size(16)));

// Loaded and stored through memory, and taken by reference: a vector as
// an argument or a result by value would be passed differently by a
// function built for AVX and one built for the rest (GCC warns).
template <typename Vector, typename T> [[gnu::always_inline]] inline void Load(const T *values, Vector &vector) {
    std::memcpy(&vector, values, sizeof vector);
}

template <typename Vector, typename T> [[gnu::always_inline]] inline void Store(const Vector &vector, T *values) {
    std::memcpy(values, &vector, sizeof vector);
}

} // namespace tolvane::dsp::lanes
