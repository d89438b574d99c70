// SPDX-License-Identifier: MIT
// Writing every byte asked for to a file descriptor.
#pragma once

#include <sys/uio.h>

#include <cstdint>

namespace tolvane {

// Writes all of `vectors` to `fd` with writev, going on after a partial
// write or a signal; adds the bytes written to `written`. Returns 0, or the
// errno of the write that failed. `vectors` is used up.
int WriteAllVectors(int fd, iovec *vectors, int count, int64_t &written) noexcept;

} // namespace tolvane
