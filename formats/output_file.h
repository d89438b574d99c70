// SPDX-License-Identifier: MIT
// An output file written whole or not at all. A regular file (or a new
// one) is written as a temporary file in the same folder and renamed over
// the name once it is complete, so a failed or interrupted run leaves an
// existing file as it was, and two runs on one name each leave a whole
// file. Anything else (standard output, a device, a pipe) is written as it
// is. Every write is checked and the first failure's errno kept.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::formats {

// Why a symlink on the way to `path` must not be followed, or nullopt.
// The kernel's protected_symlinks rule: a symlink in a sticky folder that
// anyone may write to (/tmp) is followed only when it belongs to the user
// or to the folder's owner. Missing parts of the path are no reason.
std::optional<std::string> RefusedSymlink(const std::string &path);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile(); // an output not committed is removed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens `path` ("-" is standard output). False, with problem() set and
    // nothing created, when it cannot be.
    bool Open(const std::string &path);
    // A scratch file in $TMPDIR (or /tmp) with no name left on disk.
    bool OpenScratch();

    // The whole of `bytes`, or false with the errno kept.
    bool Write(const void *bytes, std::size_t count);
    bool WriteVector(iovec *vectors, int count);
    // For writers that go back (libsndfile): false where the output cannot.
    bool seekable() const { return seekable_; }
    int64_t Seek(int64_t offset, int whence);
    int64_t position() const { return position_; }
    int descriptor() const { return fd_; }
    // Whether the output is a temporary file that Commit renames.
    bool temporary() const { return !temporaryPath_.empty(); }
    // Whether it is a terminal, which takes no audio.
    bool terminal() const;
    // Whether it is where standard output goes ("-", /dev/stdout, ...),
    // which then takes no report.
    bool standardOutput() const;

    // Completes the file: the temporary one renamed over the name (with
    // the old file's permissions, and its owner where the user may give
    // it), or the direct one flushed to its
    // device. False, with problem() set, if that or any write failed.
    bool Commit();
    // Removes the temporary file, at once.
    void Abandon();

    // Whether Open refused to follow a planted symlink.
    bool refused() const { return !refusal_.empty(); }
    // The errno of the first failure, 0 if none.
    int error() const { return error_; }
    // What went wrong, in words: "no space left on the disk", ...
    std::string problem() const;
    // Marks a failure found by the caller (a writer's own error).
    void Fail(int error);

  private:
    int fd_ = -1;
    bool ownsDescriptor_ = false;
    bool seekable_ = false;
    int64_t position_ = 0;
    int error_ = 0;
    std::string refusal_; // a problem that is no errno (a symlink refused)
    std::string path_;           // where the file ends up
    std::string temporaryPath_;  // where it is written until then
    int keepMode_ = -1;          // the permissions of the file replaced
    bool keepOwner_ = false;     // and its owner, where it is not the user
    uid_t keepUid_ = 0;
    gid_t keepGid_ = 0;
    int slot_ = -1;              // its place in the list removed on a signal
};

// The words for an errno a write or an open gave, for a user: strerror's,
// except where those mislead ("File too large" is the ulimit).
std::string ErrorInWords(int error);

} // namespace tolvane::formats
