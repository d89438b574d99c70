// SPDX-License-Identifier: MIT
#include "text_out.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "messages.h"

namespace tolvane::cli {
namespace {

constexpr const char *kClearLine = "\r\033[K";
constexpr const char *kUpOneLine = "\033[A";

bool IsCharacterStart(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// Characters (not bytes) of UTF-8 `text`, as a terminal shows them.
std::size_t Width(const std::string &text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += IsCharacterStart(c) ? 1 : 0;
    }
    return width;
}

// Whether standard output and standard error are one terminal.
bool SameTerminal() {
    struct stat out {};
    struct stat err {};
    return isatty(STDOUT_FILENO) != 0 && fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

} // namespace

TextOut::TextOut(bool statusLine) : statusLine_(statusLine) {
    sharedTerminal_ = statusLine_ && SameTerminal();
    winsize size{};
    if (statusLine_ && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        columns_ = size.ws_col;
    }
}

void TextOut::Print(const char *text, std::size_t length, const std::string &stamp) {
    std::string add;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == ' ') {
            spacePending_ = printedAny_;
            continue;
        }
        if (spacePending_ && text[i] != '\n') {
            add += ' '; // a line never ends in one
        }
        spacePending_ = false;
        if (lineStart_ && text[i] != '\n' && !stamp.empty()) {
            add += stamp + "  ";
        }
        add += text[i];
        printedAny_ = true;
        lineStart_ = text[i] == '\n';
    }
    if (add.empty()) {
        return;
    }
    if (!sharedTerminal_) {
        std::fputs(add.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    line_ += add;
    Redraw();
}

void TextOut::Drain(MorseDecoder *decoder) {
    char text[512];
    int64_t position = -1;
    for (int32_t n;
         (n = CheckedCount(MorseDecoderReadTimed(decoder, text, sizeof text, &position), "reading the text")) > 0;) {
        Print(text, static_cast<std::size_t>(n), stamp_ && position >= 0 ? stamp_(position) : std::string());
    }
}

void TextOut::Status(const std::string &status) {
    if (!statusLine_) {
        return;
    }
    // One line, never wrapped: a wrapped one would leave rows behind.
    status_ = ("[" + status + "]").substr(0, columns_ - 1);
    if (sharedTerminal_ && !drawn_) {
        Redraw(); // the text line (empty yet) above the status line
        return;
    }
    // The cursor is on the status line: the text above stays untouched.
    std::fprintf(stderr, "%s%s", kClearLine, status_.c_str());
    std::fflush(stderr);
}

// Draws the text line and the status line under it again. A text line
// too wide for the terminal is broken at its last space (or at the edge)
// and its start left above for good.
void TextOut::Redraw() {
    if (drawn_) {
        std::fprintf(stderr, "%s%s%s", kClearLine, kUpOneLine, kClearLine);
        std::fflush(stderr);
    }
    const std::size_t room = columns_ - 1;
    while (Width(line_) > room) {
        std::size_t limit = 0; // the bytes of the first `room` characters
        for (std::size_t width = 0; limit < line_.size(); ++limit) {
            if (IsCharacterStart(line_[limit]) && width++ == room) {
                break;
            }
        }
        const std::size_t space = line_.rfind(' ', limit);
        const bool atSpace = space != std::string::npos && space > 0;
        const std::size_t cut = atSpace ? space : limit;
        std::fputs((line_.substr(0, cut) + "\n").c_str(), stdout);
        line_.erase(0, atSpace ? cut + 1 : cut);
    }
    std::fputs((line_ + "\n").c_str(), stdout);
    std::fflush(stdout);
    std::fputs(status_.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void TextOut::End() {
    if (sharedTerminal_) {
        if (drawn_) {
            // The text line ends in its line break already; an empty one
            // (nothing was decoded) is taken back.
            std::fputs(kClearLine, stderr);
            if (line_.empty() && !printedAny_) {
                std::fprintf(stderr, "%s%s", kUpOneLine, kClearLine);
            }
            std::fflush(stderr);
        }
        return;
    }
    if (statusLine_) {
        std::fputs(kClearLine, stderr);
        std::fflush(stderr);
    }
    if (printedAny_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

} // namespace tolvane::cli
