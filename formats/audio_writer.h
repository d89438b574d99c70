// SPDX-License-Identifier: MIT
// The compressed formats send writes, through libsndfile: FLAC, Ogg/Vorbis
// and MP3 (where the libsndfile build has an MPEG encoder). WAV is not here:
// the synthesiser writes its own, exact to the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sf_private_tag;

namespace tolvane::formats {

class OutputFile;

enum class SoundFormat { kWav, kFlac, kOgg, kMp3 };

// "wav", "flac", "ogg" or "mp3".
std::optional<SoundFormat> FormatNamed(std::string_view name);
// By the file name's extension; WAV for '-' and for names without one.
std::optional<SoundFormat> FormatOfPath(std::string_view path);
// Whether this libsndfile can write it (MP3 needs its MPEG encoder).
bool CanWrite(SoundFormat format);

// The tags a file carries (ID3 in MP3, Vorbis comments in Ogg and FLAC,
// an INFO list in WAV); empty ones are left out.
struct SoundTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string track; // "3", or "3/12"
    bool empty() const { return title.empty() && artist.empty() && album.empty() && track.empty(); }
};

// The bitrates an MP3 at `sampleRate` can have, in kbit/s: MPEG-1 from
// 32 kHz up, MPEG-2 from 16 kHz, MPEG-2.5 below.
struct BitrateRange {
    int lowest;
    int highest;
};
BitrateRange Mp3Bitrates(int sampleRate);

// 16-bit mono samples into a compressed file: libsndfile encodes, the
// bytes go through `OutputFile`, which checks every write.
class SoundFileWriter {
  public:
    SoundFileWriter() = default;
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter &) = delete;
    SoundFileWriter &operator=(const SoundFileWriter &) = delete;

    // `output` stays open and is used until Close. False with error() set.
    // `bitrateKbps` > 0 (within Mp3Bitrates): an MP3's constant bitrate
    // (the encoder takes the nearest it has); for Ogg/Vorbis, which varies
    // its bitrate with the sound, the quality at the same compression level.
    bool Open(OutputFile &output, SoundFormat format, int sampleRate, const SoundTags &tags = {},
              int bitrateKbps = 0);
    bool Write(const int16_t *samples, std::size_t count);
    // Ends the stream; the caller then commits `output`.
    bool Close();
    // Why it failed: the output's own failure in words, else libsndfile's.
    const std::string &error() const { return error_; }

  private:
    void NoteFailure();

    sf_private_tag *sound_ = nullptr;
    OutputFile *output_ = nullptr;
    std::string error_;
};

} // namespace tolvane::formats
