// SPDX-License-Identifier: MIT
// A spot server as DX clusters and skimmers run them: a client connects
// over telnet, is asked for its callsign, and then gets every spot line
// published, CRLF-terminated. Any number of clients; each has a bounded
// queue, so one that reads slowly or not at all loses its oldest spots
// (counted) and never holds up the publisher or the other clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane::cli {

struct SpotServerOptions {
    std::string address = "127.0.0.1"; // IPv4 or IPv6 literal, or a host name
    uint16_t port = 0;                 // 0: any free port (see SpotServer::port)
    std::string name = "tolvane-morse skimmer"; // in the greeting
    std::size_t queueLines = 1000;     // spots held per client before the oldest go
    double closeSeconds = 2;           // at Close: how long clients get to read what is queued
    // Told, from the server's thread, when a client leaves having lost
    // spots to a full queue: "CALL at ADDR: N spots dropped ...". May be empty.
    std::function<void(const std::string &)> note;
};

// What the server has done so far.
struct SpotServerStats {
    std::size_t connected = 0; // clients accepted since the start
    std::size_t loggedIn = 0;  // of them, those that gave a callsign
    std::size_t current = 0;   // logged in now
    std::size_t dropped = 0;   // spots dropped from full queues, all clients together
};

// The server runs on a thread of its own from Start until Close (or the
// destructor). Every call may be made from any thread.
class SpotServer {
  public:
    // Listens on options.address:options.port. Null, with `error` set to
    // the reason, when the address cannot be had.
    static std::unique_ptr<SpotServer> Start(SpotServerOptions options, std::string &error);
    ~SpotServer();
    SpotServer(const SpotServer &) = delete;
    SpotServer &operator=(const SpotServer &) = delete;

    // The port listened on (the one chosen when options.port was 0).
    uint16_t port() const;
    // Queues `line` (without its line end) for every logged-in client.
    // Never blocks on a client.
    void Publish(const std::string &line);
    // Gives the clients up to options.closeSeconds to read their queues,
    // then closes them and the listening socket, and stops the thread.
    // Once closed, Publish does nothing. Safe to call more than once.
    void Close();
    SpotServerStats stats() const;

    class Impl; // the server's thread and state (spot_server.cpp)

  private:
    explicit SpotServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tolvane::cli
