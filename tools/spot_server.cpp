// SPDX-License-Identifier: MIT
#include "spot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::cli {
namespace {

// What a DX cluster asks a new client; aggregators wait for these words.
constexpr const char *kAskCall = "Please enter your call: ";
constexpr std::size_t kMaxInputLine = 256; // longer input is cut there
constexpr std::size_t kLinesPerSend = 64;  // spots moved from a queue into one send

// What the kernel may hold for a client that does not read: its spots
// wait in the client's queue instead, where the oldest go first.
constexpr int kSendBuffer = 64 * 1024;

// Telnet's command bytes (RFC 854): a client may negotiate options, which
// are not text.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
// The four codes from here to kDont are WILL, WONT, DO and DONT; each is followed by one option
// byte, which Take skips too.
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;

// Reads errno, so it has to be called before anything that may change it.
std::string SystemError(const std::string &what) { return what + ": " + std::strerror(errno); }

// A file descriptor closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left with -1, so one object alone closes the descriptor.
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        // Moving an Fd onto itself must do nothing, or Reset would close the descriptor it is to
        // keep.
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_); // nothing is left to lose by then: the result says nothing
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

// An IPv6 host goes in brackets, so that the colon before the port can be told from the address's
// own. A family that is neither gives "[?]:0".
std::string PeerName(const sockaddr_storage &address) {
    char host[INET6_ADDRSTRLEN + 1] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
        port = ntohs(in.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (address.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
        port = ntohs(in6.sin6_port);
    }
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// A callsign as clients log in with it: letters, digits, '/' and '-' (an
// SSID), a letter and a digit among them; upper-cased. Empty when it is none.
std::string LoginCall(const std::string &line) {
    std::string call;
    bool letter = false;
    bool digit = false;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '/' && c != '-') {
            return {};
        }
        letter = letter || std::isalpha(u);
        digit = digit || std::isdigit(u);
        call += static_cast<char>(std::toupper(u));
    }
    // "n0call-2" comes out as "N0CALL-2"; "73" has no letter and "quit" no digit, so neither logs
    // in.
    return letter && digit && call.size() >= 3 && call.size() <= 16 ? call : std::string();
}

std::string Trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// One thread runs Loop and does the work on the sockets, while Publish, Stop and stats are called
// from outside and share its state under mutex_. Publish only puts lines into the clients' queues
// and wakes the loop through wake_, so a client that reads slowly does not hold up the caller. The
// loop's thread alone adds and removes clients, which is why the list stays as it was while poll
// waits without the lock.
class SpotServer::Impl {
  public:
    Impl(SpotServerOptions options, Fd listener, Fd wake, uint16_t port)
        : options_(std::move(options)), listener_(std::move(listener)), wake_(std::move(wake)), port_(port) {}

    ~Impl() { Stop(); }

    // Kept apart from the constructor because thread_ is declared before mutex_ and clients_: a
    // thread started while thread_ is initialised could use members that do not exist yet.
    void Run() { thread_ = std::thread([this] { Loop(); }); }

    uint16_t port() const { return port_; }

