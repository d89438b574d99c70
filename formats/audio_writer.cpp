// SPDX-License-Identifier: MIT
#include "audio_writer.h"

#include <sndfile.h>
#include <unistd.h>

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
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SndfileFormat(format);
    return sf_format_check(&info) != 0;
}

SoundFileWriter::~SoundFileWriter() {
    if (sound_ != nullptr) {
        sf_close(sound_);
    }
}

bool SoundFileWriter::Open(const std::string &path, SoundFormat format, int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormat(format);
    sound_ = path == "-" ? sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE)
                         : sf_open(path.c_str(), SFM_WRITE, &info);
    if (sound_ == nullptr) {
        error_ = sf_strerror(nullptr);
    }
    return sound_ != nullptr;
}

bool SoundFileWriter::Write(const int16_t *samples, std::size_t count) {
    if (sf_write_short(sound_, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
        error_ = sf_strerror(sound_);
        return false;
    }
    return true;
}

bool SoundFileWriter::Close() {
    const int result = sf_close(sound_);
    sound_ = nullptr;
    if (result != 0) {
        error_ = sf_error_number(result);
    }
    return result == 0;
}

} // namespace tolvane::formats
