// SPDX-License-Identifier: MIT
#include "send_text.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codepage.h"

namespace tolvane::cli {
namespace {

// Serves as the size of a read, as the room for one conversion step, and as the longest run of
// held line ends handed on at once.
constexpr std::size_t kBlockBytes = 65536;
constexpr char32_t kByteOrderMark = 0xFEFF;

// How much of `utf8` is whole sequences: a sequence cut by the end of a
// block waits for the rest.
std::size_t WholeSequences(const std::string &utf8) {
    // Four bytes back are enough, as no UTF-8 sequence is longer.
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, utf8.size()); ++back) {
        const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: its lead is further back
        }
        // A block ending in E2 82 finds its lead two bytes back; E2 announces three bytes, so both
        // wait for the next block.
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? utf8.size() - back : utf8.size();
    }
    // Empty, or no lead within reach: all of it is passed on, for the decoder to judge.
    return utf8.size();
}

// Converts `raw` from the text's encoding, appending to `utf8`; what is cut
// off at its end stays in `raw`. False on bytes not of the encoding.
bool Convert(iconv_t converter, std::string &raw, std::string &utf8) {
    char *in = raw.data();
    std::size_t inLeft = raw.size();
    while (inLeft > 0) {
        char out[kBlockBytes];
        char *to = out;
        std::size_t outLeft = sizeof out;
        // iconv moves `in` and `to` along and lowers both counts, so what it converted before an
        // error is appended before the error is looked at.
        const std::size_t done = iconv(converter, &in, &inLeft, &to, &outLeft);
        utf8.append(out, static_cast<std::size_t>(to - out));
        if (done == static_cast<std::size_t>(-1)) {
            if (errno == EINVAL) {
                break; // the rest comes with the next block
            }
            // E2BIG only means that `out` is full: the loop goes round again with it emptied.
            if (errno != E2BIG) {
                return false;
            }
        }
    }
    // The unread bytes are the last inLeft ones; they move to the front, where Read appends the
    // next block.
    raw.erase(0, raw.size() - inLeft);
    return true;
}

} // namespace

// Standard input and the scratch file's descriptor are not closed here, as ownsDescriptor_ is
// false for both.
SendText::~SendText() {
    if (ownsDescriptor_) {
        close(fd_);
    }
}

// The encoding is only noted here; a name iconv does not know comes to light in Read.
bool SendText::Open(const std::optional<std::string> &path, const std::string &text, const std::string &encoding) {
    encoding_ = encoding;
    if (!path) {
        fromArgument_ = true;
        text_ = text;
        return true;
    }
    source_ = *path;
    if (source_ == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = open(source_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = "cannot read '" + source_ + "': " + std::strerror(errno);
            return false;
        }
        ownsDescriptor_ = true;
    }
    struct stat info {};
    // The position is taken as it stands, so standard input redirected from a file that is already
    // partly read begins there. Where no position can be had, the text goes to the scratch file.
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && at >= 0) {
        start_ = at;
        return true;
    }
    // A pipe, a terminal, a socket: kept, to be read again.
    if (!scratch_.OpenScratch()) {
        error_ = "cannot keep the text of '" + source_ + "' in a scratch file: " + scratch_.problem();
        return false;
    }
    std::string block;
    // Copies up to the end of the input, so text from a pipe is complete before Open returns.
    for (bool end = false; !end;) {
        if (!ReadBytes(block, end)) {
            return false;
        }
        if (!scratch_.Write(block.data(), block.size())) {
            error_ = "cannot keep the text of '" + source_ + "' in a scratch file: " + scratch_.problem();
            return false;
        }
    }
    // Clearing the flag matters: fd_ is about to become the scratch file's, and the destructor
    // must leave that one alone.
    if (ownsDescriptor_) {
        close(fd_);
        ownsDescriptor_ = false;
    }
    fd_ = scratch_.descriptor();
    start_ = 0;
    return true;
}

// Every Read begins here, which is what lets the text be read twice.
bool SendText::Rewind() {
    offset_ = 0;
    if (fromArgument_ || lseek(fd_, start_, SEEK_SET) == start_) {
        return true;
    }
    error_ = "cannot read '" + source_ + "' again: " + std::strerror(errno);
    return false;
}

