// SPDX-License-Identifier: MIT
// Tags in a WAV: a LIST chunk of RIFF INFO entries (INAM the title, IART
// the artist, IPRD the album, ITRK the track), put after the samples so
// that the header and the samples stay as they are without tags.
#pragma once

#include <string>

#include "audio_writer.h"

namespace tolvane::formats {

// The whole chunk, or an empty string when `tags` is empty. The RIFF size
// in the file's header grows by its size.
std::string WavInfoChunk(const SoundTags &tags);

} // namespace tolvane::formats
