// SPDX-License-Identifier: MIT
// The telnet spot server through real sockets: the DX cluster's login,
// several clients at once, one that never reads, one that leaves in the
// middle of a line, closing at the end, and a real telnet client.
#include "spot_server.h"
#include "telnet_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane::cli {
namespace {

using test::SpotLines;
using test::TelnetClient;
using test::WaitFor;

std::string Spot(int n) {
    char line[96];
    std::snprintf(line, sizeof line, "DX de N0CALL-#:  7018.3  DL%dABC       CW    13 dB  18 WPM  CQ      2259Z", n);
    return line;
}

struct Server {
    std::unique_ptr<SpotServer> server;
    std::mutex mutex;
    std::vector<std::string> notes;

    explicit Server(std::size_t queueLines = 100, double closeSeconds = 2) {
        SpotServerOptions options;
        options.queueLines = queueLines;
        options.closeSeconds = closeSeconds;
        options.note = [this](const std::string &note) {
            const std::lock_guard<std::mutex> lock(mutex);
            notes.push_back(note);
        };
        std::string error;
        server = SpotServer::Start(options, error);
        EXPECT_NE(server, nullptr) << error;
    }
    uint16_t port() const { return server->port(); }
};

TEST(SpotServer, AsksForTheCallAsClustersDoAndStreamsOnlyAfterIt) {
    Server s;
    TelnetClient client(s.port());
    ASSERT_TRUE(client.ReadUntil(test::kAskCall));
    s.server->Publish(Spot(0)); // before the login: not for this client
    // A telnet client's option negotiation is no text; a line that is no
    // callsign is asked again.
    client.Send("\xff\xfd\x01\xff\xfa\x18\x01\xff\xf0no call!\r\n");
    ASSERT_TRUE(client.ReadUntil(std::string("not a callsign.\r\n") + test::kAskCall));
    client.Send("\xff\xfb\x03" "dl1xyz-2\r\n");
    ASSERT_TRUE(client.ReadUntil("Hello DL1XYZ-2, this is "));
    ASSERT_TRUE(WaitFor([&] { return s.server->stats().current == 1; }));
    s.server->Publish(Spot(1));
    ASSERT_TRUE(client.ReadUntil(Spot(1) + "\r\n"));
    EXPECT_EQ(SpotLines(client.got()), std::vector<std::string>{Spot(1)});
    client.Send("bye\r\n");
    client.ReadToEnd();
    EXPECT_TRUE(client.ended());
    EXPECT_NE(client.got().find("73 DL1XYZ-2\r\n"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return s.server->stats().current == 0; }));
    EXPECT_EQ(s.server->stats().loggedIn, 1u);
}

TEST(SpotServer, AStuckClientLosesItsOldestSpotsAndHoldsUpNobody) {
    constexpr int kSpots = 6000; // ~500 kB: far more than the stuck client's socket buffers hold
    constexpr std::size_t kQueue = 200;
    Server s(kQueue, 0.5);
    TelnetClient stuck(s.port(), 4096);
    stuck.LogIn("S7UCK");
    TelnetClient leaver(s.port());
    leaver.LogIn("L1EAVE");
    std::vector<std::unique_ptr<TelnetClient>> readers;
    for (const char *call : {"R1EAD", "R2EAD", "R3EAD"}) {
        readers.push_back(std::make_unique<TelnetClient>(s.port()));
        readers.back()->LogIn(call);
    }
    ASSERT_TRUE(WaitFor([&] { return s.server->stats().current == 5; }));
    std::vector<std::size_t> before;
    std::vector<std::thread> reading;
    for (auto &reader : readers) {
        before.push_back(reader->lines());
        reading.emplace_back([&, r = reader.get()] { r->ReadUntil(Spot(kSpots - 1) + "\r\n"); });
    }
    // Spots come in bursts smaller than a queue; the readers keep up with
    // them, whatever the stuck client does.
    for (int n = 0; n < kSpots; ++n) {
        s.server->Publish(Spot(n));
        if (n == 0) {
            ASSERT_TRUE(leaver.ReadUntil("DX de "));
            leaver.Close(); // with the rest of the line unread, or still to come
        }
        if (n % (kQueue / 2) == 0) {
            ASSERT_TRUE(WaitFor([&] {
                for (std::size_t r = 0; r < readers.size(); ++r) {
                    if (readers[r]->lines() < before[r] + static_cast<std::size_t>(n) + 1) {
                        return false;
                    }
                }
                return true;
            })) << "a reader fell behind at spot " << n;
        }
    }
    for (std::thread &t : reading) {
        t.join();
    }
    const SpotServerStats stats = s.server->stats();
    EXPECT_EQ(stats.current, 4u); // the leaver has gone
    EXPECT_GT(stats.dropped, 0u);
    std::vector<std::string> all;
    for (int n = 0; n < kSpots; ++n) {
        all.push_back(Spot(n));
    }
    for (const auto &reader : readers) {
        EXPECT_EQ(SpotLines(reader->got()), all); // every spot, in order, each line whole
    }
    s.server->Close();
    // The stuck client's stream is whole lines, the oldest missing: what
    // it got is where the dropping started.
    stuck.ReadToEnd();
    const std::vector<std::string> stuckLines = SpotLines(stuck.got());
    ASSERT_FALSE(stuckLines.empty());
    EXPECT_LT(stuckLines.size(), all.size());
    EXPECT_EQ(stuckLines.front(), Spot(0));
    const std::lock_guard<std::mutex> lock(s.mutex);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].rfind("S7UCK at 127.0.0.1:", 0), 0u) << s.notes[0];
    EXPECT_NE(s.notes[0].find(" spots dropped"), std::string::npos) << s.notes[0];
}

