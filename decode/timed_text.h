// SPDX-License-Identifier: MIT
// Text with when each of its characters was keyed: where in the text a
// character begins, and the time of its first mark (in the unit of whoever
// holds it: ticks in the timing decoder, samples fed in the decoder).
// Spaces and line breaks carry no time of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::decode {

struct TimedText {
    struct Start {
        std::size_t offset; // into text
        int64_t at;
    };
    std::string text;
    std::vector<Start> starts; // in the order of their offsets

    void Add(std::string_view character, int64_t at) {
        starts.push_back({text.size(), at});
        text += character;
    }
    void Append(const TimedText &more) {
        for (const Start &start : more.starts) {
            starts.push_back({text.size() + start.offset, start.at});
        }
        text += more.text;
    }
    // Drops the first `bytes`.
    void Erase(std::size_t bytes) {
        text.erase(0, bytes);
        const auto kept = std::find_if(starts.begin(), starts.end(), [&](const Start &s) { return s.offset >= bytes; });
        starts.erase(starts.begin(), kept);
        for (Start &start : starts) {
            start.offset -= bytes;
        }
    }
    // Everything from `offset` on, taken out.
    TimedText SplitOff(std::size_t offset) {
        TimedText rest;
        rest.text = text.substr(offset);
        text.erase(offset);
        const auto from =
            std::find_if(starts.begin(), starts.end(), [&](const Start &start) { return start.offset >= offset; });
        for (auto start = from; start != starts.end(); ++start) {
            rest.starts.push_back({start->offset - offset, start->at});
        }
        starts.erase(from, starts.end());
        return rest;
    }
    void Clear() {
        text.clear();
        starts.clear();
    }
    // When the first character in the first `bytes` was keyed; -1 where
    // they hold none.
    int64_t FirstAt(std::size_t bytes) const {
        return starts.empty() || starts.front().offset >= bytes ? -1 : starts.front().at;
    }
};

} // namespace tolvane::decode
