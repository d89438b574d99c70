// SPDX-License-Identifier: MIT
#include "write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tolvane {

int WriteAllVectors(int fd, iovec *vectors, int count, int64_t &written) noexcept {
    while (count > 0) {
        const ssize_t wrote = writev(fd, vectors, count);
        if (wrote < 0) {
            // The interrupted call wrote nothing, so the same vectors are tried again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += wrote;
        auto left = static_cast<std::size_t>(wrote);
        // Using >= also steps over empty vectors. With lengths 10 and 20 and 15 bytes written, the
        // first is passed, left is 5, and the second resumes 5 bytes in with 15 to go.
        while (count > 0 && left >= vectors->iov_len) {
            left -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<char *>(vectors->iov_base) + left;
            vectors->iov_len -= left;
        }
    }
    return 0;
}

} // namespace tolvane
