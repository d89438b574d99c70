// SPDX-License-Identifier: MIT
// An input that cannot seek (a pipe, a FIFO, a socket, a device), after its
// first bytes were read to tell what it holds: those bytes handed back in
// front of the rest, so that no byte is lost whatever kind of input it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace tolvane::formats {

// Copies `prefix` and then everything `source` gives to a pipe of its own,
// on a thread, as it arrives; libsndfile reads that pipe as it reads any
// pipe, live. The last bytes that went through are kept (tail()).
class StreamRelay {
  public:
    // Enough for the last Ogg page whole (at most 65307 bytes).
    static constexpr std::size_t kTailBytes = 65536 + 512;

    StreamRelay() = default;
    ~StreamRelay();
    StreamRelay(const StreamRelay &) = delete;
    StreamRelay &operator=(const StreamRelay &) = delete;

    // Starts the copy; `source` is not owned. False (error set) when no
    // pipe or thread could be had.
    bool Start(int source, std::string prefix, std::string &error);
    // The end to read; the caller owns it from now on (close it).
    int TakeReadEnd();
    // Waits for the copy to end (the source ended or failed). Then
    // error() is "" or why the source failed, and tail() the last bytes.
    void Finish();
    const std::string &error() const { return error_; }
    const std::string &tail() const { return tail_; }

  private:
    void Run(std::string prefix);
    bool Write(const char *bytes, std::size_t count);

    int source_ = -1;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    int wake_[2] = {-1, -1}; // written to ask the copy to stop early
    std::thread thread_;
    std::string error_;
    std::string tail_;
};

// Copies `prefix` and the rest of `source` into a temporary file that is
// already unlinked, for formats libsndfile reads only from a seekable
// file (FLAC, CAF). The descriptor, at offset 0; -1 with `error` set.
int SpoolToTemporaryFile(int source, const std::string &prefix, std::string &error);

} // namespace tolvane::formats
