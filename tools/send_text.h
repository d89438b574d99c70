// SPDX-License-Identifier: MIT
// The text send keys, read a piece at a time so that memory stays flat
// whatever its length: from the command line, a file, or standard input.
// It is read twice (once to count the samples the header needs, once to
// key), so input that cannot be read again (a pipe) is kept in a scratch
// file with no name on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "output_file.h"

namespace tolvane::cli {

class SendText {
  public:
    SendText() = default;
    ~SendText();
    SendText(const SendText &) = delete;
    SendText &operator=(const SendText &) = delete;

    // The text itself, or the file `path` ("-": standard input), in
    // `encoding` (iconv's name; empty for UTF-8). False with error() set.
    bool Open(const std::optional<std::string> &path, const std::string &text, const std::string &encoding);

    // Hands the text from its start to `piece` as code points, in pieces of
    // bounded size, the last with `last` set: a leading byte-order mark is
    // left out, and so are the line ends that end a file. Stops early when
    // `piece` returns false. False with error() set when the text cannot be
    // read or is not in its encoding.
    using Piece = std::function<bool(std::u32string_view piece, bool last)>;
    bool Read(const Piece &piece);

    const std::string &error() const { return error_; }

  private:
    bool Rewind();
    bool ReadBytes(std::string &block, bool &end);

    bool fromArgument_ = false;
    std::string text_;        // the TEXT argument
    std::size_t offset_ = 0;  // how much of it has been read
    std::string source_;      // the file's name as the user gave it
    std::string encoding_;
    int fd_ = -1;
    bool ownsDescriptor_ = false;
    int64_t start_ = 0;       // where the text begins in fd_
    formats::OutputFile scratch_;
    std::string error_;
};

} // namespace tolvane::cli