TEST(SpotServer, ClosingSendsWhatIsQueuedThenEndsEveryConnection) {
    Server s;
    TelnetClient reader(s.port());
    reader.LogIn("N0CALL");
    TelnetClient waiting(s.port()); // connected, never logged in
    ASSERT_TRUE(waiting.ReadUntil(test::kAskCall));
    ASSERT_TRUE(WaitFor([&] { return s.server->stats().connected == 2; }));
    for (int n = 0; n < 50; ++n) {
        s.server->Publish(Spot(n));
    }
    s.server->Close();
    s.server->Publish(Spot(99)); // closed: nothing more goes out
    s.server->Close();
    reader.ReadToEnd();
    waiting.ReadToEnd();
    EXPECT_TRUE(reader.ended());
    EXPECT_TRUE(waiting.ended());
    EXPECT_EQ(SpotLines(reader.got()).size(), 50u);
    EXPECT_EQ(s.server->stats().dropped, 0u);
    // Nobody listens any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(SpotServer, AnAddressThatCannotBeHadIsToldInWords) {
    Server first;
    struct Case {
        std::string address;
        uint16_t port;
        std::string says;
    };
    for (const Case &c : {Case{"127.0.0.1", first.port(), "Address already in use"},
                          Case{"no.such.host.invalid", 0, "cannot listen on no.such.host.invalid"},
                          Case{"192.0.2.1", 0, "Cannot assign requested address"}}) {
        SpotServerOptions options;
        options.address = c.address;
        options.port = c.port;
        std::string error;
        EXPECT_EQ(SpotServer::Start(options, error), nullptr) << c.address;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// An operator's telnet program, as the clusters are reached by hand.
TEST(SpotServer, ServesARealTelnetClient) {
    if (std::system("command -v telnet >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no telnet client installed";
    }
    Server s;
    const std::string command =
        "(echo N0TEL; while sleep 0.2; do echo; done) | timeout 20 telnet 127.0.0.1 " + std::to_string(s.port()) + " 2>&1";
    FILE *telnet = ::popen(command.c_str(), "r");
    ASSERT_NE(telnet, nullptr);
    ASSERT_TRUE(WaitFor([&] { return s.server->stats().current == 1; }));
    for (int n = 0; n < 3; ++n) {
        s.server->Publish(Spot(n));
    }
    s.server->Close();
    std::string got;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, telnet)) > 0;) {
        got.append(buffer, n);
    }
    ::pclose(telnet);
    EXPECT_NE(got.find(test::kAskCall), std::string::npos) << got;
    EXPECT_NE(got.find("Hello N0TEL"), std::string::npos) << got;
    for (int n = 0; n < 3; ++n) {
        EXPECT_NE(got.find(Spot(n)), std::string::npos) << got;
    }
}

} // namespace
} // namespace tolvane::cli