    void Publish(const std::string &line) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (closing_) {
                return;
            }
            for (Client &client : clients_) {
                // Nothing is queued before login or after a bye, so a new client gets only the
                // spots published since it logged in.
                if (client.state != Client::State::kStreaming) {
                    continue;
                }
                client.queue.push_back(line + "\r\n");
                // With queueLines at 3, a fourth line pushes out the first. Lines that Send has
                // moved to `out` are not counted here and are not dropped.
                if (client.queue.size() > options_.queueLines) {
                    client.queue.pop_front();
                    ++client.dropped;
                    ++stats_.dropped;
                }
            }
        }
        Wake();
    }

    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Only the first call sets the deadline; a later one, such as the destructor's after
            // Close, does not extend it.
            if (!closing_) {
                closing_ = true;
                closeBy_ = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(options_.closeSeconds));
            }
        }
        Wake();
        // Waits until Loop has returned, so that the members outlive the thread that uses them. A
        // second call finds nothing to join.
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    SpotServerStats stats() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stats_;
    }

  private:
    // Spots go from `queue` to `out` and from there to the socket. The queue stays empty during
    // kLogin, and a client in either later state counts in stats_.current until Drop.
    struct Client {
        enum class State { kLogin, kStreaming, kLeaving };
        Fd fd;
        std::string peer;
        State state = State::kLogin;
        std::string call;
        std::string out;                // bytes being sent, whole lines only
        std::size_t sent = 0;           // of `out`
        std::deque<std::string> queue;  // spot lines waiting, CRLF included
        std::size_t dropped = 0;
        std::string line;               // input being read
        bool lineCut = false;           // the input line ran past kMaxInputLine
        int telnet = 0;                 // where in a telnet command the input is (ReadInput)
        bool closed = false;            // to be removed
    };

    void Wake() {
        // An eventfd takes an 8-byte number and adds it to its counter, so several wakes before
        // the loop looks merge into one.
        const uint64_t one = 1;
        // The counter only fails to grow when it is about to overflow, and
        // then the thread is woken anyway.
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void Loop() {
        std::vector<pollfd> polled;
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            if (closing_) {
                // No new clients from here on; those already streaming have until closeBy_ to read
                // what is waiting for them.
                listener_.Reset();
                for (Client &client : clients_) {
                    // Those that have read every spot are done.
                    if (client.state == Client::State::kLogin || (client.out.empty() && client.queue.empty())) {
                        Drop(client);
                    }
                }
            }
            RemoveClosed();
            const auto now = std::chrono::steady_clock::now();
            if (closing_ && (clients_.empty() || now >= closeBy_)) {
                for (Client &client : clients_) {
                    // Counted before Drop, which reports client.dropped in its note.
                    stats_.dropped += client.queue.size() + (client.out.empty() ? 0 : 1);
                    client.dropped += client.queue.size() + (client.out.empty() ? 0 : 1);
                    Drop(client);
                }
                RemoveClosed();
                return;
            }
            polled.clear();
            // The order is fixed: the wake-up counter, the listener when it is polled, then the
            // clients as listed. The code after poll walks `at` through the same order.
            polled.push_back({wake_.get(), POLLIN, 0});
            if (listener_.get() >= 0 && !acceptPaused_) {
                polled.push_back({listener_.get(), POLLIN, 0});
            }
            for (Client &client : clients_) {
                // POLLOUT is asked for only when something waits to be sent. An idle socket is
                // nearly always writable, and poll would return at once, over and over.
                const bool output = !client.out.empty() || !client.queue.empty();
                polled.push_back({client.fd.get(), static_cast<short>(POLLIN | (output ? POLLOUT : 0)), 0});
            }
            int timeout = -1;
            if (closing_) {
                // One is added because the cast rounds down: with 0.4 ms left, a timeout of 0
                // would spin until the deadline.
                timeout = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(closeBy_ - now).count() + 1);
            }
            // Publish and Stop get their turn while poll waits. They change the queues and
            // closing_, but not the list, so `polled` still matches it.
            lock.unlock();
            const int ready = ::poll(polled.data(), polled.size(), timeout);
            lock.lock();
            if (ready < 0 && errno != EINTR) {
                // Only a fault of the program itself gets here (EFAULT,
                // EINVAL): the clients cannot be served, so they go.
                Note("spot server: " + SystemError("poll"));
                // With the deadline set to now, the next round drops the clients that are left and
                // ends the thread.
                closing_ = true;
                closeBy_ = std::chrono::steady_clock::now();
                continue;
            }
            // After a timeout or a signal there are no events to serve, and the top of the loop
            // checks the deadline.
            if (ready <= 0) {
                continue;
            }
            std::size_t at = 0;
            if (polled[at++].revents != 0) {
                // Reading sets the counter back to zero; left as it is, it would make the next
                // poll return at once.
                uint64_t count = 0;
                // Nonblocking: EAGAIN when a previous read took the count.
                if (::read(wake_.get(), &count, sizeof count) < 0 && errno != EAGAIN && errno != EINTR) {
                    Note("spot server: " + SystemError("reading its wake-up counter"));
                }
            }
            // The same test as when `polled` was filled. Neither value has changed since, so `at`
            // stays in step.
            if (listener_.get() >= 0 && !acceptPaused_) {
                if (polled[at++].revents != 0) {
                    Accept();
                }
            }
            auto client = clients_.begin();
            // Clients accepted just now were not polled: they come last.
            for (; at < polled.size(); ++at, ++client) {
                Serve(*client, polled[at].revents);
            }
        }
    }

    void Accept() {
        while (true) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listener_.get(), reinterpret_cast<sockaddr *>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Without the pause the waiting client would keep the listener ready, and poll
                    // would return at once each time.
                    acceptPaused_ = true; // until a client leaves and frees one
                    Note("spot server: " + SystemError("accepting a client"));
                }
                // EAGAIN: no more waiting; ECONNABORTED and the like: that
                // client gave up before it was accepted.
                return;
            }
            // Added at the end, as Loop's walk over the polled clients needs; a std::list keeps
            // references to the others valid.
            Client &client = clients_.emplace_back();
            client.fd = Fd(fd);
            if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer) != 0) {
                Note("spot server: " + SystemError("limiting a client's send buffer")); // served all the same
            }
            client.peer = PeerName(address);
            client.out = options_.name + "\r\n\r\n" + kAskCall;
            ++stats_.connected;
            Send(client);
        }
    }

    void Serve(Client &client, short revents) {
        if (client.closed) {
            return;
        }
        // A hang-up or an error is left to recv, which returns 0 or fails and so leads to Drop.
        // Input comes before output, so that a bye empties the queue before more of it is sent.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ReadInput(client);
        }
        if (!client.closed && (revents & POLLOUT) != 0) {
            Send(client);
        }
    }

    void ReadInput(Client &client) {
        char buffer[512];
        while (!client.closed) {
            const ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0) {
                Drop(client); // it left, mid-line or not
                return;
            }
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    Drop(client); // reset by the peer, and the like
                }
                return;
            }
            // A line such as bye can close the client partway through the buffer; the rest is then
            // ignored.
            for (ssize_t i = 0; i < got && !client.closed; ++i) {
                Take(client, static_cast<unsigned char>(buffer[i]));
            }
        }
    }

    // One byte from the client: telnet commands skipped, lines gathered.
    void Take(Client &client, unsigned char byte) {
        // The state is kept in client.telnet because a command may be split between two reads. The
        // bytes 255 251 1 lead through kCommand and kOption back to kText and add nothing to the
        // line.
        enum { kText, kCommand, kOption, kSub, kSubCommand };
        switch (client.telnet) {
        case kCommand:
            client.telnet = byte == kSb ? kSub : (byte >= kWill && byte <= kDont) ? kOption : kText;
            return;
        case kOption:
            client.telnet = kText;
            return;
        case kSub:
            client.telnet = byte == kIac ? kSubCommand : kSub;
            return;
        case kSubCommand:
            // Only 255 followed by 240 ends a subnegotiation; a doubled 255 within it is data, and
            // skipping goes on.
            client.telnet = byte == kSe ? kText : kSub;
            return;
        default:
            break;
        }
        if (byte == kIac) {
            client.telnet = kCommand;
        } else if (byte == '\r' || byte == '\n') {
            // A line that ran too long is ignored whole, so its first part is not taken for a
            // callsign or a command. CR LF ends a line twice, and Line ignores the empty second
            // one.
            if (!client.lineCut) {
                Line(client, Trimmed(client.line));
            }
            client.line.clear();
            client.lineCut = false;
        } else if (byte != 0 && !client.lineCut) {
            // Zero bytes do not get here, since telnet sends a bare carriage return as CR NUL.
            client.line += static_cast<char>(byte);
            client.lineCut = client.line.size() > kMaxInputLine;
        }
    }

    void Line(Client &client, const std::string &line) {
        if (line.empty()) {
            return;
        }
        if (client.state == Client::State::kLogin) {
            client.call = LoginCall(line);
            if (client.call.empty()) {
                client.out += "Sorry, that is not a callsign.\r\n" + std::string(kAskCall);
            } else {
                client.state = Client::State::kStreaming;
                client.out += "Hello " + client.call + ", this is " + options_.name + ".\r\n";
                ++stats_.loggedIn;
                // Matched by the decrement in Drop, which goes by the state: a client past kLogin
                // has been counted once.
                ++stats_.current;
            }
            Send(client);
            return;
        }
        std::string word = line;
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        if (word == "bye" || word == "quit" || word == "b" || word == "q") {
            // Spots still queued are given up, but the unsent bytes of `out` stay, so that a line
            // sent in part is finished before the farewell.
            client.queue.clear();
            client.out.erase(0, client.sent);
            client.sent = 0;
            client.out += "73 " + client.call + "\r\n";
            // Set before Send, which drops a leaving client once everything has gone out.
            client.state = Client::State::kLeaving;
            Send(client);
        }
    }

    // Fills `out` again only when all of it has been sent: 100 queued lines go as 64 and then 36.
    // Until then the others stay in the queue, where Publish can still drop the oldest. When the
    // kernel takes no more, the rest waits for Loop to see POLLOUT.
    void Send(Client &client) {
        while (!client.closed) {
            if (client.sent == client.out.size()) {
                client.out.clear();
                client.sent = 0;
                for (std::size_t n = 0; n < kLinesPerSend && !client.queue.empty(); ++n) {
                    client.out += client.queue.front();
                    client.queue.pop_front();
                }
                if (client.out.empty()) {
                    if (client.state == Client::State::kLeaving) {
                        Drop(client);
                    }
                    return;
                }
            }
            // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE; the SIGPIPE it
            // would raise otherwise ends the program by default.
            const ssize_t put = ::send(client.fd.get(), client.out.data() + client.sent, client.out.size() - client.sent,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    Drop(client); // EPIPE, ECONNRESET: it has gone
                }
                return;
            }
            client.sent += static_cast<std::size_t>(put);
        }
    }

    void Drop(Client &client) {
        if (client.closed) {
            return;
        }
        // Only marked here, since the callers still hold a reference to the client; RemoveClosed
        // takes it off the list later.
        client.closed = true;
        if (client.state != Client::State::kLogin) {
            --stats_.current;
        }
        if (client.dropped > 0) {
            Note(client.call + " at " + client.peer + ": " + std::to_string(client.dropped) +
                 " spots dropped (it read too slowly)");
        }
        client.fd.Reset();
        // A descriptor is free again, so accepting can be tried once more.
        acceptPaused_ = false;
    }

    void RemoveClosed() {
        clients_.remove_if([](const Client &client) { return client.closed; });
    }

    // The callback runs on the loop's thread with mutex_ held, so it must not call Publish, Close
    // or stats on this server: each would wait for that lock for ever.
    void Note(const std::string &text) const {
        if (options_.note) {
            options_.note(text);
        }
    }

    // options_ and port_ do not change once the thread runs, so they are read without the lock.
    // listener_ is then used by the loop's thread alone.
    SpotServerOptions options_;
    Fd listener_;
    Fd wake_;
    uint16_t port_;
    std::thread thread_;
    mutable std::mutex mutex_; // everything below, and the clients' queues
    std::list<Client> clients_;
    SpotServerStats stats_;
    bool closing_ = false;
    bool acceptPaused_ = false;
    std::chrono::steady_clock::time_point closeBy_{};
};

