// SPDX-License-Identifier: MIT
// A spot server's client for the tests: a real TCP connection on
// localhost, with reads that give up after 10 s.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvane::test {

// What the server asks a new client.
inline constexpr const char *kAskCall = "Please enter your call: ";

class TelnetClient {
  public:
    // Connects to `port` on 127.0.0.1; a `receiveBuffer` above 0 keeps the
    // socket's buffer (and so its window) that small.
    explicit TelnetClient(uint16_t port, int receiveBuffer = 0);
    ~TelnetClient();
    TelnetClient(const TelnetClient &) = delete;
    TelnetClient &operator=(const TelnetClient &) = delete;
    void Close();

    void Send(const std::string &text);
    // Reads until `text` has come (true) or the connection ends (false).
    bool ReadUntil(const std::string &text);
    // Reads until the server closes the connection.
    void ReadToEnd();
    // Answers the login prompt with `call` and waits for the greeting.
    void LogIn(const std::string &call);

    const std::string &got() const { return got_; }
    bool ended() const { return ended_; }
    // Lines received whole so far; may be read from another thread.
    std::size_t lines() const { return lines_; }

  private:
    bool ReadSome();

    int fd_;
    std::string got_;
    bool ended_ = false;
    std::atomic<std::size_t> lines_{0};
};

// The spot lines ("DX de ...") received whole, in order.
std::vector<std::string> SpotLines(const std::string &got);

// Waits up to 10 s for `done()`.
bool WaitFor(const std::function<bool()> &done);

} // namespace tolvane::test
