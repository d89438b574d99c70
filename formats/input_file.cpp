// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace tolvane::formats {
namespace {

// Frames read at a time: a read from a pipe waits until it has them all,
// so this bounds how late live input is decoded (0.25 s at 8 kHz). A file
// (or a stream spooled to one) has them all at once, and is read in
// larger pieces: fewer calls into the kernel.
constexpr std::size_t kScratchFrames = 2048;
constexpr std::size_t kFileScratchFrames = 16384;
// What is read of an input that cannot seek to tell what it holds.
constexpr std::size_t kSniffBytes = 4;
// A header with a data size this large (0x7fffffff, 0xffffffff) is what a
// writer into a pipe puts when it cannot know the length: no promise.
constexpr int64_t kUnknownLengthBytes = 0x7fff0000;
// libmpg123's frame count without a Xing or LAME tag is an estimate from
// the size: only a shortfall beyond this is taken as a cut.
constexpr double kMpegCountSlack = 0.01;
constexpr int64_t kMpegMinimumSlackFrames = 4 * 1152;

constexpr const char *kHeaderPromisesMore = "the recording ends before its header says";

// A trace begins with '1' (and a broken one with '0'); no audio format
// libsndfile reads does.
bool LooksLikeTrace(char firstByte) { return firstByte == '1' || firstByte == '0'; }

// Formats libsndfile reads only from a file it can seek in.
bool NeedsSeeking(const std::string &prefix) { return prefix == "fLaC" || prefix == "caff"; }

// Names that promise a recording, so that an empty file is not taken for
// an empty trace.
bool NamedAsRecording(const std::string &path) {
    static const char *const kExtensions[] = {".wav", ".flac", ".ogg", ".oga", ".opus", ".mp3", ".aif",
                                              ".aiff", ".au", ".caf", ".w64", ".rf64", ".raw"};
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char *extension) {
        const std::size_t n = std::strlen(extension);
        return lower.size() > n && lower.compare(lower.size() - n, n, extension) == 0;
    });
}

// Up to `count` bytes, fewer only at the end; false (errno set) on an error.
bool ReadUpTo(int fd, std::size_t count, std::string &bytes) {
    bytes.resize(count);
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = read(fd, bytes.data() + have, count - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return true;
}

// What tells a trace from a recording: the first byte of a file, looked at
// without moving; the first few of anything else, taken (and handed on in
// front of the rest). False (errno set) on an error.
bool FirstBytes(int fd, bool seekable, std::string &first) {
    if (!seekable) {
        return ReadUpTo(fd, kSniffBytes, first);
    }
    first.resize(1);
    ssize_t got;
    do {
        got = pread(fd, first.data(), 1, lseek(fd, 0, SEEK_CUR));
    } while (got < 0 && errno == EINTR);
    first.resize(got > 0 ? 1 : 0);
    return got >= 0;
}

// Points standard error at /dev/null while it lives: libmpg123 prints its
// warnings there itself ("Warning: Xing stream size off ...").
class QuietStderr {
  public:
    explicit QuietStderr(bool quiet) {
        if (!quiet) {
            return;
        }
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_ = -1;
};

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

// Bytes per sample of the PCM encodings; 0 for compressed ones.
int64_t PcmBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The frames the header promises, -1 when it does not say.
int64_t PromisedFrames(const SF_INFO &info) {
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX) {
        return -1;
    }
    const int64_t bytes = PcmBytes(info.format);
    if (bytes > 0 && info.frames >= kUnknownLengthBytes / (bytes * std::max(info.channels, 1))) {
        return -1;
    }
    return info.frames;
}

// Whether the last Ogg page in `tail` is whole and marks the end of the
// stream; true when no page can be found to tell.
bool OggEndsWithLastPage(const std::string &tail) {
    const std::size_t at = tail.rfind("OggS");
    if (at == std::string::npos) {
        return true;
    }
    const auto *page = reinterpret_cast<const unsigned char *>(tail.data() + at);
    const std::size_t left = tail.size() - at;
    constexpr std::size_t kHeader = 27;
    if (left < kHeader || left < kHeader + page[26]) {
        return false;
    }
    std::size_t body = 0;
    for (std::size_t i = 0; i < page[26]; ++i) {
        body += page[kHeader + i];
    }
    constexpr unsigned char kEndOfStream = 0x04;
    return kHeader + page[26] + body <= left && (page[5] & kEndOfStream) != 0;
}

sf_count_t ReadFrames(SNDFILE *sound, float *out, sf_count_t frames) { return sf_readf_float(sound, out, frames); }
sf_count_t ReadFrames(SNDFILE *sound, int16_t *out, sf_count_t frames) { return sf_readf_short(sound, out, frames); }

} // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string &path, const InputOptions &options, std::string &error) {
    std::unique_ptr<InputFile> input(new InputFile);
    input->quiet_ = options.quiet;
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
    if (options.raw) {
        input->kind_ = Kind::kAudio;
        input->raw_ = std::make_unique<RawPcmReader>(input->fd_, *options.raw);
        input->sampleRate_ = options.raw->sampleRate;
        input->channels_ = options.raw->channels;
    } else {
        input->seekable_ = S_ISREG(info.st_mode);
        std::string first;
        if (!FirstBytes(input->fd_, input->seekable_, first)) {
            error = std::strerror(errno);
            return nullptr;
        }
        if (first.empty() && (options.recordingOnly || NamedAsRecording(path))) {
            error = "the file is empty; a recording has at least a header";
            return nullptr;
        }
        if (first.empty() || LooksLikeTrace(first[0])) {
            input->kind_ = Kind::kTrace; // an empty input is an empty trace
            input->prefix_ = input->seekable_ ? "" : first;
            return input;
        }
        input->kind_ = Kind::kAudio;
        if (input->seekable_ ? !input->OpenAudio(input->fd_, error) : !input->OpenStream(std::move(first), error)) {
            return nullptr;
        }
    }
    input->scratchFrames_ = input->seekable_ ? kFileScratchFrames : kScratchFrames;
    input->floatScratch_.reset(new float[input->scratchFrames_ * static_cast<std::size_t>(input->channels_)]);
    input->shortScratch_.reset(new int16_t[input->scratchFrames_ * static_cast<std::size_t>(input->channels_)]);
    return input;
}

