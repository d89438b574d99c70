// What `decode` reads: a keying trace file, or a WAV recording judged block
// by block as the live detector judges the microphone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::decode {

struct Decisions {
    std::string decisions; // '1'/'0' per block, from the first signal on
    std::string error;     // set instead when the input cannot be read
    int32_t threshold = 0; // the threshold used, for a WAV
};

// The decisions of a keying trace: chunks of up to 30000 bytes of '0' and
// '1', each beginning with '1' (that leading byte is not a decision).
Decisions DecisionsFromTrace(std::string_view trace);

bool LooksLikeWav(std::string_view bytes);

// The decisions of a 16-bit mono PCM WAV at 8000 samples/s. Without a
// threshold one is chosen between the recording's two groups of block
// levels (background and signal).
Decisions DecisionsFromWav(std::string_view wav, std::optional<int32_t> threshold);

} // namespace tolvane::decode
