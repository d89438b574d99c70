// SPDX-License-Identifier: MIT
#include "telnet_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tolvane::test {

// Talks to a server on the loopback interface over one blocking TCP socket. What arrives is
// appended to got_ by ReadSome, which the other reading methods call in a loop, and SpotLines
// picks whole lines out of such text. A failed socket, option or connect call is recorded as a
// test failure but does not stop the constructor.
TelnetClient::TelnetClient(uint16_t port, int receiveBuffer) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    EXPECT_GE(fd_, 0);
    if (receiveBuffer > 0) { // before connecting, so the window stays small
        EXPECT_EQ(::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer), 0);
    }
    const timeval timeout{10, 0};
    EXPECT_EQ(::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
}

TelnetClient::~TelnetClient() { Close(); }

void TelnetClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // With -1 here a second Close(), such as the destructor's, does nothing, and cannot close
        // a descriptor that has since been given the same number.
        fd_ = -1;
    }
}

void TelnetClient::Send(const std::string &text) {
    EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

bool TelnetClient::ReadUntil(const std::string &text) {
    // The search covers everything received so far, so text that came earlier matches without a
    // read, and text split over two reads is still found.
    while (got_.find(text) == std::string::npos) {
        if (!ReadSome()) {
            return false;
        }
    }
    return true;
}

void TelnetClient::ReadToEnd() {
    while (ReadSome()) {
    }
}

void TelnetClient::LogIn(const std::string &call) {
    ASSERT_TRUE(ReadUntil(kAskCall));
    Send(call + "\r\n");
    ASSERT_TRUE(ReadUntil("Hello " + call));
}

bool TelnetClient::ReadSome() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        // Zero means the server closed its side. A timeout or an error gives -1 and leaves ended_
        // false.
        ended_ = n == 0;
        return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
        lines_ += buffer[i] == '\n' ? 1 : 0;
    }
    got_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::vector<std::string> SpotLines(const std::string &got) {
    std::vector<std::string> lines;
    for (std::size_t at = got.find("DX de "); at != std::string::npos; at = got.find("DX de ", at)) {
        const std::size_t end = got.find("\r\n", at);
        // The last line may still be on its way: "DX de A\r\nDX de B" gives only "DX de A".
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(got.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool WaitFor(const std::function<bool()> &done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tolvane::test
