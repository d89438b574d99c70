// SPDX-License-Identifier: MIT
// What `decode` and `skim` read, from a file or standard input of any kind
// (a file, a pipe, a FIFO, a socket, a device): a keying trace, a recording
// in any format libsndfile reads (WAV of every kind, RF64, FLAC, Ogg/Vorbis,
// AIFF, MP3, ...) at any rate, or headerless samples (raw_pcm.h); channels
// mixed down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "raw_pcm.h"
#include "stream_relay.h"

struct sf_private_tag;

namespace tolvane::formats {

struct InputOptions {
    std::optional<RawPcmFormat> raw; // headerless samples in this form
    bool recordingOnly = false;      // a trace is not wanted
    bool quiet = true;               // hide the lines libmpg123 prints itself
};

class InputFile {
  public:
    enum class Kind { kTrace, kAudio };

    // Opens `path`, "-" for standard input. Null on failure, with `error`
    // saying why (missing, a directory, empty, an I/O error, no known
    // format).
    static std::unique_ptr<InputFile> Open(const std::string &path, const InputOptions &options, std::string &error);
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
    // Its frames as they are, channels interleaved (a software-defined
    // radio's I and Q), up to `frames` at a time: channels() values each.
    long ReadAllChannels(float *samples, std::size_t frames);
    // The same as 16-bit values, exactly as a 16-bit file holds them.
    long ReadMonoPcm16(int16_t *samples, std::size_t frames);
    // Once read to the end: how the recording shows it was cut short (it
    // holds less than its header says, ...); "" when it is whole.
    const std::string &shortfall() const { return shortfall_; }

    const std::string &error() const { return error_; }

  private:
    InputFile() = default;
    bool OpenStream(std::string prefix, std::string &error);
    bool OpenAudio(int fd, std::string &error);
    long ReadInterleaved(float *frames, std::size_t count);
    long ReadInterleaved(int16_t *frames, std::size_t count);
    template <typename Sample, typename Sum>
    long ReadMixed(Sample *samples, std::size_t frames);
    bool ReachedEnd(bool failed);
    bool LastPageEndsStream();

    Kind kind_ = Kind::kTrace;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool quiet_ = true;
    std::string prefix_; // bytes read to tell what the input is, not yet given out
    std::unique_ptr<StreamRelay> relay_;
    std::unique_ptr<RawPcmReader> raw_;
    int soundFd_ = -1; // what libsndfile reads, when not fd_: the relay's pipe, a spool
    sf_private_tag *sound_ = nullptr;
    bool mpeg_ = false;
    bool ogg_ = false;
    bool pcm16_ = false; // read as 16-bit values and scaled to floats here
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t promisedFrames_ = -1; // -1: the input does not say
    int64_t framesRead_ = 0;
    bool seekable_ = false;
    std::string shortfall_;
    std::size_t scratchFrames_ = 0; // what the scratch holds, and what is read at a time
    std::unique_ptr<float[]> floatScratch_;
    std::unique_ptr<int16_t[]> shortScratch_;
    std::string error_;
};

} // namespace tolvane::formats
