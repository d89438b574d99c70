// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <regex.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "codepage.h"

namespace tolvane::test {

// Gives the tests scratch space, a way to catch standard output, and small file and text helpers.
// ScratchDir and StdoutCapture tie what they set up to their own lifetime and throw if they cannot
// set it up. The remaining functions keep no state between calls.
ScratchDir::ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tolvane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal there instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

StdoutCapture::StdoutCapture() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tolvane-stdout-XXXXXX";
    file_ = mkstemp(pattern.data());
    if (file_ < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    // The open descriptor keeps the file alive without a name, so nothing is left in the folder
    // even if the test crashes.
    unlink(pattern.c_str());
    // Text printed earlier but still buffered must go to the old output, or it would turn up in
    // the capture.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0 || dup2(file_, STDOUT_FILENO) < 0) {
        close(file_);
        throw std::runtime_error("cannot redirect standard output");
    }
}

StdoutCapture::~StdoutCapture() {
    // True only if Take() was not called; standard output still has to be put back.
    if (saved_ >= 0) {
        Take();
    }
    close(file_);
}

std::string StdoutCapture::Take() {
    // Flushing has to come before the descriptor is switched back, or buffered text would miss the
    // scratch file.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    std::string written;
    char buffer[4096];
    for (off_t at = 0;;) {
        // Writing through descriptor 1 moved the offset it shares with file_ to the end, so
        // reading uses its own offset from 0.
        const ssize_t n = pread(file_, buffer, sizeof buffer, at);
        if (n <= 0) {
            break;
        }
        written.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return written;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool FileExists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string U16(const std::string &utf8) {
    std::u16string out;
    if (!Utf8ToUtf16(utf8, out)) {
        throw std::invalid_argument("not UTF-8: " + utf8);
    }
    return out;
}

bool MatchesWhole(const std::string &text, const std::string &pattern) {
    regex_t compiled;
    // The parentheses keep alternatives inside the anchors: "a|b" becomes "^(a|b)$", not "^a|b$".
    // A pattern that does not compile counts as no match.
    if (regcomp(&compiled, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        return false;
    }
    const bool matches = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matches;
}

std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text, so `to` may contain `from`: "aba" with "a"
    // replaced by "aa" gives "aabaa". `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace tolvane::test
