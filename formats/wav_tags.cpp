// SPDX-License-Identifier: MIT
#include "wav_tags.h"

#include <cstdint>

namespace tolvane::formats {
namespace {

// Builds a LIST chunk in memory from the tags that are set: the entries are gathered first,
// because the chunk's size field comes before them and counts them all.
void AppendLittleEndian32(std::string &bytes, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
}

} // namespace

std::string WavInfoChunk(const SoundTags &tags) {
    if (tags.empty()) {
        return {};
    }
    std::string entries = "INFO";
    const struct {
        const char *id;
        const std::string &text;
    } fields[] = {{"INAM", tags.title}, {"IART", tags.artist}, {"IPRD", tags.album}, {"ITRK", tags.track}};
    for (const auto &field : fields) {
        if (field.text.empty()) {
            continue;
        }
        entries += field.id;
        AppendLittleEndian32(entries, field.text.size() + 1); // with its closing zero
        entries += field.text;
        entries += '\0';
        // The padding is not in the entry's own size: "Ab" is stored with size 3 and fills 4
        // bytes.
        if (entries.size() % 2 != 0) {
            entries += '\0'; // chunks start on even offsets
        }
    }
    std::string chunk = "LIST";
    // Counts "INFO" and the padding, but not these first 8 bytes.
    AppendLittleEndian32(chunk, entries.size());
    return chunk + entries;
}

} // namespace tolvane::formats
