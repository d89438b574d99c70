// SPDX-License-Identifier: MIT
#include "audio_writer.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "output_file.h"

namespace tolvane::formats {
namespace {

int SndfileFormat(SoundFormat format) {
    switch (format) {
    case SoundFormat::kFlac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::kOgg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFormat::kMp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case SoundFormat::kWav:
        break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

// libsndfile's file access, over an OutputFile.
sf_count_t Length(void *user) {
    auto *out = static_cast<OutputFile *>(user);
    struct stat info {};
    return out->seekable() && fstat(out->descriptor(), &info) == 0 ? info.st_size : out->position();
}

sf_count_t Seek(sf_count_t offset, int whence, void *user) { return static_cast<OutputFile *>(user)->Seek(offset, whence); }

sf_count_t Read(void *, sf_count_t, void *) { return 0; } // the encoders only write

sf_count_t Write(const void *bytes, sf_count_t count, void *user) {
    return static_cast<OutputFile *>(user)->Write(bytes, static_cast<std::size_t>(count)) ? count : 0;
}

sf_count_t Tell(void *user) { return static_cast<OutputFile *>(user)->position(); }

SF_VIRTUAL_IO gFileAccess = {Length, Seek, Read, Write, Tell};

} // namespace

std::optional<SoundFormat> FormatNamed(std::string_view name) {
    if (name == "wav") {
        return SoundFormat::kWav;
    }
    if (name == "flac") {
        return SoundFormat::kFlac;
    }
    if (name == "ogg") {
        return SoundFormat::kOgg;
    }
    if (name == "mp3") {
        return SoundFormat::kMp3;
    }
    return std::nullopt;
}

std::optional<SoundFormat> FormatOfPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (path == "-" || dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return SoundFormat::kWav;
    }
    std::string extension(path.substr(dot + 1));
    for (char &c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (extension == "oga") {
        extension = "ogg";
    }
    return FormatNamed(extension);
}

bool CanWrite(SoundFormat format) {
    SF_INFO info{};
    info.samplerate = 8000; // a rate every format takes: only the format is in question
    info.channels = 1;
    info.format = SndfileFormat(format);
    return sf_format_check(&info) != 0;
}

SoundFileWriter::~SoundFileWriter() {
    if (sound_ != nullptr) {
        sf_close(sound_);
    }
}

// Layer III's bitrate tables: MPEG-1 at 32 kHz and above, MPEG-2 at 16 to
// 24 kHz, MPEG-2.5 below.
BitrateRange Mp3Bitrates(int sampleRate) {
    if (sampleRate >= 32000) {
        return {32, 320};
    }
    return sampleRate >= 16000 ? BitrateRange{8, 160} : BitrateRange{8, 64};
}

bool SoundFileWriter::Open(OutputFile &output, SoundFormat format, int sampleRate, const SoundTags &tags,
                           int bitrateKbps) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormat(format);
    output_ = &output;
    sound_ = sf_open_virtual(&gFileAccess, SFM_WRITE, &info, &output);
    if (sound_ == nullptr) {
        error_ = output.error() != 0 ? output.problem() : sf_strerror(nullptr);
        return false;
    }
    const std::pair<int, const std::string *> strings[] = {
        {SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.artist}, {SF_STR_ALBUM, &tags.album},
        {SF_STR_TRACKNUMBER, &tags.track}};
    for (const auto &[kind, text] : strings) {
        if (!text->empty() && sf_set_string(sound_, kind, text->c_str()) != 0) {
            error_ = std::string("cannot tag it: ") + sf_strerror(sound_);
            return false;
        }
    }
    if (bitrateKbps > 0) {
        // libsndfile takes the bitrate as a compression level, from the
        // highest bitrate (0) down to the lowest (1): an MP3's once its
        // bitrate is constant, Ogg/Vorbis's as its quality (libsndfile sets
        // no bitrate for it). What setting the mode returns is not the
        // same in every version: the mode is read back instead.
        const BitrateRange range = Mp3Bitrates(sampleRate);
        double level = static_cast<double>(range.highest - bitrateKbps) / (range.highest - range.lowest);
        level = std::clamp(level, 0.0, 1.0);
        if (format == SoundFormat::kMp3) {
            int mode = SF_BITRATE_MODE_CONSTANT;
            sf_command(sound_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        }
        if ((format == SoundFormat::kMp3 &&
             sf_command(sound_, SFC_GET_BITRATE_MODE, nullptr, 0) != SF_BITRATE_MODE_CONSTANT) ||
            sf_command(sound_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
            error_ = std::string("cannot set the bitrate: ") + sf_strerror(sound_);
            return false;
        }
    }
    return true;
}

// libsndfile's text misleads when a write failed ("problem with
// initialization of the flac decoder", "No error defined"): the output's
// own reason comes first.
void SoundFileWriter::NoteFailure() {
    if (error_.empty()) {
        error_ = output_->error() != 0 ? output_->problem() : sf_strerror(sound_);
    }
}

bool SoundFileWriter::Write(const int16_t *samples, std::size_t count) {
    // Some encoders (MP3) go on after a failed write: the output tells.
    if (sf_write_short(sound_, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count) ||
        output_->error() != 0) {
        NoteFailure();
        return false;
    }
    return true;
}

bool SoundFileWriter::Close() {
    const int result = sound_ != nullptr ? sf_close(sound_) : 0;
    sound_ = nullptr;
    if (output_ != nullptr && output_->error() != 0) {
        error_ = error_.empty() ? output_->problem() : error_;
        return false;
    }
    if (result != 0) {
        error_ = sf_error_number(result);
        return false;
    }
    return error_.empty();
}

} // namespace tolvane::formats