bool InputFile::OpenStream(std::string prefix, std::string &error) {
    if (NeedsSeeking(prefix)) {
        soundFd_ = SpoolToTemporaryFile(fd_, prefix, error);
        seekable_ = true;
    } else {
        relay_ = std::make_unique<StreamRelay>();
        soundFd_ = relay_->Start(fd_, std::move(prefix), error) ? relay_->TakeReadEnd() : -1;
    }
    return soundFd_ >= 0 && OpenAudio(soundFd_, error);
}

bool InputFile::OpenAudio(int fd, std::string &error) {
    SF_INFO info{};
    {
        const QuietStderr quiet(quiet_);
        sound_ = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    }
    if (sound_ == nullptr) {
        error = std::string("neither a keying trace nor a recording in a format libsndfile reads (") +
                sf_strerror(nullptr) + ")";
        return false;
    }
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    mpeg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    ogg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    pcm16_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    promisedFrames_ = PromisedFrames(info);
    if (seekable_ && HeaderPromisesMore(sound_)) {
        shortfall_ = kHeaderPromisesMore;
    }
    return true;
}

InputFile::~InputFile() {
    if (sound_ != nullptr) {
        sf_close(sound_);
    }
    if (soundFd_ >= 0) {
        close(soundFd_); // a relay still copying stops at this
    }
    relay_.reset();
    if (ownsFd_) {
        close(fd_);
    }
}

long InputFile::ReadBytes(char *bytes, std::size_t count) {
    if (!prefix_.empty()) {
        const std::size_t n = std::min(count, prefix_.size());
        std::memcpy(bytes, prefix_.data(), n);
        prefix_.erase(0, n);
        return static_cast<long>(n);
    }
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
    if (raw_ != nullptr) {
        return "raw " + std::string(RawEncodingName(raw_->format().encoding));
    }
    SF_FORMAT_INFO format{};
    SF_INFO info{};
    sf_command(sound_, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    format.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format);
    return format.name != nullptr ? format.name : "audio";
}

long InputFile::ReadInterleaved(float *frames, std::size_t count) {
    if (raw_ != nullptr) {
        const long got = raw_->Read(frames, count);
        if (got < 0) {
            error_ = raw_->error();
        }
        return got;
    }
    const QuietStderr quiet(quiet_ && mpeg_);
    if (!pcm16_) {
        return static_cast<long>(ReadFrames(sound_, frames, static_cast<sf_count_t>(count)));
    }
    // 16-bit samples are read as they are stored and scaled here, in runs
    // of a fixed length that the compiler vectorises: libsndfile's own
    // conversion costs several times as much. Its scale is the same power
    // of two, so the values are the same to the bit.
    constexpr float kScale = 1.0F / 32768.0F;
    constexpr std::size_t kRun = 16;
    const auto n = static_cast<std::size_t>(channels_);
    long total = 0;
    while (static_cast<std::size_t>(total) < count) {
        const std::size_t want = std::min(count - static_cast<std::size_t>(total), scratchFrames_);
        const sf_count_t got = ReadFrames(sound_, shortScratch_.get(), static_cast<sf_count_t>(want));
        if (got <= 0) {
            return total > 0 ? total : static_cast<long>(got);
        }
        const int16_t *from = shortScratch_.get();
        float *to = frames + static_cast<std::size_t>(total) * n;
        const std::size_t values = static_cast<std::size_t>(got) * n;
        std::size_t i = 0;
        for (; i + kRun <= values; i += kRun) {
            for (std::size_t j = 0; j < kRun; ++j) {
                to[i + j] = static_cast<float>(from[i + j]) * kScale;
            }
        }
        for (; i < values; ++i) {
            to[i] = static_cast<float>(from[i]) * kScale;
        }
        total += static_cast<long>(got);
        if (static_cast<std::size_t>(got) < want) {
            break;
        }
    }
    return total;
}

