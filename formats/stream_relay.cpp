// SPDX-License-Identifier: MIT
#include "stream_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tolvane::formats {
namespace {

// Puts back the bytes already read from an input that cannot seek, in one of two ways. StreamRelay
// runs a thread that writes the prefix and then the source into a pipe, keeping a tail of what it
// copies; a second pipe wakes the thread when the destructor wants it to stop.
// SpoolToTemporaryFile copies everything into an unlinked file on the caller's thread and rewinds
// it. Both write through WriteAll.
constexpr std::size_t kCopyBytes = 65536;

void CloseFd(int &fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The whole of `count` bytes; false (errno set) on an error.
bool WriteAll(int fd, const char *bytes, std::size_t count) {
    // One write may take only part of the bytes, so the loop goes on from where it stopped. A
    // count of 0 succeeds without a call, as with an empty prefix.
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace

StreamRelay::~StreamRelay() {
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!write(wake_[1], &stop, 1); // the pipe is empty: this cannot block or fail
    }
    CloseFd(readEnd_); // a copy blocked in writing to the pipe ends with EPIPE
    // The join comes before the remaining closes because the thread still uses those descriptors.
    // If the read end was taken, the close above did nothing, and a blocked copy ends only once
    // its new owner reads on or closes it.
    if (thread_.joinable()) {
        thread_.join();
    }
    CloseFd(writeEnd_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

bool StreamRelay::Start(int source, std::string prefix, std::string &error) {
    source_ = source;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    // If this fails, the first pipe stays in the members and the destructor closes it.
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    try {
        // Started last, since Run uses source_ and both pipes from its first steps.
        thread_ = std::thread(&StreamRelay::Run, this, std::move(prefix));
    } catch (const std::system_error &e) {
        error = e.what();
        return false;
    }
    return true;
}

int StreamRelay::TakeReadEnd() {
    const int fd = readEnd_;
    // With -1 here the destructor leaves the descriptor to the caller; a second call returns -1.
    readEnd_ = -1;
    return fd;
}

void StreamRelay::Finish() {
    // The thread writes error_ and tail_ without a lock, so they may be read only after this join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool StreamRelay::Write(const char *bytes, std::size_t count) {
    tail_.append(bytes, count);
    // Trimming waits until twice kTailBytes (132096) is passed, so that not every piece moves the
    // whole tail. With 130000 bytes held, a piece of 65536 makes 195536, cut to the last 66048.
    if (tail_.size() > 2 * kTailBytes) {
        tail_.erase(0, tail_.size() - kTailBytes);
    }
    return WriteAll(writeEnd_, bytes, count);
}

void StreamRelay::Run(std::string prefix) {
    // The reader may close its end before the input ends (an error, or
    // enough read): the write then fails with EPIPE instead of a signal.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    if (Write(prefix.data(), prefix.size())) {
        char bytes[kCopyBytes];
        for (;;) {
            // Waiting on both descriptors lets a stop request end the wait even when the source
            // stays silent.
            pollfd ready[2] = {{source_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error_ = std::strerror(errno);
                break;
            }
            if (ready[1].revents != 0) {
                break;
            }
            const ssize_t got = read(source_, bytes, sizeof bytes);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got < 0) {
                error_ = std::strerror(errno);
                break;
            }
            // A failed Write leaves error_ empty: the reader going away is not an error of the
            // source.
            if (got == 0 || !Write(bytes, static_cast<std::size_t>(got))) {
                break;
            }
        }
    }
    CloseFd(writeEnd_); // the reader sees the end
}

int SpoolToTemporaryFile(int source, const std::string &prefix, std::string &error) {
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/tolvane-morse-XXXXXX";
    // mkostemp replaces the X's in place, so name holds the real path for unlink.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot buffer the input in '" + name + "': " + std::strerror(errno);
        return -1;
    }
    unlink(name.c_str()); // gone with the descriptor, whatever happens
    const auto fail = [&](const std::string &what) {
        // The text is built before close, which could change errno.
        error = what + std::strerror(errno);
        close(fd);
        return -1;
    };
    if (!WriteAll(fd, prefix.data(), prefix.size())) {
        return fail("cannot buffer the input in the temporary folder: ");
    }
    char bytes[kCopyBytes];
    for (;;) {
        const ssize_t got = read(source, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail("");
        }
        if (got == 0) {
            break;
        }
        if (!WriteAll(fd, bytes, static_cast<std::size_t>(got))) {
            return fail("cannot buffer the input in the temporary folder: ");
        }
    }
    // The writes left the offset at the end of the file.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return fail("");
    }
    return fd;
}

} // namespace tolvane::formats
