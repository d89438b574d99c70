#include "sample_stream.h"

namespace tolvane::synth {

bool StreamSink::Write(const int16_t *samples, std::size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return std::fwrite(samples, 2, count, stream_) == count;
#else
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        const unsigned char bytes[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
        if (std::fwrite(bytes, 1, 2, stream_) != 2) {
            return false;
        }
    }
    return true;
#endif
}

} // namespace tolvane::synth