// An argument reports `end` together with its last bytes, a descriptor only with an empty block
// after them. Read has to cope with both.
bool SendText::ReadBytes(std::string &block, bool &end) {
    if (fromArgument_) {
        // offset_ never passes the text's size, so substr cannot throw; an empty text gives one
        // empty block with `end` set.
        block = text_.substr(offset_, kBlockBytes);
        offset_ += block.size();
        end = offset_ >= text_.size();
        return true;
    }
    block.resize(kBlockBytes);
    for (;;) {
        const ssize_t got = read(fd_, block.data(), block.size());
        if (got >= 0) {
            block.resize(static_cast<std::size_t>(got));
            end = got == 0;
            return true;
        }
        // A read broken off by a signal is tried again.
        if (errno != EINTR) {
            error_ = "cannot read '" + source_ + "': " + std::strerror(errno);
            return false;
        }
    }
}

bool SendText::Read(const Piece &piece) {
    if (!Rewind()) {
        return false;
    }
    // iconv's own failure value doubles as "no converter", for text that is UTF-8 already.
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
    if (!encoding_.empty() && (converter = iconv_open("UTF-8", encoding_.c_str())) == reinterpret_cast<iconv_t>(-1)) {
        error_ = "iconv cannot convert from " + encoding_;
        return false;
    }
    // Closes the converter on each way out of the function, the early returns among them.
    struct Closer {
        iconv_t converter;
        ~Closer() {
            if (converter != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(converter);
            }
        }
    } closer{converter};
    const std::string notInEncoding = encoding_.empty()
                                          ? "the text is not valid UTF-8; name its encoding with --encoding "
                                            "(latin1, cp1252, ...)"
                                          : "the text is not valid " + encoding_;
    std::string raw;       // bytes in the text's encoding, not yet converted
    std::string utf8;      // converted, not yet decoded
    std::u32string points; // decoded, for `piece`
    int64_t heldLineEnds = 0; // at the end of what was read: left out if nothing follows
    bool atStart = true;
    for (bool end = false; !end;) {
        std::string block;
        if (!ReadBytes(block, end)) {
            return false;
        }
        if (converter != reinterpret_cast<iconv_t>(-1)) {
            raw += block;
            // Bytes left over after the last block are a character cut off by the end of the text,
            // so they count as not of the encoding.
            if (!Convert(converter, raw, utf8) || (end && !raw.empty())) {
                error_ = notInEncoding;
                return false;
            }
        } else {
            utf8 += block;
        }
        // At the end nothing more can complete a cut sequence, so all of it goes to the decoder,
        // which decides.
        const std::size_t whole = end ? utf8.size() : WholeSequences(utf8);
        points.clear();
        if (!Utf8ToUtf32(std::string_view(utf8).substr(0, whole), points)) {
            error_ = notInEncoding;
            return false;
        }
        utf8.erase(0, whole);
        // Only the very first code point can be a byte-order mark; the same value later on is left
        // in the text.
        if (atStart && !points.empty()) {
            atStart = false;
            if (points.front() == kByteOrderMark) {
                points.erase(0, 1);
            }
        }
        if (!fromArgument_) {
            // With blocks "AB\n\n" and "CD\n", AB goes out and two line ends are held; they go out
            // before CD, and the one after it is dropped if the file ends there. Only a count is
            // kept, so a held carriage return comes back as a line feed.
            const std::size_t kept = points.find_last_not_of(U"\r\n");
            if (kept == std::u32string::npos) {
                heldLineEnds += static_cast<int64_t>(points.size());
                points.clear();
            } else {
                // Line ends followed by text are text: a space each.
                for (; heldLineEnds > 0;) {
                    const auto n = std::min<int64_t>(heldLineEnds, kBlockBytes);
                    // Stopping is the caller's choice and no error, hence true.
                    if (!piece(std::u32string(static_cast<std::size_t>(n), U'\n'), false)) {
                        return true;
                    }
                    heldLineEnds -= n;
                }
                heldLineEnds = static_cast<int64_t>(points.size() - kept - 1);
                points.resize(kept + 1);
            }
        }
        // The piece may be empty, as a file's last one is, so the caller must not count on text
        // being in it.
        if (!piece(points, end)) {
            return true;
        }
    }
    return true;
}

} // namespace tolvane::cli
