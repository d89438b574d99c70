#include "recording.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "block_level.h"

namespace tolvane::decode {
namespace {

constexpr std::size_t kChunkBytes = 30000;

uint32_t U32(std::string_view b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

Decisions Error(std::string message) {
    Decisions d;
    d.error = std::move(message);
    return d;
}

// The PCM bytes of the "data" chunk, once the "fmt " chunk has shown the
// one format the detector records; an error message otherwise.
std::string_view PcmData(std::string_view wav, std::string &error) {
    bool formatOk = false;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::string_view id = wav.substr(at, 4);
        const std::size_t size = U32(wav, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = std::min(size, wav.size() - body);
        if (id == "fmt ") {
            formatOk = available >= 16 && U16(wav, body) == 1 && U16(wav, body + 2) == 1 &&
                       U32(wav, body + 4) == 8000 && U16(wav, body + 14) == 16;
            if (!formatOk) {
                error = "the WAV is not 16-bit mono PCM at 8000 samples/s";
                return {};
            }
        } else if (id == "data") {
            if (!formatOk) {
                error = "the WAV has no format block before its data";
                return {};
            }
            return wav.substr(body, available / 2 * 2);
        }
        if (size > wav.size() - body) {
            break;
        }
        at = body + size + (size & 1); // chunks are padded to even sizes
    }
    error = "the WAV has no data";
    return {};
}

std::vector<int32_t> BlockLevels(std::string_view pcm) {
    std::vector<int32_t> levels;
    int16_t block[capture::kBlockSamples];
    const std::size_t blockBytes = sizeof block;
    for (std::size_t at = 0; at + blockBytes <= pcm.size(); at += blockBytes) {
        for (int i = 0; i < capture::kBlockSamples; ++i) {
            block[i] = static_cast<int16_t>(U16(pcm, at + 2 * static_cast<std::size_t>(i)));
        }
        levels.push_back(capture::BlockLevel(block));
    }
    return levels;
}

// Iterative two-means: the threshold settles midway between the mean level
// of the blocks below it and of those above it.
std::optional<int32_t> TwoGroupThreshold(const std::vector<int32_t> &levels) {
    int64_t low = INT32_MAX;
    int64_t high = INT32_MIN;
    for (const int32_t level : levels) {
        low = std::min<int64_t>(low, level);
        high = std::max<int64_t>(high, level);
    }
    if (levels.empty() || low == high) {
        return std::nullopt;
    }
    int64_t threshold = (low + high) / 2;
    for (int round = 0; round < 64; ++round) {
        int64_t sums[2] = {0, 0};
        int64_t counts[2] = {0, 0};
        for (const int32_t level : levels) {
            const int group = level > threshold ? 1 : 0;
            sums[group] += level;
            ++counts[group];
        }
        if (counts[0] == 0 || counts[1] == 0) {
            break;
        }
        const int64_t next = (sums[0] / counts[0] + sums[1] / counts[1]) / 2;
        if (next == threshold) {
            break;
        }
        threshold = next;
    }
    return static_cast<int32_t>(threshold);
}

} // namespace

Decisions DecisionsFromTrace(std::string_view trace) {
    if (trace.empty()) {
        return Error("the trace is empty: no block was above the threshold");
    }
    Decisions d;
    for (std::size_t at = 0; at < trace.size(); ++at) {
        const char c = trace[at];
        if (c != '0' && c != '1') {
            return Error("byte " + std::to_string(at) + " of the trace is neither '0' nor '1'");
        }
        if (at % kChunkBytes == 0) {
            if (c != '1') {
                return Error("the chunk at byte " + std::to_string(at) + " does not begin with '1'");
            }
            continue; // the leading "1" of a chunk is no decision
        }
        d.decisions += c;
    }
    return d;
}

bool LooksLikeWav(std::string_view bytes) {
    return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE";
}

Decisions DecisionsFromWav(std::string_view wav, std::optional<int32_t> threshold) {
    std::string error;
    const std::string_view pcm = PcmData(wav, error);
    if (!error.empty()) {
        return Error(error);
    }
    const std::vector<int32_t> levels = BlockLevels(pcm);
    if (!threshold) {
        threshold = TwoGroupThreshold(levels);
        if (!threshold) {
            return Error("the recording holds no signal: every block has the same level");
        }
    }
    Decisions d;
    d.threshold = *threshold;
    for (const int32_t level : levels) {
        const bool signal = capture::IsSignal(level, *threshold);
        if (signal || !d.decisions.empty()) { // as the detector: nothing before the first signal
            d.decisions += signal ? '1' : '0';
        }
    }
    return d;
}

} // namespace tolvane::decode
