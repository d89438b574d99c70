// SPDX-License-Identifier: MIT
#include "sample_stream.h"

#include <algorithm>
#include <vector>

#include "write_all.h"

namespace tolvane::synth {
namespace {

// Samples go out in batches, each handed to the WriteVectors a concrete sink supplies. On a
// little-endian host the vectors point straight at the caller's samples; otherwise each batch is
// first byte-swapped into one buffer. StreamSink mixes buffered fwrite with vector writes to the
// same descriptor, so their order rests on a flush before each batch.
constexpr std::size_t kMaxVectors = 1024; // IOV_MAX on Linux
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

} // namespace

bool VectorSink::Write(const int16_t *samples, std::size_t count) {
    const SamplePiece piece{samples, count};
    return WritePieces(&piece, 1);
}

bool VectorSink::WritePieces(const SamplePiece *pieces, std::size_t count) {
    iovec vectors[kMaxVectors];
    std::vector<unsigned char> swapped; // a big-endian host's bytes, turned
    for (std::size_t done = 0; done < count;) {
        // 2500 pieces go out as batches of 1024, 1024 and 452.
        const std::size_t n = std::min(count - done, kMaxVectors);
        for (std::size_t i = 0; i < n; ++i) {
            const SamplePiece &piece = pieces[done + i];
            vectors[i] = {const_cast<int16_t *>(piece.samples), piece.count * 2};
        }
        if (!kLittleEndian) {
            // Clearing keeps the capacity, so later batches reuse the memory.
            swapped.clear();
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t k = 0; k < pieces[done + i].count; ++k) {
                    const auto v = static_cast<uint16_t>(pieces[done + i].samples[k]);
                    swapped.push_back(static_cast<unsigned char>(v & 0xFF));
                    swapped.push_back(static_cast<unsigned char>(v >> 8));
                }
            }
            iovec all{swapped.data(), swapped.size()};
            if (!WriteVectors(&all, 1)) {
                return false;
            }
        } else if (!WriteVectors(vectors, static_cast<int>(n))) {
            return false;
        }
        done += n;
    }
    return true;
}

bool StreamSink::Write(const int16_t *samples, std::size_t count) {
    // fwrite would emit the host's byte order, so a big-endian host takes the swapping path.
    if (!kLittleEndian) {
        return VectorSink::Write(samples, count);
    }
    return std::fwrite(samples, 2, count, stream_) == count; // small writes stay in the stream's buffer
}

bool StreamSink::WriteVectors(iovec *vectors, int count) {
    int64_t written = 0;
    // Bytes still buffered in the stream must reach the descriptor first, or they would land after
    // these samples.
    return std::fflush(stream_) == 0 && WriteAllVectors(fileno(stream_), vectors, count, written) == 0;
}

} // namespace tolvane::synth
