// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "write_all.h"

namespace tolvane::formats {
namespace {

constexpr int kMaxLinks = 40; // as the kernel follows at most
constexpr std::size_t kKeptNameBytes = 64; // of the name, in the temporary file's

// The temporary files a signal removes before the process ends, in
// storage a signal handler may read: a slot is filled before it is marked.
struct PendingRemoval {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
constexpr int kSlots = 8;
PendingRemoval gPending[kSlots];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void RemovePendingAndDie(int signal) {
    for (PendingRemoval &slot : gPending) {
        if (slot.used.load()) {
            unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Once per process: the cleaning handler on each signal that would kill it
// (a signal the process ignores or handles itself is left so), and
// SIGXFSZ ignored, so that a write past 'ulimit -f' fails with EFBIG and
// is reported instead of killing the process.
void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : kCleanedSignals) {
            struct sigaction old {};
            sigaction(signal, nullptr, &old);
            if (old.sa_handler == SIG_DFL) {
                struct sigaction clean {};
                clean.sa_handler = RemovePendingAndDie;
                sigaction(signal, &clean, nullptr);
            }
        }
        std::signal(SIGXFSZ, SIG_IGN);
    });
}

// The signals above held back while a temporary file is created and noted.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kCleanedSignals) {
            sigaddset(&held, signal);
        }
        pthread_sigmask(SIG_BLOCK, &held, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

  private:
    sigset_t saved_;
};

std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ReadLink(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return std::nullopt;
    }
    return std::string(target, static_cast<std::size_t>(length));
}

// Where a write to `path` lands: the symlinks of its last part followed,
// to the file or to the name a new file gets.
std::string FinalTarget(std::string path) {
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        const auto target = ReadLink(path);
        if (!target) {
            return path;
        }
        path = (*target)[0] == '/' ? *target : FolderOf(path) + "/" + *target;
    }
    return path;
}

struct ErrorWords {
    int error;
    const char *words;
};

constexpr ErrorWords kErrorWords[] = {
    {ENOSPC, "no space left on the disk"},
    {EDQUOT, "the disk quota is used up"},
    {EFBIG, "the file would pass the largest size allowed ('ulimit -f', or the file system's limit)"},
    {EPIPE, "the program reading the output has stopped"},
    {EACCES, "permission denied"},
};

} // namespace

std::string ErrorInWords(int error) {
    for (const ErrorWords &row : kErrorWords) {
        if (row.error == error) {
            return row.words;
        }
    }
    return std::strerror(error);
}

std::optional<std::string> RefusedSymlink(const std::string &path) {
    std::deque<std::string> todo;
    const auto split = [](const std::string &text, std::deque<std::string> &into) {
        std::deque<std::string> parts;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('/', start), text.size());
            if (end > start) {
                parts.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
        into.insert(into.begin(), parts.begin(), parts.end());
    };
    split(path, todo);
    std::string done = path[0] == '/' ? "" : ".";
    for (int links = 0; !todo.empty();) {
        const std::string next = done + "/" + todo.front();
        todo.pop_front();
        struct stat link {};
        if (lstat(next.c_str(), &link) != 0) {
            return std::nullopt; // nothing further exists to be followed
        }
        if (!S_ISLNK(link.st_mode)) {
            done = next;
            continue;
        }
        const std::string folder = done.empty() ? "/" : done;
        struct stat owner {};
        if (stat(folder.c_str(), &owner) == 0 && (owner.st_mode & S_ISVTX) != 0 && (owner.st_mode & S_IWOTH) != 0 &&
            link.st_uid != geteuid() && link.st_uid != owner.st_uid) {
            return "'" + next + "' is a symlink that someone else put in " + folder +
                   ", a folder anyone may write to; it is not followed";
        }
        const auto target = ReadLink(next);
        if (!target || ++links > kMaxLinks) {
            return std::nullopt; // opening it will say what is wrong
        }
        if ((*target)[0] == '/') {
            done.clear();
        }
        split(*target, todo);
    }
    return std::nullopt;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string &path) {
    InstallHandlers();
    path_ = path;
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        return true;
    }
    if (const auto refused = RefusedSymlink(path)) {
        refusal_ = *refused;
        return false;
    }
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        error_ = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) { // a device, a pipe, /dev/stdout: written as it is
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            error_ = errno;
            return false;
        }
        ownsDescriptor_ = true;
        return true;
    }
    path_ = FinalTarget(path); // the file the name leads to is the one replaced
    if (exists && access(path_.c_str(), W_OK) != 0) { // a file the user may not write stays
        error_ = errno;
        return false;
    }
    if (exists) {
        keepMode_ = static_cast<int>(info.st_mode & 07777);
        keepOwner_ = info.st_uid != geteuid() || info.st_gid != getegid();
        keepUid_ = info.st_uid;
        keepGid_ = info.st_gid;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        keepMode_ = static_cast<int>(0666 & ~mask);
    }
    std::string temporary = FolderOf(path_) + "/." + NameOf(path_).substr(0, kKeptNameBytes) + ".XXXXXX";
    if (temporary.size() >= PATH_MAX) {
        error_ = ENAMETOOLONG;
        return false;
    }
    const SignalsHeld held;
    int slot = 0;
    while (slot < kSlots && gPending[slot].used.load()) {
        ++slot;
    }
    fd_ = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    ownsDescriptor_ = true;
    seekable_ = true;
    temporaryPath_ = temporary;
    if (slot < kSlots) { // more outputs at once than slots: only those noted are removed on a signal
        std::memcpy(gPending[slot].path, temporary.c_str(), temporary.size() + 1);
        gPending[slot].used.store(true);
        slot_ = slot;
    }
    return true;
}

