// libFuzzer: decode's reading of arbitrary bytes, as a trace or as a WAV,
// with an automatic and a fixed threshold.
#include <cstdint>
#include <string_view>

#include "recording.h"
#include "trace_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (const auto &read : {tolvane::decode::DecisionsFromTrace(bytes),
                             tolvane::decode::DecisionsFromWav(bytes, std::nullopt),
                             tolvane::decode::DecisionsFromWav(bytes, 1000)}) {
        if (read.error.empty()) {
            tolvane::decode::DecodeDecisions(read.decisions);
        }
    }
    tolvane::decode::DecodeDecisions(bytes); // any bytes: everything not '1' is silence
    return 0;
}
