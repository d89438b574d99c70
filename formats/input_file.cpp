// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tolvane::formats {
namespace {

// Frames read at a time: a read from a pipe waits until it has them all,
// so this bounds how late live input is decoded (0.25 s at 8 kHz).
constexpr std::size_t kScratchFrames = 2048;

// A trace begins with '1' (and a broken one with '0'); no audio format
// libsndfile reads does.
bool LooksLikeTrace(int firstByte) { return firstByte == '1' || firstByte == '0'; }

// The first byte of `fd` without consuming it: -1 for an empty input, -2
// (errno set) when it cannot be had. A pipe is looked into with tee(),
// which copies what waits in it to a pipe of our own without taking it.
int PeekFirstByte(int fd, const struct stat &info) {
    unsigned char byte = 0;
    if (S_ISFIFO(info.st_mode)) {
        int relay[2];
        if (pipe(relay) != 0) {
            return -2;
        }
        ssize_t copied;
        do {
            copied = tee(fd, relay[1], 1, 0);
        } while (copied < 0 && errno == EINTR);
        const ssize_t got = copied > 0 ? read(relay[0], &byte, 1) : copied;
        const int saved = errno;
        close(relay[0]);
        close(relay[1]);
        errno = saved;
        return got == 1 ? byte : got == 0 ? -1 : -2;
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    ssize_t got;
    do {
        got = at >= 0 ? pread(fd, &byte, 1, at) : read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : got == 0 ? -1 : -2;
}

// libsndfile reads a file cut short as far as it goes, with its frame count
// fitted to what is there; only its log tells that the header promised
// more ("data : 144000 (should be 39956)").
bool HeaderPromisesMore(SNDFILE *sound) {
    char log[4096] = {};
    sf_command(sound, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char *line = log; *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        const std::string text(line, end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line));
        if ((text.rfind("data", 0) == 0 || text.rfind("SSND", 0) == 0) && text.find("(should be") != std::string::npos) {
            return true;
        }
        line = end != nullptr ? end + 1 : line + text.size();
    }
    return false;
}

} // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string &path, std::string &error) {
    std::unique_ptr<InputFile> input(new InputFile);
    const bool standardInput = path == "-";
    if (standardInput) {
        input->fd_ = STDIN_FILENO;
    } else {
        input->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (input->fd_ < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        input->ownsFd_ = true;
    }
    struct stat info {};
    if (fstat(input->fd_, &info) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return nullptr;
    }
    if (standardInput && isatty(input->fd_) != 0) {
        error = "standard input is a terminal; pipe a recording or a trace into it";
        return nullptr;
    }
    const int first = PeekFirstByte(input->fd_, info);
    if (first == -2) {
        error = std::strerror(errno);
        return nullptr;
    }
    input->seekable_ = S_ISREG(info.st_mode);
    if (first == -1 || LooksLikeTrace(first)) {
        input->kind_ = Kind::kTrace; // an empty input is an empty trace
        return input;
    }
    input->kind_ = Kind::kAudio;
    if (!input->OpenAudio(input->ownsFd_, error)) {
        return nullptr;
    }
    input->ownsFd_ = false; // libsndfile closes it now
    return input;
}

bool InputFile::OpenAudio(bool closeFd, std::string &error) {
    SF_INFO info{};
    sound_ = sf_open_fd(fd_, SFM_READ, &info, closeFd ? SF_TRUE : SF_FALSE);
    if (sound_ == nullptr) {
        error = std::string("neither a keying trace nor a recording in a format libsndfile reads (") +
                sf_strerror(nullptr) + ")";
        return false;
    }
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    cutShort_ = seekable_ && HeaderPromisesMore(sound_);
    scratchFrames_ = kScratchFrames;
    floatScratch_.reset(new float[kScratchFrames * static_cast<std::size_t>(channels_)]);
    shortScratch_.reset(new int16_t[kScratchFrames * static_cast<std::size_t>(channels_)]);
    return true;
}

InputFile::~InputFile() {
    if (sound_ != nullptr) {
        sf_close(sound_);
    }
    if (ownsFd_) {
        close(fd_);
    }
}

long InputFile::ReadBytes(char *bytes, std::size_t count) {
    for (;;) {
        const ssize_t got = read(fd_, bytes, count);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            error_ = std::strerror(errno);
            return -1;
        }
    }
}

std::string InputFile::formatName() const {
    SF_FORMAT_INFO format{};
    SF_INFO info{};
    sf_command(sound_, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    format.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format);
    return format.name != nullptr ? format.name : "audio";
}

namespace {

sf_count_t ReadFrames(SNDFILE *sound, float *out, sf_count_t frames) { return sf_readf_float(sound, out, frames); }
sf_count_t ReadFrames(SNDFILE *sound, int16_t *out, sf_count_t frames) { return sf_readf_short(sound, out, frames); }

// Reads up to `frames` frames (no more than the scratch holds) and mixes
// them down: straight into `samples` for one channel, else the mean.
template <typename Sample, typename Sum>
long ReadMixed(SNDFILE *sound, int channels, Sample *scratch, std::size_t scratchFrames, Sample *samples,
               std::size_t frames, std::string &error) {
    const auto take = static_cast<sf_count_t>(std::min(frames, scratchFrames));
    const sf_count_t got = ReadFrames(sound, channels == 1 ? samples : scratch, take);
    if (got == 0 && sf_error(sound) != SF_ERR_NO_ERROR) {
        error = sf_strerror(sound);
        return -1;
    }
    const auto n = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; n > 1 && i < static_cast<std::size_t>(got); ++i) {
        Sum sum = 0;
        for (std::size_t c = 0; c < n; ++c) {
            sum += scratch[i * n + c];
        }
        samples[i] = static_cast<Sample>(sum / static_cast<Sum>(n));
    }
    return static_cast<long>(got);
}

} // namespace

long InputFile::ReadMono(float *samples, std::size_t frames) {
    return ReadMixed<float, float>(sound_, channels_, floatScratch_.get(), scratchFrames_, samples, frames, error_);
}

long InputFile::ReadMonoPcm16(int16_t *samples, std::size_t frames) {
    return ReadMixed<int16_t, int32_t>(sound_, channels_, shortScratch_.get(), scratchFrames_, samples, frames, error_);
}

bool InputFile::EndedEarly() const { return cutShort_; }

} // namespace tolvane::formats