long InputFile::ReadInterleaved(int16_t *frames, std::size_t count) {
    if (raw_ != nullptr) {
        float *values = floatScratch_.get();
        const long got = ReadInterleaved(values, count);
        for (long i = 0; i < got * channels_; ++i) {
            frames[i] = static_cast<int16_t>(std::clamp(std::lround(values[i] * 32768.0F), -32768L, 32767L));
        }
        return got;
    }
    const QuietStderr quiet(quiet_ && mpeg_);
    return static_cast<long>(ReadFrames(sound_, frames, static_cast<sf_count_t>(count)));
}

// Reads up to `frames` frames (no more than the scratch holds) and mixes
// them down: straight into `samples` for one channel, else the mean.
template <typename Sample, typename Sum>
long InputFile::ReadMixed(Sample *samples, std::size_t frames) {
    Sample *scratch = nullptr;
    if constexpr (std::is_same_v<Sample, float>) {
        scratch = floatScratch_.get();
    } else {
        scratch = shortScratch_.get();
    }
    const bool direct = channels_ == 1;
    const long got = ReadInterleaved(direct ? samples : scratch, std::min(frames, scratchFrames_));
    if (got <= 0) {
        return ReachedEnd(got < 0 || (sound_ != nullptr && sf_error(sound_) != SF_ERR_NO_ERROR)) ? 0 : -1;
    }
    framesRead_ += got;
    const auto n = static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; !direct && i < static_cast<std::size_t>(got); ++i) {
        Sum sum = 0;
        for (std::size_t c = 0; c < n; ++c) {
            sum += scratch[i * n + c];
        }
        samples[i] = static_cast<Sample>(sum / static_cast<Sum>(n));
    }
    return got;
}

// At the end of the input, or where reading failed: false when that is an
// error (error() says which), true when the input simply ended, cut short
// or not (shortfall()).
bool InputFile::ReachedEnd(bool failed) {
    if (relay_ != nullptr) {
        relay_->Finish();
        if (!relay_->error().empty()) {
            error_ = relay_->error();
            return false;
        }
    }
    if (raw_ != nullptr) {
        return !failed;
    }
    const int64_t slack = mpeg_ ? std::max(kMpegMinimumSlackFrames,
                                           static_cast<int64_t>(kMpegCountSlack * static_cast<double>(promisedFrames_)))
                                : 0;
    const bool promiseUnmet = promisedFrames_ >= 0 && framesRead_ + slack < promisedFrames_;
    if (failed && !promiseUnmet) {
        error_ = sf_strerror(sound_);
        return false;
    }
    if (shortfall_.empty() && promiseUnmet) {
        shortfall_ = kHeaderPromisesMore;
    } else if (shortfall_.empty() && ogg_ && !LastPageEndsStream()) {
        shortfall_ = "the recording ends without the last page of its Ogg stream";
    }
    return true;
}

bool InputFile::LastPageEndsStream() {
    if (relay_ != nullptr) {
        return OggEndsWithLastPage(relay_->tail());
    }
    struct stat info {};
    const int fd = soundFd_ >= 0 ? soundFd_ : fd_;
    if (fstat(fd, &info) != 0) {
        return true;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    std::string tail(std::min(size, StreamRelay::kTailBytes), '\0');
    const ssize_t got = pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size()));
    return got != static_cast<ssize_t>(tail.size()) || OggEndsWithLastPage(tail);
}

long InputFile::ReadMono(float *samples, std::size_t frames) { return ReadMixed<float, float>(samples, frames); }

long InputFile::ReadAllChannels(float *samples, std::size_t frames) {
    const long got = ReadInterleaved(samples, frames);
    if (got <= 0) {
        return ReachedEnd(got < 0 || (sound_ != nullptr && sf_error(sound_) != SF_ERR_NO_ERROR)) ? 0 : -1;
    }
    framesRead_ += got;
    return got;
}

long InputFile::ReadMonoPcm16(int16_t *samples, std::size_t frames) {
    return ReadMixed<int16_t, int32_t>(samples, frames);
}

} // namespace tolvane::formats