bool OutputFile::OpenScratch() {
    InstallHandlers();
    const char *folder = std::getenv("TMPDIR");
    std::string scratch = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/tolvane-morse-XXXXXX";
    path_ = scratch;
    fd_ = mkostemp(scratch.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    unlink(scratch.c_str()); // gone from the folder however the process ends
    ownsDescriptor_ = true;
    seekable_ = true;
    return true;
}

bool OutputFile::Write(const void *bytes, std::size_t count) {
    iovec vector{const_cast<void *>(bytes), count};
    return WriteVector(&vector, 1);
}

bool OutputFile::WriteVector(iovec *vectors, int count) {
    if (error_ == 0) {
        error_ = WriteAllVectors(fd_, vectors, count, position_);
    }
    return error_ == 0;
}

int64_t OutputFile::Seek(int64_t offset, int whence) {
    if (!seekable_) {
        // Going nowhere is fine; anything else cannot be done on a stream.
        const bool stays = (whence == SEEK_SET && offset == position_) || (whence == SEEK_CUR && offset == 0);
        return stays ? position_ : -1;
    }
    const off_t at = lseek(fd_, offset, whence);
    if (at >= 0) {
        position_ = at;
    }
    return at;
}

bool OutputFile::terminal() const { return fd_ >= 0 && isatty(fd_) != 0; }

bool OutputFile::standardOutput() const {
    struct stat out {};
    struct stat standard {};
    return fd_ == STDOUT_FILENO || (!temporary() && fd_ >= 0 && fstat(fd_, &out) == 0 &&
                                    fstat(STDOUT_FILENO, &standard) == 0 && out.st_dev == standard.st_dev &&
                                    out.st_ino == standard.st_ino);
}

void OutputFile::Fail(int error) {
    if (error_ == 0) {
        error_ = error;
    }
}

bool OutputFile::Commit() {
    if (error_ != 0 || fd_ < 0) {
        Abandon();
        return false;
    }
    if (temporary() && fchmod(fd_, static_cast<mode_t>(keepMode_)) != 0) {
        Fail(errno);
    }
    if (temporary() && keepOwner_) {
        // Only root may give a file away; for anyone else the file stays theirs.
        [[maybe_unused]] const int given = fchown(fd_, keepUid_, keepGid_);
    }
    if (ownsDescriptor_) {
        if (close(fd_) != 0) {
            Fail(errno);
        }
        fd_ = -1;
        ownsDescriptor_ = false;
    }
    if (temporary() && error_ == 0 && rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        Fail(errno);
    }
    if (error_ != 0) {
        Abandon();
        return false;
    }
    if (slot_ >= 0) {
        gPending[slot_].used.store(false);
        slot_ = -1;
    }
    temporaryPath_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (ownsDescriptor_) {
        close(fd_);
        ownsDescriptor_ = false;
    }
    fd_ = -1;
    if (temporary()) {
        unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    if (slot_ >= 0) {
        gPending[slot_].used.store(false);
        slot_ = -1;
    }
}

std::string OutputFile::problem() const { return refusal_.empty() ? ErrorInWords(error_) : refusal_; }

} // namespace tolvane::formats
