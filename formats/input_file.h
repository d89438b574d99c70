// SPDX-License-Identifier: MIT
// What `decode` reads, from a file or standard input: a keying trace, or a
// recording in any format libsndfile reads (WAV of every kind, RF64, FLAC,
// Ogg/Vorbis, AIFF, MP3, ...) at any rate, channels mixed down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace tolvane::formats {

class InputFile {
  public:
    enum class Kind { kTrace, kAudio };

    // Opens `path`, "-" for standard input. Null on failure, with `error`
    // saying why (missing, a directory, an I/O error, no known format).
    static std::unique_ptr<InputFile> Open(const std::string &path, std::string &error);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    Kind kind() const { return kind_; }

    // A trace's bytes: up to `count` into `bytes`; 0 at the end, -1 on an
    // error (error() says which).
    long ReadBytes(char *bytes, std::size_t count);

    // A recording: its rate, channels and format, and its frames mixed to
    // mono, up to `frames` at a time (fewer, to keep live input live); 0 at
    // the end, -1 on an error.
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::string formatName() const;
    long ReadMono(float *samples, std::size_t frames);
    // The same as 16-bit values, exactly as a 16-bit file holds them.
    long ReadMonoPcm16(int16_t *samples, std::size_t frames);
    // A file that holds less than its header says: cut short.
    bool EndedEarly() const;

    const std::string &error() const { return error_; }

  private:
    InputFile() = default;
    bool OpenAudio(bool closeFd, std::string &error);

    Kind kind_ = Kind::kTrace;
    int fd_ = -1;
    bool ownsFd_ = false;
    sf_private_tag *sound_ = nullptr;
    int sampleRate_ = 0;
    int channels_ = 0;
    bool seekable_ = false;
    bool cutShort_ = false;
    std::unique_ptr<float[]> floatScratch_;
    std::unique_ptr<int16_t[]> shortScratch_;
    std::size_t scratchFrames_ = 0;
    std::string error_;
};

} // namespace tolvane::formats
