// SPDX-License-Identifier: MIT
#include "sample_stream.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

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

bool StreamSink::WritePieces(const SamplePiece *pieces, std::size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (std::fflush(stream_) != 0) {
        return false;
    }
    const int fd = fileno(stream_);
    iovec vectors[1024];
    std::size_t next = 0;
    while (next < count) {
        int used = 0;
        for (; next < count && used < 1024; ++next) {
            vectors[used++] = {const_cast<int16_t *>(pieces[next].samples), pieces[next].count * 2};
        }
        // writev may write less than asked (a pipe, a signal): go on from there.
        iovec *at = vectors;
        while (used > 0) {
            const ssize_t wrote = writev(fd, at, used);
            if (wrote < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            auto left = static_cast<std::size_t>(wrote);
            while (used > 0 && left >= at->iov_len) {
                left -= at->iov_len;
                ++at;
                --used;
            }
            if (used > 0) {
                at->iov_base = static_cast<char *>(at->iov_base) + left;
                at->iov_len -= left;
            }
        }
    }
    return true;
#else
    return SampleSink::WritePieces(pieces, count);
#endif
}

} // namespace tolvane::synth
