// A bench's raw caller: a loopback call to the server, and the wait for its
// texts as the client waits for them.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

// A call to the port on 127.0.0.1, without Nagle's delay; -1 when refused.
inline int dial_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The first of the texts to come within the wait: its index, or -1. What came
// after it stays in `seen`.
inline int wait_for_texts(int fd, std::string& seen, std::initializer_list<const char*> texts,
                          double wait_ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(wait_ms * 1000));
    for (;;) {
        int i = 0;
        for (const char* t : texts) {
            if (size_t at = seen.find(t); at != std::string::npos) {
                seen.erase(0, at + std::strlen(t));
                return i;
            }
            ++i;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return -1;
        seen.append(buf, static_cast<size_t>(n));
    }
}
