// SPDX-License-Identifier: MIT
// Helpers shared by the test programs: a scratch folder and file access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::test {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Standard output (descriptor 1, the C library's stream flushed into it)
// goes to a scratch file from construction until Take(), which gives what
// was written there. For the libraries that print a summary line.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    std::string Take();

  private:
    int file_ = -1;  // the scratch file, already unlinked
    int saved_ = -1; // standard output as it was, until Take()
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);
// The names in `folder`, sorted.
std::vector<std::string> FilesIn(const std::string &folder);

// Whether the whole of `text` matches `pattern`, a POSIX extended regular
// expression (regex.h: GCC 12's std::regex trips its own warnings under
// the sanitizers).
bool MatchesWhole(const std::string &text, const std::string &pattern);

// The words of `text`, split at white space.
std::vector<std::string> Words(const std::string &text);

// Every `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string &from, const std::string &to);

// UTF-8 to UTF-16, for building arguments; the literal must be valid UTF-8.
std::u16string U16(const std::string &utf8);

} // namespace tolvane::test
