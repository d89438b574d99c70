// SPDX-License-Identifier: MIT
#include "trace_format.h"

namespace tolvane::formats {

// Turns trace bytes into decisions while checking them. position_ counts bytes across calls, so
// chunk boundaries are found however the input is cut; on an error it stays at the offending byte,
// and decisions already appended remain.
bool TraceReader::Read(const char *bytes, std::size_t count, std::vector<uint8_t> &decisions) {
    for (std::size_t i = 0; i < count; ++i, ++position_) {
        const char c = bytes[i];
        if (c != '0' && c != '1') {
            error_ = "byte " + std::to_string(position_) + " of the trace is neither '0' nor '1'";
            return false;
        }
        // True at bytes 0, 30000, 60000 and so on.
        if (position_ % kTraceChunkBytes == 0) {
            if (c != '1') {
                error_ = "the chunk at byte " + std::to_string(position_) + " does not begin with '1'";
                return false;
            }
            continue; // the leading "1" of a chunk is no decision
        }
        decisions.push_back(c == '1' ? 1 : 0);
    }
    return true;
}

bool TraceReader::Finish() {
    // Only an input without a single byte fails here.
    if (position_ == 0) {
        error_ = "the trace is empty: no block was above the threshold";
        return false;
    }
    return true;
}

} // namespace tolvane::formats