std::unique_ptr<SpotServer> SpotServer::Start(SpotServerOptions options, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(options.port);
    const std::string where = options.address + " port " + service;
    if (const int result = ::getaddrinfo(options.address.c_str(), service.c_str(), &hints, &found); result != 0) {
        error = "cannot listen on " + where + ": " + ::gai_strerror(result);
        return nullptr;
    }
    Fd listener;
    error.clear();
    // A host name may give several addresses; the first that can be listened on is taken. `error`
    // may still hold an earlier one's failure then, so success is told by the returned pointer.
    for (const addrinfo *a = found; a != nullptr && listener.get() < 0; a = a->ai_next) {
        Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        const int on = 1;
        // SO_REUSEADDR lets a restarted program have its port back while old connections are still
        // in TIME_WAIT.
        if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
            // Put together before `fd` is closed at the end of this pass, as closing may change
            // errno.
            error = SystemError("cannot listen on " + where);
            continue;
        }
        listener = std::move(fd);
    }
    ::freeaddrinfo(found);
    if (listener.get() < 0) {
        return nullptr;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks which port was bound, which differs from options.port when that is 0.
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        error = SystemError("cannot tell the port of " + where);
        return nullptr;
    }
    const uint16_t port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port
                                                            : reinterpret_cast<const sockaddr_in &>(bound).sin_port);
    // Nonblocking, so that neither the loop's read nor a caller's Wake can get stuck on it.
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.get() < 0) {
        error = SystemError("spot server");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(std::move(options), std::move(listener), std::move(wake), port);
    impl->Run();
    return std::unique_ptr<SpotServer>(new SpotServer(std::move(impl)));
}

SpotServer::SpotServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined where Impl is complete, as destroying impl_ needs. It runs Stop, so it may wait about
// closeSeconds for clients to read what is queued.
SpotServer::~SpotServer() = default;
uint16_t SpotServer::port() const { return impl_->port(); }
void SpotServer::Publish(const std::string &line) { impl_->Publish(line); }
// Once this returns the thread has ended, and Publish does nothing more.
void SpotServer::Close() { impl_->Stop(); }
SpotServerStats SpotServer::stats() const { return impl_->stats(); }

} // namespace tolvane::cli
