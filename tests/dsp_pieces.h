// SPDX-License-Identifier: MIT
// Every dsp/ block takes its input the same way, so one helper feeds any of
// them a stream cut into pieces, for the tests that the output does not
// depend on the cut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvane::test {

// All that `block` puts out for `input` fed in pieces of `piece` values.
template <typename Out, typename Block, typename In>
std::vector<Out> ProcessInPieces(Block &block, const std::vector<In> &input, std::size_t piece) {
    std::vector<Out> all;
    std::vector<Out> out;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        block.Process(input.data() + at, std::min(piece, input.size() - at), out);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

} // namespace tolvane::test
