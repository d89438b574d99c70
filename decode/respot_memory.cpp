// SPDX-License-Identifier: MIT
#include "respot_memory.h"

#include <cmath>

namespace tolvane::decode {

// Looks through the call's entries for one within kRespotHz, whose age then decides; with none
// near, adds another.
bool RespotMemory::IsNews(const std::string &call, double hz, double seconds) {
    const auto [first, end] = spotted_.equal_range(call);
    for (auto it = first; it != end; ++it) {
        if (std::abs(it->second.hz - hz) <= kRespotHz) {
            if (seconds - it->second.seconds < kRespotSeconds) {
                // The stored time stays, so repeats do not put off the next news.
                return false;
            }
            it->second = Spotted{hz, seconds};
            return true;
        }
    }
    spotted_.emplace(call, Spotted{hz, seconds});
    return true;
}

} // namespace tolvane::decode
