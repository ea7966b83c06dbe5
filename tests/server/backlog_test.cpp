#include "server/backlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "server/accounts.h"
#include "server/log.h"
#include "server/server.h"

namespace server {
namespace {

TEST(ListenBacklog, FollowsMaxConnectionsWithinTheSystemsCap) {
    struct Case {
        const char* name;
        uint32_t max_connections;
        int somaxconn;
        int backlog;
    } cases[] = {
        {"the default setting", 256, 4096, 256},
        {"a small server keeps the old floor", 10, 4096, 64},
        {"capped by the system", 5000, 4096, 4096},
        {"an old kernel's cap", 300, 128, 128},
        {"a cap below the floor", 1, 32, 32},
        {"somaxconn unknown", 65535, 0, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listen_backlog(c.max_connections, c.somaxconn), c.backlog);
    }
}

// A burst of calls larger than the old fixed queue, while the server does not
// accept: every one is connected at once, none waits for the SYN retry (with
// a queue of 64, the calls past the 65th stayed unconnected for good).
TEST(ListenBacklog, ABurstOfCallsIsQueuedWhole) {
    const int somaxconn = system_somaxconn();
    const int calls = std::min(200, somaxconn - 1);
    if (calls <= 70) GTEST_SKIP() << "somaxconn " << somaxconn << " leaves no room to show it";
    const std::string path = testing::TempDir() + "backlog_" + std::to_string(getpid()) + ".db";
    std::string e;
    auto accounts = Accounts::open(path, e);
    ASSERT_TRUE(accounts) << e;
    Settings s;
    s.listen = "127.0.0.1:0";
    s.hash_cost = HashCost::Min;
    s.max_connections = static_cast<uint32_t>(calls);
    Log log([](std::string_view) {});
    {
        Server srv(s, log, *accounts);
        ASSERT_TRUE(srv.start(e)) << e;  // listening, never run: nothing is accepted
        std::vector<pollfd> fds;
        for (int i = 0; i < calls; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(srv.port());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fds.push_back({fd, POLLOUT, 0});
        }
        // A bound on a hang only: a queued call connects at once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<pollfd> waiting = fds;
        while (!waiting.empty() && std::chrono::steady_clock::now() < end) {
            poll(waiting.data(), waiting.size(), 200);
            std::erase_if(waiting, [](const pollfd& p) {
                int err = -1;
                socklen_t len = sizeof err;
                return (p.revents & POLLOUT) &&
                       getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            });
        }
        EXPECT_EQ(waiting.size(), 0u) << "calls left unconnected";
        for (pollfd& p : fds) close(p.fd);
    }
    accounts.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

}  // namespace
}  // namespace server
